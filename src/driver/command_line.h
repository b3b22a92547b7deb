// The command line: options before the positional arguments, read with getopt_long.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "run/scan_pass.h"
#include "run/settings.h"

// The first argument may name a step of a run split in three: train once, scan (whole or in
// shards), merge the shards' partial results.
enum class Subcommand { None, Train, Scan, Merge };

struct CommandLine {
    Subcommand subcommand = Subcommand::None;
    unsigned threads = 1;
    std::string reportDir;  // --report: where the HTML report goes; empty: no report
    std::string models;        // --models: the model bundle
    unsigned shardIndex = 0;   // --shard I/N; 0/0 when not given
    unsigned shardCount = 0;
    std::string partial;       // --partial: the partial result file of a shard
    std::string sequenceName;  // --sequence-name: merge's name for the sequence file the shards scanned
    bool help = false;
    bool version = false;
    bool quiet = false;  // no progress line
    bool acgtOnly = false;  // --acgt-only
    ScanChoices scan;  // --positions, --label, --bed, --pvalues
    // --preset NAME and the settings it gives (below the settings file), and the --set lines
    // (above it), for the settings reading.
    std::string preset;
    SettingsLayers settingsLayers;
    std::vector<std::string> positional;  // what follows the options (seqFile [para_Conf_File] for a run)
};

// What --preset genome sets, for --help and the README: the options each step takes of it and
// the settings it gives.
inline constexpr const char* kGenomePresetSettings[][2] = {{"mcPriorKind", "backoff"}, {"MaxMcOrder", "1"}};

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
// The line --version prints, and its text: "Tivra version 1.1".
void writeVersion(std::ostream& out);
std::string programVersion();
