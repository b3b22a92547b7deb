// The output choices for genome-scale runs: --positions (full, sparse or no .loc files), --label
// (hit labels from the second or the first header word) and --bed (every hit as a BED6 line),
// worked out by hand on motif M (see pipeline_fixture.h), and the BED file checked against the
// real `bedtools getfasta`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

// Motif M scores log probabilities (LogRatio 0), order 0, its cutoff the score of TCCG: a window
// is a hit exactly when it matches [at] c [ac] [tg].
const char* const kConf =
    "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\nMaxMcOrder 0\nhisInterval 1\n";

struct Outcome {
    RunResult result;
    std::string hits, bed, scores, summary;
    bool locExists = false;
    std::string loc;
};

Outcome runOn(const std::string& fasta, const std::vector<std::string>& options, const std::string& conf = kConf) {
    TempDir dir;
    dir.write("Tivra.conf", conf);
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", fasta);
    dir.mkdir("out");
    std::vector<std::string> args = options;
    args.push_back("seq.fa");
    Outcome run;
    run.result = runTivra(dir.path(), args);
    run.hits = readFile(dir / "hits.txt");
    run.bed = readFile(dir / "b.bed");
    run.scores = readFile(dir / "out/M_mc0.txt");
    run.summary = readFile(dir / "out/summary.txt");
    run.locExists = fs::exists(dir / "out/M_mc0.loc");
    run.loc = readFile(dir / "out/M_mc0.loc");
    return run;
}

// n lines "i<TAB>0" for i = from .. from + n - 1.
std::string zeros(long long from, int n) {
    std::string s;
    for (long long i = from; i < from + n; ++i) s += std::to_string(i) + "\t0\n";
    return s;
}

TEST(GenomeOutput, PositionsLabelsAndBedLines) {
    // ACAT planted at 2 of ">chrX desc 5": no window of the reverse complement ccATGTcc matches.
    const std::string planted = ">chrX desc 5\nggACATgg\n";
    // At offset 4999998: ACAT forward at 0, and in the reverse complement ACATCATGT the windows
    // ACAT (mirrored position 5) and TCAT (mirrored position 2).
    const std::string large = ">chrX desc 4999998\nACATgATGT\n";
    const std::string acat = fmt(motifScore("acat")), tcat = fmt(motifScore("tcat"));
    struct Case {
        const char* what;
        std::string fasta;
        std::vector<std::string> options;
        std::string hits, bed;
        bool locExists;
        std::string loc;
    };
    const std::vector<Case> cases = {
        {"defaults", planted, {}, "desc\t8\tM\t1\t7\t" + acat + "\n", "", true, zeros(0, 7) + "7\t1\n"},
        {"full, as named", planted, {"--positions", "full"}, "desc\t8\tM\t1\t7\t" + acat + "\n", "", true,
         zeros(0, 7) + "7\t1\n"},
        {"sparse", planted, {"--positions=sparse"}, "desc\t8\tM\t1\t7\t" + acat + "\n", "", true, "7\t1\n"},
        {"none", planted, {"--positions", "none"}, "desc\t8\tM\t1\t7\t" + acat + "\n", "", false, ""},
        {"label first, BED", planted, {"--label", "first", "--bed", "b.bed"}, "chrX\t8\tM\t1\t2\t" + acat + "\n",
         "chrX\t2\t6\tM\t" + acat + "\t+\n", true, "0\t0\n1\t0\n2\t1\n"},
        {"label header, BED", planted, {"--bed", "b.bed", "--label", "header"}, "desc\t8\tM\t1\t7\t" + acat + "\n",
         "desc\t7\t11\tM\t" + acat + "\t+\n", true, zeros(0, 7) + "7\t1\n"},
        {"above a million, sparse", large, {"--positions", "sparse", "--bed", "b.bed"},
         "desc\t9\tM\t1\t4999998\t" + acat + "\ndesc\t9\tM\t2\t5000000\t" + tcat + "\ndesc\t9\tM\t2\t5000003\t" +
             acat + "\n",
         "desc\t4999998\t5000002\tM\t" + acat + "\t+\ndesc\t5000000\t5000004\tM\t" + tcat +
             "\t-\ndesc\t5000003\t5000007\tM\t" + acat + "\t-\n",
         true, "4999998\t1\n5000000\t1\n5000003\t1\n"},
        {"a record without hits, sparse", ">chrX desc 5\nGGGG\n", {"--positions", "sparse"}, "", "", true,
         "0\t0\n"},
    };
    const Outcome reference = runOn(planted, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = runOn(c.fasta, c.options);
        EXPECT_EQ(0, run.result.status);
        EXPECT_EQ("", run.result.err);
        EXPECT_EQ(c.hits, run.hits);
        EXPECT_EQ(c.bed, run.bed);
        EXPECT_EQ(c.locExists, run.locExists);
        if (c.fasta == large) {
            // The full file of the same run ends in whole-number edges past the million.
            const Outcome full = runOn(c.fasta, {});
            const std::string tail =
                zeros(4999994, 4) + "4999998\t1\n4999999\t0\n5000000\t1\n5000001\t0\n5000002\t0\n5000003\t1\n";
            ASSERT_GE(full.loc.size(), tail.size());
            EXPECT_EQ(tail, full.loc.substr(full.loc.size() - tail.size()));
            EXPECT_EQ(5000004u, static_cast<std::size_t>(std::count(full.loc.begin(), full.loc.end(), '\n')));
            EXPECT_EQ(full.scores, run.scores);
            EXPECT_EQ(full.summary, run.summary);
        } else if (c.fasta == planted) {
            // The score histograms and the summary do not depend on the options.
            EXPECT_EQ(reference.scores, run.scores);
            EXPECT_EQ(reference.summary, run.summary);
        }
        EXPECT_EQ(c.loc, run.loc);
    }
}

// A hit whose BED start would be negative (a negative header offset) has no BED line; one
// warning counts them. The hit file keeps every hit.
TEST(GenomeOutput, NegativeStartsAreLeftOutOfTheBedFileWithOneWarning) {
    const std::string acat = fmt(motifScore("acat"));
    // ACAT at 0, 6 and 12; no window of the reverse complement ATGTccATGTccATGT matches.
    const Outcome run = runOn(">s x -7\nACATggACATggACAT\n", {"--bed", "b.bed"});
    EXPECT_EQ(0, run.result.status);
    EXPECT_EQ("Warning: 2 hits with a negative start were left out of the BED file b.bed\n", run.result.err);
    EXPECT_EQ("x\t16\tM\t1\t-7\t" + acat + "\nx\t16\tM\t1\t-1\t" + acat + "\nx\t16\tM\t1\t5\t" + acat + "\n",
              run.hits);
    EXPECT_EQ("x\t5\t9\tM\t" + acat + "\t+\n", run.bed);

    const Outcome one = runOn(">s x -1\nACATgg\n", {"--bed", "b.bed"});
    EXPECT_EQ("Warning: 1 hit with a negative start was left out of the BED file b.bed\n", one.result.err);
    EXPECT_EQ("", one.bed);
}

TEST(GenomeOutput, BadValuesAreNamed) {
    struct Case {
        std::vector<std::string> options;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--positions", "some"}, "invalid value for --positions: 'some' (expected full, sparse or none)\n"},
        {{"--label=second"}, "invalid value for --label: 'second' (expected header or first)\n"},
        // Refused before any work, as a hit file there would be.
        {{"--bed", "nodir/b.bed"}, "Error: the directory of the BED file nodir does not exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const Outcome run = runOn(">chrX desc 5\nggACATgg\n", c.options);
        EXPECT_EQ(1, run.result.status);
        EXPECT_EQ(c.err, run.result.err);
    }
}

char complement(char c) {
    switch (c) {
        case 'A': return 'T';
        case 'C': return 'G';
        case 'G': return 'C';
        case 'T': return 'A';
    }
    return 'N';
}

// Every BED line, given to `bedtools getfasta -s`, gives back the window of its hit (reverse
// complemented for the reverse complement reading), for two and four readings.
TEST(GenomeOutput, BedtoolsGetfastaGivesBackEveryHitWindow) {
    TIVRA_NEEDS_TOOL("bedtools");
    std::mt19937 rng(1415);
    std::vector<std::string> records;
    std::string fasta;
    for (int r = 0; r < 3; ++r) {
        std::string seq;
        for (int i = 0; i < 700 + 300 * r; ++i) seq += "ACGT"[rng() % 4];
        records.push_back(seq);
        // Offsets in the header are ignored with --label first: BED coordinates are the FASTA's.
        fasta += ">rec" + std::to_string(r) + " other words 1000\n";
        for (std::size_t i = 0; i < seq.size(); i += 60) fasta += seq.substr(i, 60) + "\n";
    }
    for (const char* way : {"2", "4"}) {
        SCOPED_TRACE(std::string("WAY ") + way);
        TempDir dir;
        dir.write("Tivra.conf", std::string(kConf) + "WAY " + way + "\n");
        dir.write("motifs/m.mf", kMotifM);
        dir.write("bg.fa", kBackground);
        dir.write("seq.fa", fasta);
        dir.mkdir("out");
        const RunResult r = runTivra(dir.path(), {"--label", "first", "--positions", "none", "--bed", "b.bed", "seq.fa"});
        ASSERT_EQ(0, r.status) << r.err;
        const std::string call = "cd '" + dir.path() + "' && bedtools getfasta -s -tab -fi seq.fa -bed b.bed > got.tab 2>/dev/null";
        ASSERT_EQ(0, std::system(call.c_str()));

        std::istringstream hits(readFile(dir / "hits.txt")), bed(readFile(dir / "b.bed")),
            got(readFile(dir / "got.tab"));
        std::string hitLine, bedLine, gotLine;
        int count = 0, strands[3] = {0, 0, 0};  // +, -, .
        while (std::getline(hits, hitLine)) {
            ASSERT_TRUE(std::getline(bed, bedLine)) << hitLine;
            ASSERT_TRUE(std::getline(got, gotLine)) << bedLine;
            std::istringstream h(hitLine);
            std::string label, length, motif, score;
            int direction = 0;
            long long position = 0;
            h >> label >> length >> motif >> direction >> position >> score;
            const char strand = direction == 1 ? '+' : direction == 2 ? '-' : '.';
            EXPECT_EQ(label + "\t" + std::to_string(position) + "\t" + std::to_string(position + 4) + "\tM\t" + score +
                          "\t" + strand,
                      bedLine);
            std::string window = records.at(std::stoi(label.substr(3))).substr(position, 4);
            if (direction == 2) {
                window.assign(window.rbegin(), window.rend());
                for (char& c : window) c = complement(c);
            }
            EXPECT_EQ(window, gotLine.substr(gotLine.find('\t') + 1)) << bedLine;
            ++strands[strand == '+' ? 0 : strand == '-' ? 1 : 2];
            ++count;
        }
        EXPECT_FALSE(std::getline(bed, bedLine));
        EXPECT_GT(strands[0], 0);
        EXPECT_GT(strands[1], 0);
        if (std::string(way) == "4") {
            EXPECT_GT(strands[2], 0);
        }
        EXPECT_GT(count, 50);
    }
}

}  // namespace
