// Finding and reading training motif files.
#include <gtest/gtest.h>

#include <algorithm>

#include "run/motif_files.h"
#include "driver/driver_test_util.h"

namespace {

using driver_test::TempDir;

TEST(ReadDir, TakesEntriesEndingInDotMfOrDotSitesOnly) {
    TempDir dir;
    for (const char* name : {"a.mf", "b.MF", "c.mf.txt", "d.b.mf", ".mf", "mf", "x.mfa", "y_mf", "s.sites",
                             "t.SITES", "u.sites.bak", "vsites"})
        dir.write(std::string("motifs/") + name, ">m\nACGT\n");
    dir.mkdir("motifs/e.mf");  // a directory named like a motif file counts too
    std::vector<std::string> names;
    EXPECT_EQ(5, read_dir(dir / "motifs", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{".mf", "a.mf", "d.b.mf", "e.mf", "s.sites"}), names);
}

// Count matrix files are motif files too, by the same rule: the name ends in the ending exactly.
TEST(ReadDir, TakesCountMatrixFiles) {
    TempDir dir;
    for (const char* name : {"a.jaspar", "b.pfm", "c.meme", "d.PFM", "e.meme.txt", "f.jaspar.gz", "gpfm", "h.mf"})
        dir.write(std::string("motifs/") + name, "1\n1\n1\n1\n");
    std::vector<std::string> names, unread;
    EXPECT_EQ(4, read_dir(dir / "motifs", names, &unread));
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"a.jaspar", "b.pfm", "c.meme", "h.mf"}), names);
    EXPECT_EQ((std::vector<std::string>{"d.PFM", "e.meme.txt", "f.jaspar.gz"}), unread);
}

// A JASPAR .sites file: the motif is named by the file, each record's upper-case letters are one
// site (over several lines too), lower-case flanks and text before the first record are dropped.
TEST(SitesFile, UpperCaseCoresAreTheSites) {
    TempDir dir;
    MotifNameOwners owners;
    const std::string path = dir.write("Arnt.x.sites", "\xEF\xBB\xBFignored ACGT\r\n>MA0004\tARNT\t1\r\nacCACGTGtt\r\n"
                                                       ">MA0004\tARNT\t2\nCAC\nGTGaag\n>no core\nacgt\n>3\nttAACGTGT\n");
    const MotifFile motif = readMotifFile(path, 3, owners);
    EXPECT_EQ("Arnt.x", motif.name);
    EXPECT_EQ((std::vector<std::string>{"CACGTG", "CACGTG", "AACGTGT"}), motif.sites);
    EXPECT_EQ(path, owners.at("Arnt.x"));

    // The checks of a .mf file, a site counted by its record's header line.
    MotifNameOwners fresh;
    driver_test::expectRunError([&] { readMotifFile(dir.write("short.sites", ">a\nACGT\n>b\nxACGx\n"), 3, fresh); },
                                "Site on line 3 of motif file " + dir / "short.sites" +
                                    " is shorter than the first site (3 < 4 characters)\n");
    driver_test::expectRunError([&] { readMotifFile(dir.write("none.sites", ">a\nacgt\n"), 3, fresh); },
                                "No training motifs found in file " + dir / "none.sites" + "\n");
    driver_test::expectRunError([&] { readMotifFile(dir.write("Arnt.x.mf", ">Arnt.x\nACGT\n"), 3, owners); },
                                "Motif name \"Arnt.x\" of file " + dir / "Arnt.x.mf" + " is already used by file " +
                                    path + "\n");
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

TEST(ReadMotifFile, SameNameInTwoFiles) {
    TempDir dir;
    const std::string first = dir.write("a.mf", ">CTCF first\nACGT\n");
    const std::string second = dir.write("b.mf", ">CTCF second\nACGT\n");
    MotifNameOwners owners;
    readMotifFile(first, 3, owners);
    driver_test::expectRunError([&] { readMotifFile(second, 3, owners); },
                                "Motif name \"CTCF\" of file " + second + " is already used by file " + first + "\n");
}

}  // namespace
