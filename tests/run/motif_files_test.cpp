// Finding and reading training motif files.
#include <gtest/gtest.h>

#include <algorithm>

#include "run/motif_files.h"
#include "driver/driver_test_util.h"
#include "run/motif_name_cases.h"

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

// A name line of a single character, or of blanks after the marker, gives an empty name, which
// can name no result file.
TEST(ReadMotifFile, EmptyNameIsRefused) {
    for (const std::string nameLine : {">\n", "> \n", ">\t\r\n"}) {
        SCOPED_TRACE(nameLine);
        TempDir dir;
        const std::string path = dir.write("m.mf", nameLine + "ACGT\n");
        MotifNameOwners owners;
        driver_test::expectRunError([&] { readMotifFile(path, 3, owners); },
                                    "Motif name \"\" in file " + path +
                                        " is empty and cannot be used in output file names\n");
        EXPECT_TRUE(owners.empty());
    }
}

// Every name of the table, given by a .mf name line, by a .sites file's name and with a site
// list, wherever it can be written there: accepted unchanged, or refused naming the motif and
// where it came from.
TEST(MotifNames, EverySourceJudgesANameAlike) {
    for (const motif_name_cases::NameCase& c : motif_name_cases::nameCases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto judged = [&](const std::string& where, auto read) {
            SCOPED_TRACE(where);
            if (c.problem.empty())
                EXPECT_EQ(c.name, read().name);
            else
                driver_test::expectRunError([&] { read(); }, motif_name_cases::refusal(c, where));
        };
        judged("in the check", [&] {
            requireUsableMotifName(c.name, "in the check");
            return MotifFile{c.name, {}};
        });
        judged("in the site list", [&] { return motifFromSites(c.name, {"ACGT", "ACGA"}, 2); });
        // A name line ends the name at the first blank or line end.
        if (c.name.find_first_of(" \t\n\v\f\r") == std::string::npos) {
            const std::string path = dir.write("m.mf", ">" + c.name + "\nACGT\n");
            MotifNameOwners owners;
            judged("in file " + path, [&] { return readMotifFile(path, 2, owners); });
        }
        // A file name holds neither '/' nor NUL, and at most 255 bytes.
        if (c.name.find_first_of(std::string("/\0", 2)) == std::string::npos && c.name.size() + 6 <= 255) {
            const std::string path = dir.write(c.name + ".sites", ">1\nacACGTa\n");
            MotifNameOwners owners;
            judged("in file " + path, [&] { return readMotifFile(path, 2, owners); });
        }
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
