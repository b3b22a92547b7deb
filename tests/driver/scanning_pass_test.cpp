// The scanning pass: hit file, histogram files, summary.txt, reading directions, record
// labels and offsets, and the failures that end a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

const char* const kBaseConf =
    "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\n";

void setUp(const TempDir& dir, const std::string& conf, const std::string& sequences) {
    dir.write("Tivra.conf", kBaseConf + conf);
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", sequences);
    dir.mkdir("out");
}

std::string hitLine(const std::string& label, int len, const std::string& motif, int dir, long pos,
                    double score) {
    return label + "\t" + std::to_string(len) + "\t" + motif + "\t" + std::to_string(dir) + "\t" +
           std::to_string(pos) + "\t" + fmt(score) + "\n";
}

std::string summaryBlock(const std::string& motif, int order, const std::vector<std::string>& tails) {
    const char* fractions[10] = {"0.025", "0.05",  "0.075", "0.1",   "0.125",
                                 "0.15",  "0.175", "0.2",   "0.225", "0.25"};
    std::string s = "\n-----------" + motif + ": score Quartile of " + std::to_string(order) + " order--------\n";
    for (int m = 0; m < 10; ++m) s += std::string(fractions[m]) + "\t" + tails[m] + "\n";
    return s;
}

// Mixed case and a sequence broken over two lines. With the two-way scan the windows of the
// pattern [at]c[ac][tg] on either strand are hits (see the fixture):
//   0 AcAT forward; 6 TCCG forward (equal to the cutoff, the lowest site score);
//   12 AtGA reverse complement tcat; 18 TCaT; 24 ACAG; 30 ACCT forward.
// Windows 21 (complement acct) and 23 (reverse acag) are hits of the four-way scan only.
const char* const kSequence = ">chrA\nAcATggTCCGggAtGAgc\nTCaTggACAGggACCTgg\n";

TEST(ScanningPass, EndToEndResultFiles) {
    TempDir dir;
    setUp(dir, "hisInterval 0.5\n", kSequence);
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    ASSERT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    const double cutoff = motifScore("tccg");
    EXPECT_EQ(std::string("Total number of motif files:\t1\n") + kResetTo0 + kResetTo0 + "M\t0\t" + fmt(cutoff) + "\n",
              r.out);

    EXPECT_EQ(hitLine("chrA", 36, "M", 1, 0, motifScore("acat")) +
                  hitLine("chrA", 36, "M", 1, 6, motifScore("tccg")) +
                  hitLine("chrA", 36, "M", 2, 12, motifScore("tcat")) +
                  hitLine("chrA", 36, "M", 1, 18, motifScore("tcat")) +
                  hitLine("chrA", 36, "M", 1, 24, motifScore("acag")) +
                  hitLine("chrA", 36, "M", 1, 30, motifScore("acct")),
              readFile(dir / "hits.txt"));

    // Scores: acat -1.343 (bin trunc(-2.69) = -2), tcat twice, acag and acct -2.018 (bin -4),
    // tccg -3.368 (bin -6). Only values below zero: bins -6 ... 0, label bin * 0.5.
    EXPECT_EQ("-3\t1\n-2.5\t0\n-2\t4\n-1.5\t0\n-1\t1\n-0.5\t0\n0\t0\n", readFile(dir / "out/M_mc0.txt"));

    std::string loc;
    for (int b = 0; b <= 30; ++b) loc += std::to_string(b) + "\t" + (b % 6 == 0 ? "1" : "0") + "\n";
    EXPECT_EQ(loc, readFile(dir / "out/M_mc0.loc"));

    // Six hits: ceil(6p) is 1 for p up to 0.15 (6 * 0.15 = 0.9) and 2 from 0.175 (1.05) on.
    // The top value sits in bin -2 (lower edge -1.5), the second in bin -4 (lower edge -2.5).
    std::vector<std::string> tails(6, "-1.5\t1");
    tails.insert(tails.end(), 4, "-2.5\t2");
    EXPECT_EQ(summaryBlock("M", 0, tails), readFile(dir / "out/summary.txt"));
}

TEST(ScanningPass, SequenceCaseDoesNotMatter) {
    const std::string expected = hitLine("s", 9, "M", 1, 2, motifScore("acat")) +
                                 hitLine("s", 9, "M", 2, 4, motifScore("tcat"));
    // ACAT forward at 2; ATGA at 4 is tcat on the reverse complement.
    for (const char* seq : {"ggACATGAg", "ggacatgag", "gGaCaTgAG"}) {
        SCOPED_TRACE(seq);
        TempDir dir;
        setUp(dir, "", std::string(">s\n") + seq + "\n");
        RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(expected, readFile(dir / "hits.txt"));
    }
}

TEST(ScanningPass, HeaderGivesLabelAndOffset) {
    // Every record holds one hit, ACAT at index 1 of gACATg.
    struct Case {
        const char* header;
        const char* label;
        long pos;
    };
    const std::vector<Case> cases = {
        {"s1", "s1", 1},
        {"id chr2 1000", "chr2", 1001},
        {"id chr2", "chr2", 1},
        {"id chr2 abc", "chr2", 1},
        {"id chr2 -5", "chr2", -4},
        {"id chr2 7 more words", "chr2", 8},
        {"id chr2 12abc", "chr2", 13},
        {"a\tb\t20", "b", 21},
        {"id   ", "id", 1},      // blanks after the only word keep it as the label
        {"id chr2 ", "chr2", 1},  // nothing after the blank: offset 0
        {"id chr3 30\r", "chr3", 31},
    };
    std::string sequences, expected;
    for (const Case& c : cases) {
        sequences += std::string(">") + c.header + "\ngACATg\n";
        expected += hitLine(c.label, 6, "M", 1, c.pos, motifScore("acat"));
    }
    TempDir dir;
    setUp(dir, "", sequences);
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(0, r.status);
    // Three records give chr2 with offset 0: the hits of the last two read as the first one's.
    EXPECT_EQ("Warning: 2 records of seq.fa have the label and offset of an earlier record (the first: chr2); their "
              "hits cannot be told apart\n",
              r.err);
    EXPECT_EQ(expected, readFile(dir / "hits.txt"));
}

TEST(ScanningPass, WayChoosesTheReadings) {
    struct Hit {
        int dir;
        long pos;
        const char* reading;  // the lower-case window that scored
    };
    const std::vector<Hit> oneWay = {
        {1, 0, "acat"}, {1, 6, "tccg"}, {1, 18, "tcat"}, {1, 24, "acag"}, {1, 30, "acct"}};
    const std::vector<Hit> twoWay = {{1, 0, "acat"},  {1, 6, "tccg"},  {2, 12, "tcat"},
                                     {1, 18, "tcat"}, {1, 24, "acag"}, {1, 30, "acct"}};
    const std::vector<Hit> fourWay = {{1, 0, "acat"},   {1, 6, "tccg"},   {2, 12, "tcat"},
                                      {1, 18, "tcat"},  {-2, 21, "acct"}, {-1, 23, "acag"},
                                      {1, 24, "acag"}, {1, 30, "acct"}};
    const std::vector<std::pair<const char*, const std::vector<Hit>*>> cases = {
        {"1", &oneWay},  {"a", &oneWay},  {"A", &oneWay},  {"2", &twoWay}, {"B", &twoWay},
        {"3", &twoWay},  {"b", &twoWay},  {"4", &fourWay}, {"c", &fourWay}, {"4way", &fourWay},
    };
    for (const auto& [way, hits] : cases) {
        SCOPED_TRACE(way);
        TempDir dir;
        setUp(dir, std::string("WAY ") + way + "\n", kSequence);
        RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(0, r.status);
        std::string expected;
        for (const Hit& h : *hits) expected += hitLine("chrA", 36, "M", h.dir, h.pos, motifScore(h.reading));
        EXPECT_EQ(expected, readFile(dir / "hits.txt"));
    }
}

// The motif names in training order, as the summary lines on standard output give them.
std::vector<std::string> trainingOrder(const std::string& out, const std::vector<std::string>& names) {
    std::vector<std::pair<size_t, std::string>> at;
    for (const std::string& n : names) at.emplace_back(out.find("\n" + n + "\t"), n);
    std::sort(at.begin(), at.end());
    std::vector<std::string> order;
    for (const auto& [p, n] : at) {
        EXPECT_NE(std::string::npos, p) << n;
        order.push_back(n);
    }
    return order;
}

TEST(ScanningPass, HitsComeRecordByRecordThenMotifByMotif) {
    TempDir dir;
    setUp(dir, "", ">r1\ngACATg\n>r2\nggACATggg\n");
    dir.write("motifs/n.mf", std::string(kMotifM).replace(1, 1, "N"));
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    ASSERT_EQ(0, r.status);
    const std::vector<std::string> order = trainingOrder(r.out, {"M", "N"});
    const double s = motifScore("acat");
    EXPECT_EQ(hitLine("r1", 6, order[0], 1, 1, s) + hitLine("r1", 6, order[1], 1, 1, s) +
                  hitLine("r2", 9, order[0], 1, 2, s) + hitLine("r2", 9, order[1], 1, 2, s),
              readFile(dir / "hits.txt"));
}

// No record: an empty hit file, and for every motif and order 0 ... k the two histogram files
// of an empty histogram (the single bin 0) and a summary block with zero counts. With the
// order chosen per motif, M has order 0 only and AIC picks Circle order 1 for D (worked out in
// the training tests).
TEST(ScanningPass, EmptySequenceFileStillWritesEveryResultFile) {
    TempDir dir;
    setUp(dir, "MaxMcOrder 2\n", ">\nACGT\n");  // a header-less record is dropped
    dir.write("motifs/d.mf", kMotifD);
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    ASSERT_EQ(0, r.status);
    EXPECT_EQ("Warning: the sequence file seq.fa holds no sequence record\n", r.err);
    EXPECT_TRUE(fs::exists(dir / "hits.txt"));
    EXPECT_EQ("", readFile(dir / "hits.txt"));

    const std::vector<std::string> order = trainingOrder(r.out, {"M", "D"});
    const std::vector<std::string> zero(10, "0\t0");
    std::string summary;
    for (const std::string& name : order) {
        const int k = name == "D" ? 1 : 0;
        for (int j = 0; j <= k; ++j) {
            const std::string base = dir / ("out/" + name + "_mc" + std::to_string(j));
            EXPECT_EQ("0\t0\n", readFile(base + ".txt")) << base;
            EXPECT_EQ("0\t0\n", readFile(base + ".loc")) << base;
            summary += summaryBlock(name, j, zero);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "out/M_mc1.txt"));
    EXPECT_FALSE(fs::exists(dir / "out/D_mc2.txt"));
    EXPECT_EQ(summary, readFile(dir / "out/summary.txt"));
}

TEST(ScanningPass, OrderOneHistogramsOfTheDependentMotif) {
    // D scanned with the Linear structure at order 1; each hit feeds both orders. ACT is a
    // forward hit at 0; AGT (at 4) reads ACT on the reverse complement.
    TempDir dir;
    setUp(dir, "model 1\nMaxMcOrder 2\nhisInterval 1\n", ">s\nACTgAGT\n");
    dir.write("motifs/m.mf", kMotifD);
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    ASSERT_EQ(0, r.status);
    const MotifDValues d;
    EXPECT_EQ(hitLine("s", 7, "D", 1, 0, d.linear1()) + hitLine("s", 7, "D", 2, 4, d.linear1()),
              readFile(dir / "hits.txt"));
    // Order 0: -1.47 (bin -1), order 1: -0.772 (bin 0, the negative one).
    EXPECT_EQ("-1\t2\n0\t0\n", readFile(dir / "out/D_mc0.txt"));
    EXPECT_EQ("0\t2\n", readFile(dir / "out/D_mc1.txt"));
    EXPECT_EQ("0\t1\n1\t0\n2\t0\n3\t0\n4\t1\n", readFile(dir / "out/D_mc0.loc"));
    EXPECT_EQ(readFile(dir / "out/D_mc0.loc"), readFile(dir / "out/D_mc1.loc"));
    // Two hits: n = ceil(2p) = 1 for every fraction; the top value's bin lower edge.
    EXPECT_EQ(summaryBlock("D", 0, std::vector<std::string>(10, "-2\t1")) +
                  summaryBlock("D", 1, std::vector<std::string>(10, "-1\t1")),
              readFile(dir / "out/summary.txt"));
}

// Every failure ends the run with status 1, the message naming the file.
TEST(ScanningPass, FailuresEndTheRunWithStatus1) {
    struct Case {
        const char* what;
        std::string conf;
        std::function<void(const TempDir&)> prepare;
        std::string err;
        const char* absent;  // a file the run must not have created, or nullptr
    };
    auto noop = [](const TempDir&) {};
    auto link = [](const char* name) {
        return [name](const TempDir& d) { fs::create_symlink("/dev/full", d / name); };
    };
    auto dirAt = [](const char* name) { return [name](const TempDir& d) { d.mkdir(name); }; };
    const std::vector<Case> cases = {
        {"sequence file missing", "", [](const TempDir& d) { fs::remove(d / "seq.fa"); },
         "the file: seq.fa can not be opened", "hits.txt"},
        {"sequence file unreadable (a directory)", "",
         [](const TempDir& d) {
             fs::remove(d / "seq.fa");
             d.mkdir("seq.fa");
         },
         "can't read file:seq.fa\n", "out/summary.txt"},
        {"background file missing", "bgseqFile none.fa\n", noop, "the file: none.fa can not be opened",
         "hits.txt"},
        // Places that cannot take results are refused before the work (see the output safety tests).
        {"hit file not creatable", "outFile nodir/hits.txt\n", noop,
         "Error: the directory of the hit file (outFile) nodir does not exist\n", nullptr},
        {"summary not creatable", "outDir nodir\n", noop, "Error: the output directory (outDir) nodir does not exist\n",
         nullptr},
        {"score histogram not creatable", "", dirAt("out/M_mc0.txt"), "can't open file:out/M_mc0.txt\n",
         "out/M_mc0.loc"},
        {"position histogram not creatable", "", dirAt("out/M_mc0.loc"), "can't open file:out/M_mc0.loc\n",
         nullptr},
        {"cutoff report not creatable", "printModel 1\n", dirAt("out/M.cutoff"),
         "can not open file:out/M.cutoff\n", "out/M.model"},
        {"model report not creatable", "printModel 1\n", dirAt("out/M.model"),
         "can't open file:out/M.model\n", "hits.txt"},
        {"hit file full", "outFile /dev/full\n", noop, "can't write file:/dev/full\n", "out/summary.txt"},
        {"score histogram full", "", link("out/M_mc0.txt"), "can't write file:out/M_mc0.txt\n", "out/M_mc0.loc"},
        {"position histogram full", "", link("out/M_mc0.loc"), "can't write file:out/M_mc0.loc\n", nullptr},
        {"summary full", "", link("out/summary.txt"), "can't write file:out/summary.txt\n", nullptr},
        {"cutoff report full", "printModel 1\n", link("out/M.cutoff"), "can not write file:out/M.cutoff\n",
         "out/M.model"},
        {"model report full", "printModel 1\n", link("out/M.model"), "can't write file:out/M.model\n",
         "hits.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        setUp(dir, c.conf, ">s\ngACATg\n");
        c.prepare(dir);
        RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(c.err, r.err);
        if (c.absent) {
            EXPECT_FALSE(fs::exists(dir / c.absent)) << c.absent;
        }
    }
}

}  // namespace
