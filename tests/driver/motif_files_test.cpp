// Finding and reading training motif files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "run/motif_files.h"
#include "driver_test_util.h"

namespace {

using driver_test::RunResult;
using driver_test::runTivra;
using driver_test::TempDir;

TEST(ReadDir, TakesEntriesEndingInDotMfOnly) {
    TempDir dir;
    for (const char* name : {"a.mf", "b.MF", "c.mf.txt", "d.b.mf", ".mf", "mf", "x.mfa", "y_mf"})
        dir.write(std::string("motifs/") + name, ">m\nACGT\n");
    dir.mkdir("motifs/e.mf");  // a directory named like a motif file counts too
    std::vector<std::string> names;
    EXPECT_EQ(4, read_dir(dir / "motifs", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{".mf", "a.mf", "d.b.mf", "e.mf"}), names);
}

TEST(ReadDir, EmptyAndMissingDirectories) {
    TempDir dir;
    std::vector<std::string> names;
    EXPECT_EQ(0, read_dir(dir.mkdir("empty"), names));
    EXPECT_EQ(-1, read_dir(dir / "missing", names));
    EXPECT_TRUE(names.empty());
}

TEST(ReadMotifFile, NameIsFirstWordAfterTheMarker) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {">CTCF zinc finger 11\n", "CTCF"},
        {"XCTCF\n", "CTCF"},        // the first character is dropped whatever it is
        {">  \tSP1\tx\n", "SP1"},   // blanks before the name are skipped
        {">\n", ""},                // a single character gives an empty name
        {"> \n", ""},
        {">NRF1\r\n", "NRF1"},
    };
    for (const auto& [nameLine, name] : cases) {
        SCOPED_TRACE(nameLine);
        TempDir dir;
        const std::string path = dir.write("m.mf", nameLine + "ACGT\n");
        MotifNameOwners owners;
        MotifFile m = readMotifFile(path, 3, owners);
        EXPECT_EQ(name, m.name);
        EXPECT_EQ((MotifNameOwners{{name, path}}), owners);
    }
}

TEST(ReadMotifFile, SitesAreNonEmptyLinesUnchanged) {
    TempDir dir;
    // Empty lines anywhere are skipped; case, letters and longer sites are kept as they are;
    // the last line needs no line end.
    const std::string path = dir.write("m.mf", ">m\n\nacgN\n\n\nACGTAC-x\n ACG\nacgt");
    MotifNameOwners owners;
    MotifFile m = readMotifFile(path, 3, owners);
    EXPECT_EQ((std::vector<std::string>{"acgN", "ACGTAC-x", " ACG", "acgt"}), m.sites);
}

TEST(ReadMotifFile, CrLfFileReadsLikeItsLfTwin) {
    TempDir dir;
    const std::string lf = dir.write("lf.mf", ">m one\nACGTA\n\nACGTT\n");
    const std::string crlf = dir.write("crlf.mf", ">n one\r\nACGTA\r\n\r\nACGTT\r\n");
    MotifNameOwners owners;
    MotifFile a = readMotifFile(lf, 3, owners);
    MotifFile b = readMotifFile(crlf, 3, owners);
    EXPECT_EQ("n", b.name);
    EXPECT_EQ(a.sites, b.sites);
    EXPECT_EQ((std::vector<std::string>{"ACGTA", "ACGTT"}), b.sites);
}

TEST(ReadMotifFile, MarkovOrderBelowSiteLengthIsAccepted) {
    TempDir dir;
    const std::string path = dir.write("m.mf", ">m\nACGTACGT\n");
    for (int16_t order : {int16_t(7), int16_t(0), int16_t(-1), int16_t(-32768)}) {
        MotifNameOwners owners;
        EXPECT_EQ(1u, readMotifFile(path, order, owners).sites.size()) << order;
    }
}

TEST(ReadMotifFileDeathTest, SameNameInTwoFiles) {
    TempDir dir;
    const std::string first = dir.write("a.mf", ">CTCF first\nACGT\n");
    const std::string second = dir.write("b.mf", ">CTCF second\nACGT\n");
    MotifNameOwners owners;
    readMotifFile(first, 3, owners);
    EXPECT_EXIT(readMotifFile(second, 3, owners), testing::ExitedWithCode(1),
                testing::Eq("Motif name \"CTCF\" of file " + second + " is already used by file " +
                            first + "\n"));
}

// A run on a motif directory that holds one bad file: the count line, then the file's error.
TEST(MotifFileErrors, EndTheRunWithStatus1) {
    struct Case {
        const char* what;
        std::string content;
        const char* maxOrder;
        std::string err;
    };
    const std::string p = "motifs/x.mf";
    const std::vector<Case> cases = {
        {"empty file", "", "3",
         "Motif file " + p + " has no name line (the file or its first line is empty)\n"},
        {"empty first line", "\n>m\nACGT\n", "3",
         "Motif file " + p + " has no name line (the file or its first line is empty)\n"},
        {"carriage return only first line", "\r\n>m\nACGT\n", "3",
         "Motif file " + p + " has no name line (the file or its first line is empty)\n"},
        {"slash in name", ">ab/cd rest\nACGT\n", "3",
         "Motif name \"ab/cd\" in file " + p +
             " contains '/' and cannot be used in output file names\n"},
        {"no sites", ">m\n\n\n", "3", "No training motifs found in file " + p + "\n"},
        {"only carriage returns after name", ">m\r\n\r\n\r\n", "3",
         "No training motifs found in file " + p + "\n"},
        {"order equals site length", ">m\nACGTACGT\nACGTACGT\n", "8",
         "The specified Markov order is less or equal to the length of motif\n"},
        // 65544 = 65536 + 8, stored as 8
        {"order wraps to site length", ">m\nACGTACGT\n", "65544",
         "The specified Markov order is less or equal to the length of motif\n"},
        // Line numbers count the name line and empty lines.
        {"short site", ">m\nACGTACGT\n\nACGTACGTA\nACGTACG\n", "3",
         "Site on line 5 of motif file " + p + " is shorter than the first site (7 < 8 characters)\n"},
        // Without removing the carriage returns the lengths would read 8 < 9.
        {"short site in CRLF file", ">m\r\nACGTACGT\r\nACGTACG\r\n", "3",
         "Site on line 3 of motif file " + p + " is shorter than the first site (7 < 8 characters)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("Tivra.conf", std::string("motifDir motifs\nMaxMcOrder ") + c.maxOrder + "\n");
        dir.write(p, c.content);
        RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Total number of motif files:\t1\n", r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

TEST(MotifFileErrors, UnreadableFileIsAFailure) {
    TempDir dir;
    dir.write("Tivra.conf", "motifDir motifs\n");
    dir.mkdir("motifs");
    ASSERT_EQ(0, symlink("nowhere", (dir / "motifs/x.mf").c_str()));
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Total number of motif files:\t1\n", r.out);
    EXPECT_EQ("can't open file:motifs/x.mf\n", r.err);
}

TEST(MotifFileErrors, NoMotifFileInDirectory) {
    TempDir dir;
    dir.write("Tivra.conf", "motifDir motifs\n");
    dir.write("motifs/b.MF", ">m\nACGT\n");
    dir.write("motifs/c.mf.txt", ">m\nACGT\n");
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Total number of motif files:\t0\n", r.out);
    EXPECT_EQ("No training motif file found!\n", r.err);
}

}  // namespace

namespace {

TEST(MotifFiles, EveryGoodFileIsReadAndCounted) {
    TempDir dir;
    dir.write("Tivra.conf", "motifDir motifs\nMaxMcOrder 2\n");
    dir.write("motifs/a.mf", ">A\nACGT\nACGA\n");
    dir.write("motifs/b.mf", ">B\r\nTTGCA\r\n");
    dir.write("motifs/notes.txt", "\n");
    // Both motifs have no dependent positions (one site, or columns showing one letter but
    // the last), so the first one trained resets its order to 0; its background file (left
    // unset) cannot be opened, which ends the run before the second motif.
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Total number of motif files:\t2\n"
              "Warning: The maximum Markov order is reset to 0 to fit the data\n",
              r.out);
    EXPECT_EQ("the file:  can not be opened", r.err);
}

}  // namespace
