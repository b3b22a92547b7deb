// The command line: options before the positional arguments, read with getopt_long.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "run/scan_pass.h"

struct CommandLine {
    unsigned threads = 1;
    std::string reportDir;  // --report: where the HTML report goes; empty: no report
    bool help = false;
    bool version = false;
    bool quiet = false;  // no progress line
    ScanChoices scan;  // --positions, --label, --bed
    std::vector<std::string> positional;  // what follows the options: seqFile [para_Conf_File]
};

// Reads the options and collects the positional arguments. Options may come in any order and
// end at the first argument that is not one (or at "--"); a lone "-" is positional (standard
// input). On a bad option or value returns false with the message for standard error in
// `error` (the caller adds the usage text where the message asks for it).
struct CommandLineError {
    std::string message;
    bool withUsage = false;
};
bool parseCommandLine(int argc, char** argv, CommandLine& line, CommandLineError& error);

// "Usage: ..." and the version line, as a call without arguments prints them.
void writeUsage(std::ostream& out);
// The full help text of --help: usage, options, settings keys, an example.
void writeHelp(std::ostream& out);
// The line --version prints.
void writeVersion(std::ostream& out);
