// The command line: usage text, argument count, choice of the settings file.
#include <gtest/gtest.h>

#include "driver_test_util.h"

namespace {

using driver_test::RunResult;
using driver_test::runTivra;
using driver_test::TempDir;

// Compared whole, byte for byte, against standard output when no argument is given and against
// standard error after a bad command line, so both streams must carry the same text. The longer
// --help text opens with a different usage line and is not checked against this constant.
const char* const kUsage = "Usage: Tivra seqFile [para_Conf_File]\n\nTivra version 1.1\n";

TEST(CommandLine, NoArgumentPrintsUsageAndSucceeds) {
    TempDir dir;
    RunResult r = runTivra(dir.path(), {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kUsage, r.out);
    EXPECT_EQ("", r.err);
}

TEST(CommandLine, MoreThanTwoArgumentsIsAnError) {
    TempDir dir;
    // An empty settings file is present so that the failure can come only from the argument count,
    // not from a missing Tivra.conf.
    dir.write("Tivra.conf", "");
    RunResult r = runTivra(dir.path(), {"seq.fa", "Tivra.conf", "extra"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(kUsage, r.err);
}

TEST(CommandLine, DefaultSettingsFileMissing) {
    TempDir dir;
    // Neither seq.fa nor Tivra.conf exists here; the exact match on standard error pins that only
    // the settings file is reported.
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Can't open parameter settings file: Tivra.conf\n", r.err);
}

TEST(CommandLine, NamedSettingsFileMissing) {
    TempDir dir;
    // The default file exists, so an error naming other.conf shows that a missing named file does
    // not fall back to it.
    dir.write("Tivra.conf", "");
    RunResult r = runTivra(dir.path(), {"seq.fa", "other.conf"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Can't open parameter settings file: other.conf\n", r.err);
}

// The default file would be refused (zero bin width); the second argument replaces it.
TEST(CommandLine, SecondArgumentReplacesDefaultSettingsFile) {
    TempDir dir;
    dir.write("Tivra.conf", "hisInterval 0\n");
    dir.write("conf/run.conf", "motifDir no_such_dir\n");
    RunResult r = runTivra(dir.path(), {"seq.fa", "conf/run.conf"});
    EXPECT_EQ(1, r.status);
    // A motif directory that does not exist is counted as -1, while an existing but empty one
    // gives 0; both end in the same error and status 1.
    EXPECT_EQ("Total number of motif files:\t-1\n", r.out);
    EXPECT_EQ("No training motif file found!\n", r.err);
}

TEST(CommandLine, DefaultSettingsFileIsReadFromWorkingDirectory) {
    TempDir dir;
    // The count of 0 instead of -1 shows that this file was read and its motifDir found, both
    // relative to the directory of the run.
    dir.write("Tivra.conf", "motifDir empty\n");
    dir.mkdir("empty");
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Total number of motif files:\t0\n", r.out);
    EXPECT_EQ("No training motif file found!\n", r.err);
}

// Options come before the positional arguments in any order; bad ones are named, followed by
// the usage text, and nothing runs.
TEST(CommandLine, OptionErrorsNameTheOptionAndShowUsage) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        // Holds only the first line of the expected error; the loop appends kUsage to it.
        std::string err;
    };
    // An option that takes no value becomes unknown when given one, as in --help=yes. A value can
    // be missing in two ways: nothing follows the option, or nothing follows its equals sign. The
    // --positions row puts a valid option and its value first, so the error must name the later
    // --bed.
    const std::vector<Case> cases = {
        {{"--no-such-option", "seq.fa"}, "unknown option: '--no-such-option'\n"},
        {{"-x", "seq.fa"}, "unknown option: '-x'\n"},
        {{"--help=yes"}, "unknown option: '--help=yes'\n"},
        {{"--threads"}, "--threads needs a number of threads\n"},
        {{"--report"}, "--report needs a value\n"},
        {{"--report=", "seq.fa"}, "--report needs a value\n"},
        {{"--positions", "sparse", "--bed"}, "--bed needs a value\n"},
        {{"--bed=", "seq.fa"}, "--bed needs a value\n"},
    };
    for (const Case& c : cases) {
        RunResult r = runTivra(dir.path(), c.args);
        EXPECT_EQ(1, r.status) << c.args[0];
        EXPECT_EQ("", r.out) << c.args[0];
        EXPECT_EQ(c.err + kUsage, r.err) << c.args[0];
    }
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutput) {
    TempDir dir;
    RunResult version = runTivra(dir.path(), {"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("Tivra version 1.1\n", version.out);
    EXPECT_EQ("", version.err);

    // --help wins over the positional arguments: nothing is trained or scanned.
    RunResult help = runTivra(dir.path(), {"--threads", "2", "--help", "seq.fa"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ("", help.err);
    // Position 0 means the help text starts with this line; the loop below only samples words, so
    // the rest of the text may change freely.
    EXPECT_EQ(0u, help.out.find("Usage: Tivra [options] seqFile [para_Conf_File]\n"));
    for (const char* word : {"--threads N", "--report DIR", "--version", "hisInterval [0.01]", "--positions MODE",
                             "--label RULE", "--bed FILE", "outFile [motifout.txt]", "Example:"})
        EXPECT_NE(std::string::npos, help.out.find(word)) << word;
}

// After the first positional argument nothing is an option: a late "--threads" makes three
// arguments, as it always has, and "-" names standard input.
TEST(CommandLine, OptionsEndAtTheFirstPositionalArgument) {
    TempDir dir;
    dir.write("Tivra.conf", "");
    RunResult r = runTivra(dir.path(), {"seq.fa", "--threads", "2"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kUsage, r.err);
    RunResult stdinRun = runTivra(dir.path(), {"--", "-", "missing.conf"});
    EXPECT_EQ(1, stdinRun.status);
    // Naming missing.conf proves that "--" was dropped and "-" took the place of the sequence
    // file, leaving the next argument as the settings file.
    EXPECT_EQ("Can't open parameter settings file: missing.conf\n", stdinRun.err);
}

}  // namespace
