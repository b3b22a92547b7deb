// The command line: usage text, argument count, choice of the settings file.
#include <gtest/gtest.h>

#include "driver_test_util.h"

namespace {

using driver_test::RunResult;
using driver_test::runTivra;
using driver_test::TempDir;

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
    dir.write("Tivra.conf", "");
    RunResult r = runTivra(dir.path(), {"seq.fa", "Tivra.conf", "extra"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(kUsage, r.err);
}

TEST(CommandLine, DefaultSettingsFileMissing) {
    TempDir dir;
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Can't open parameter settings file: Tivra.conf\n", r.err);
}

TEST(CommandLine, NamedSettingsFileMissing) {
    TempDir dir;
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
    EXPECT_EQ("Total number of motif files:\t-1\n", r.out);
    EXPECT_EQ("No training motif file found!\n", r.err);
}

TEST(CommandLine, DefaultSettingsFileIsReadFromWorkingDirectory) {
    TempDir dir;
    dir.write("Tivra.conf", "motifDir empty\n");
    dir.mkdir("empty");
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Total number of motif files:\t0\n", r.out);
    EXPECT_EQ("No training motif file found!\n", r.err);
}

}  // namespace
