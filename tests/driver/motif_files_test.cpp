// Faults of training motif files, as the program reports them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver_test_util.h"

namespace {

using driver_test::RunResult;
using driver_test::runTivra;
using driver_test::TempDir;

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
        // A name unfit for result file names: shown with its control characters escaped.
        {"empty name", ">\nACGT\n", "3",
         "Motif name \"\" in file " + p + " is empty and cannot be used in output file names\n"},
        {"control character in name", ">a\x01" "b\nACGT\n", "3",
         "Motif name \"a\\x01b\" in file " + p +
             " contains a control character (\\x01) and cannot be used in output file names\n"},
        {"name of 201 bytes", ">" + std::string(201, 'n') + "\nACGT\n", "3",
         "Motif name \"" + std::string(201, 'n') + "\" in file " + p +
             " is 201 bytes long (at most 200) and cannot be used in output file names\n"},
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
    // Neither is read, and both are named: they look like motif files.
    EXPECT_EQ("Warning: motifs/b.MF is not read: a motif file's name ends in .mf, .sites, .jaspar, .pfm or .meme\n"
              "Warning: motifs/c.mf.txt is not read: a motif file's name ends in .mf, .sites, .jaspar, .pfm or .meme\n"
              "No training motif file found!\n",
              r.err);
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

namespace {

// A JASPAR site file (20 records whose upper-case cores sit between lower-case flanks of
// unequal length, on either side, some records over two lines) trains the model of a .mf file
// holding those cores.
TEST(MotifFiles, JasparSitesTrainAsTheirCores) {
    std::string sitesFile;
    const char* const flanks[][2] = {{"", "atgtcctc"}, {"taaatgc", ""}, {"gg", "aggtac"}, {"c", "cgcgcgc"}};
    for (int i = 0; i < 20; ++i) {
        const std::string core = i < 15 ? "CACGTG" : i < 19 ? "AACGTG" : "CGCGTG";
        const auto& flank = flanks[i % 4];
        sitesFile += ">MA0004\tARNT\t" + std::to_string(i + 1) + "\n" + flank[0] + core.substr(0, 3) +
                     (i % 3 == 0 ? "\n" : "") + core.substr(3) + flank[1] + "\n";
    }
    std::string cores = ">Arnt\n";
    for (int i = 0; i < 15; ++i) cores += "CACGTG\n";
    for (int i = 0; i < 4; ++i) cores += "AACGTG\n";
    cores += "CGCGTG\n";
    const std::string example = std::string(TIVRA_SOURCE_DIR) + "/example";
    const std::string conf = "motifDir motifs\nbgseqFile " + example + "/background.fa\noutDir out\noutFile hits.txt\n"
                             "printModel 1\nMaxMcOrder 2\n";
    auto run = [&](const TempDir& dir) {
        dir.write("Tivra.conf", conf);
        dir.mkdir("out");
        const RunResult r = runTivra(dir.path(), {example + "/sequences.fa"});
        EXPECT_EQ(0, r.status) << r.err;
        return r;
    };
    TempDir sites, mf;
    sites.mkdir("motifs");
    sites.write("motifs/Arnt.sites", sitesFile);
    mf.write("motifs/Arnt.mf", cores);
    const RunResult fromSites = run(sites), fromMf = run(mf);
    EXPECT_EQ(fromMf.out, fromSites.out);
    EXPECT_NE(std::string::npos, fromSites.out.find("Arnt\t"));
    for (const char* file : {"hits.txt", "out/summary.txt", "out/Arnt.model", "out/Arnt.cutoff", "out/Arnt_mc0.txt"})
        EXPECT_EQ(driver_test::readFile(mf / file), driver_test::readFile(sites / file)) << file;
    EXPECT_FALSE(driver_test::readFile(sites / "out/Arnt.model").empty());
}

}  // namespace
