// The hits expected by chance in the HTML report, through real runs: the figure of a motif worked
// out by hand, the same report from the one-process run, the scan of the whole file with a bundle
// and shards with merge, and a motif whose p-value table cannot be built, which costs the report
// its figure and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

// Every file of a directory by name, with its content.
std::vector<std::pair<std::string, std::string>> filesOf(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files.emplace_back(entry.path().filename().string(), readFile(entry.path().string()));
    std::sort(files.begin(), files.end());
    return files;
}

bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Motif M (pipeline_fixture.h) is of order 0 and scores log probabilities; its cutoff, the score
// of TCCG, is reached by exactly the windows [at] c [ac] [tg]. Its null model, the background
// trained on AAAA, gives a 1.15 / 1.6 and every other letter 0.15 / 1.6 at every position, so
// the cutoff's p-value is (0.8125 * 0.09375 * 0.8125 * 0.1875) = 0.0116043. Records of 10, 7 and
// 3 letters hold 7 + 4 + 0 = 11 windows of width 4, read twice (WAY 2): 0.255 expected by chance.
TEST(ReportChance, ExpectedByChanceIsTheSameInEveryWayOfRunning) {
    TempDir dir;
    dir.write("t.conf", "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\n");
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", ">r1\nacatgtccga\n>r2\nTCCGaca\n>r3\nacg\n");
    dir.mkdir("out");

    const RunResult whole = runTivra(dir.path(), {"--report", "one", "seq.fa", "t.conf"});
    ASSERT_EQ(0, whole.status) << whole.err;
    const std::string page = readFile(dir / "one/M.html"), index = readFile(dir / "one/index.html");
    EXPECT_TRUE(holds(page, "<strong>0.255</strong> expected by chance: the cutoff's p-value 0.0116 per window and "
                            "reading &times; 11 windows &times; 2 readings."))
        << page;
    EXPECT_TRUE(holds(index, "<td>0.255</td></tr>"));
    EXPECT_TRUE(holds(index, ">seq.fa<span class=\"small\">3 records, 20 letters; 2 readings"));
    EXPECT_TRUE(holds(index, ">t.conf</td>"));
    EXPECT_TRUE(holds(index, ">bg.fa</td>"));
    EXPECT_TRUE(holds(index, ">Tivra version 1.1</td>"));
    const std::string hits = readFile(dir / "hits.txt");

    // With the hits' p-values the tables are built once, for both; the report stays the same.
    ASSERT_EQ(0, runTivra(dir.path(), {"--pvalues", "--report", "withp", "seq.fa", "t.conf"}).status);
    EXPECT_TRUE(filesOf(dir / "one") == filesOf(dir / "withp"));

    // The steps: the whole file with a bundle, and two shards merged, told the file's name.
    ASSERT_EQ(0, runTivra(dir.path(), {"train", "--models", "m.bundle", "t.conf"}).status);
    ASSERT_EQ(0, runTivra(dir.path(), {"scan", "--models", "m.bundle", "--report", "scan", "seq.fa", "t.conf"}).status);
    EXPECT_TRUE(filesOf(dir / "one") == filesOf(dir / "scan"));
    for (const char* shard : {"1/2", "2/2"})
        ASSERT_EQ(0, runTivra(dir.path(), {"scan", "--models", "m.bundle", "--shard", shard, "--partial",
                                           std::string("p") + shard[0], "seq.fa", "t.conf"})
                         .status);
    const RunResult merged = runTivra(dir.path(), {"merge", "--models", "m.bundle", "--report", "merged",
                                                   "--sequence-name", "seq.fa", "t.conf", "p2", "p1"});
    ASSERT_EQ(0, merged.status) << merged.err;
    EXPECT_TRUE(filesOf(dir / "one") == filesOf(dir / "merged"));
    EXPECT_EQ(hits, readFile(dir / "hits.txt"));

    // Not told, merge says so rather than guess; the rest of the report is the same.
    ASSERT_EQ(0, runTivra(dir.path(), {"merge", "--models", "m.bundle", "--report", "unnamed", "t.conf", "p1", "p2"})
                     .status);
    EXPECT_EQ(page, readFile(dir / "unnamed/M.html"));
    EXPECT_TRUE(holds(readFile(dir / "unnamed/index.html"), ">not named<span class=\"small\">3 records, 20 letters"));
}

// A Circle chain of order 5 over 16 positions ties the letters the ring closes over to those of
// the chain: its p-value table is refused. The report shows why in place of the figure, the run
// succeeds and every other output is the one of the run without a report; the hits' p-values
// still fail.
TEST(ReportChance, AMotifWithoutATableCostsOnlyItsFigure) {
    TempDir with, without;
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::string bases = "acgt";
    std::string motif = ">C\n";
    for (int s = 0; s < 200; ++s) {
        std::string site(16, 'a');
        site[0] = bases[rng() % 4];
        for (std::size_t p = 1; p < site.size(); ++p) {
            const double r = u(rng);
            site[p] = r < 0.55 ? site[p - 1] : r < 0.8 ? "tgca"[bases.find(site[p - 1])] : bases[rng() % 4];
        }
        if (u(rng) < 0.7) site[15] = "tgca"[bases.find(site[0])];
        motif += site + "\n";
    }
    std::string bg = ">bg\n", seq = ">s\n";
    for (int i = 0; i < 3000; ++i) bg += bases[rng() % 4];
    for (int i = 0; i < 2000; ++i) seq += bases[rng() % 4];
    for (const TempDir* d : {&with, &without}) {
        d->write("t.conf", "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nMaxMcOrder 5\nmodel 2\n");
        d->write("motifs/c.mf", motif);
        d->write("bg.fa", bg + "\n");
        d->write("seq.fa", seq + "\n");
        d->mkdir("out");
    }
    const RunResult plain = runTivra(without.path(), {"seq.fa", "t.conf"});
    const RunResult reported = runTivra(with.path(), {"--report", "rep", "seq.fa", "t.conf"});
    ASSERT_EQ(0, reported.status) << reported.err;
    ASSERT_TRUE(holds(reported.out, "C\t5\t"));  // scanned at order 5, Circle
    EXPECT_EQ(plain.out, reported.out);
    EXPECT_EQ(plain.err, reported.err);
    EXPECT_EQ(readFile(without / "hits.txt"), readFile(with / "hits.txt"));
    EXPECT_TRUE(filesOf(without / "out") == filesOf(with / "out"));

    const std::string page = readFile(with / "rep/C.html");
    EXPECT_TRUE(holds(page, "expected by chance: not computed (the p-value table cannot be built: telling its "
                            "scores apart to 0.25 needs more than"))
        << page;
    EXPECT_TRUE(holds(page, "Its p-value: <strong>not computed</strong> (the p-value table cannot be built: "));
    EXPECT_TRUE(holds(readFile(with / "rep/index.html"), "&ndash;<span class=\"small\">no p-value table</span>"));

    const RunResult pvalues = runTivra(with.path(), {"--pvalues", "seq.fa", "t.conf"});
    EXPECT_EQ(1, pvalues.status);
    EXPECT_TRUE(holds(pvalues.err, "Error: exact p-values cannot be computed for motif C (motifs/c.mf)"));
}

}  // namespace
