// --acgt-only: windows holding a letter other than a, c, g, t (any case) give no hit and no
// histogram entry, in the one-process run and in the steps.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver_test_util.h"

namespace {

using namespace driver_test;

// Width 10; a fixed cutoff far below every score makes every scored window a hit.
const char* kSettings =
    "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nMaxMcOrder 1\nhisInterval 0.5\n"
    "minLogRatio -1e9\nm -1e9\n";
const char* kMotif = ">m\nTGACTCATCA\nTGAGTCATCA\nTGACTCAGCA\nAGACTCATCG\nTGAGTCACCA\nTGACTAATCA\n";

void prepare(const TempDir& dir) {
    dir.write("t.conf", kSettings);
    dir.write("motifs/m.mf", kMotif);
    dir.write("bg.fa", ">bg\nACGTTGCAACGTGGCATTACGATCGATCGGATCCAGTAGCTAGCTTAGGCATCGAAGCT\n");
    dir.mkdir("out");
}

std::vector<long> hitPositions(const std::string& hits) {
    std::vector<long> at;
    std::istringstream lines(hits);
    std::string label, len, motif, strand;
    long pos = 0;
    std::string rest;
    while (lines >> label >> len >> motif >> strand >> pos >> rest) at.push_back(pos);
    return at;
}

}  // namespace

TEST(AcgtOnly, ScoresOnlyTheWindowsOfFourLetters) {
    // Bytes 0-6 TGACTCA, 7-9 NNN, 10-17 tgagtcat, 18-19 RR, 20-22 TGA, 23 '-', 24-34 TCAtgactcaa:
    // of the 26 windows only those starting at 24 and 25 hold a, c, g, t alone.
    const std::string record = "TGACTCANNNtgagtcatRRTGA-TCAtgactcaa";
    TempDir with, without, clean;
    for (const TempDir* d : {&with, &without, &clean}) prepare(*d);
    with.write("s.fa", ">r1\n" + record + "\n");
    without.write("s.fa", ">r1\n" + record + "\n");
    clean.write("s.fa", ">r1\n" + record.substr(24) + "\n");

    const RunResult a = runTivra(with.path(), {"--acgt-only", "--label", "first", "--positions", "none", "s.fa", "t.conf"});
    const RunResult b = runTivra(without.path(), {"--label", "first", "--positions", "none", "s.fa", "t.conf"});
    const RunResult c = runTivra(clean.path(), {"--label", "first", "--positions", "none", "s.fa", "t.conf"});
    for (const RunResult* r : {&a, &b, &c}) ASSERT_EQ(0, r->status) << r->err;
    EXPECT_EQ(std::vector<long>({24, 25}), hitPositions(readFile(with / "hits.txt")));
    EXPECT_EQ(26u, hitPositions(readFile(without / "hits.txt")).size());
    // The two windows score as they do in a record of those letters alone.
    EXPECT_EQ(std::vector<long>({0, 1}), hitPositions(readFile(clean / "hits.txt")));
    EXPECT_EQ(readFile(clean / "out/m_mc1.txt"), readFile(with / "out/m_mc1.txt"));
    EXPECT_EQ(readFile(clean / "out/summary.txt"), readFile(with / "out/summary.txt"));
}

TEST(AcgtOnly, StepsAndMergeGiveTheOneProcessRun) {
    std::string record;
    const std::string letters = "ACGTacgtACGTacgtNR-n";
    unsigned x = 7;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        record += letters[(x >> 16) % letters.size()];
    }
    TempDir one, steps;
    for (const TempDir* d : {&one, &steps}) {
        prepare(*d);
        d->write("s.fa", ">r1\n" + record + "\n>r2\n" + record.substr(100, 900) + "\n");
    }
    const RunResult whole = runTivra(one.path(), {"--acgt-only", "s.fa", "t.conf"});
    ASSERT_EQ(0, whole.status) << whole.err;
    ASSERT_FALSE(readFile(one / "hits.txt").empty());

    ASSERT_EQ(0, runTivra(steps.path(), {"train", "--models", "m.bundle", "t.conf"}).status);
    std::vector<std::string> merge = {"merge", "--acgt-only", "--models", "m.bundle", "t.conf"};
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        const std::string partial = std::string("p") + shard[0];
        const RunResult r = runTivra(steps.path(), {"scan", "--acgt-only", "--models", "m.bundle", "--shard", shard,
                                                    "--partial", partial, "s.fa", "t.conf"});
        ASSERT_EQ(0, r.status) << r.err;
        merge.push_back(partial);
    }
    // Partials scanned with the option do not merge into a run without it.
    std::vector<std::string> plain = merge;
    plain.erase(plain.begin() + 1);
    const RunResult refused = runTivra(steps.path(), plain);
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("acgtOnly")) << refused.err;

    const RunResult merged = runTivra(steps.path(), merge);
    ASSERT_EQ(0, merged.status) << merged.err;
    EXPECT_EQ(readFile(one / "hits.txt"), readFile(steps / "hits.txt"));
    for (const char* f : {"out/m_mc1.txt", "out/m_mc1.loc", "out/summary.txt"})
        EXPECT_EQ(readFile(one / f), readFile(steps / f)) << f;
}
