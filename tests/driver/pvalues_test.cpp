// Hit p-values (--pvalues) and the cutoff by p-value (maxPvalue) through real runs of the program:
// every printed p-value against the exact tail listed window by window, hits on sequence drawn
// from the null model itself against the p-value bound, the split run against the one-process
// run, and the values of the key that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"
#include "model/window_score.h"
#include "run/motif_files.h"
#include "run/null_tails.h"
#include "run/settings.h"
#include "run/train_motif.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

// The cyclic de Bruijn sequence of all words of n letters over a, c, g, t, unrolled so that each
// of its 4^n windows of n letters appears exactly once as a window of the returned text.
std::string deBruijn(int n) {
    std::vector<int> a(static_cast<std::size_t>(n) + 1, 0);
    std::string seq;
    auto db = [&](auto&& self, int t, int p) -> void {
        if (t > n) {
            if (n % p == 0)
                for (int j = 1; j <= p; ++j) seq.push_back("acgt"[a[j]]);
            return;
        }
        a[t] = a[t - p];
        self(self, t + 1, p);
        for (int j = a[t - p] + 1; j < 4; ++j) {
            a[t] = j;
            self(self, t + 1, t);
        }
    };
    db(db, 1, 1);
    return seq + seq.substr(0, static_cast<std::size_t>(n) - 1);
}

// A motif file of sites from a chain that copies or complements its previous letter most of the
// time, with a long-range pair, so that the model finds dependent positions up to order 3.
std::string chainedMotif(std::mt19937& rng, const std::string& name, int width, int count) {
    const std::string bases = "ACGT";
    std::string text = ">" + name + "\n";
    for (int s = 0; s < count; ++s) {
        std::string site(static_cast<std::size_t>(width), 'A');
        site[0] = bases[rng() % 4];
        for (int p = 1; p < width; ++p) {
            const unsigned r = rng() % 100;
            site[p] = r < 55 ? site[p - 1] : r < 80 ? "TGCA"[bases.find(site[p - 1])] : bases[rng() % 4];
        }
        if (rng() % 10 < 7) site[width - 1] = "TGCA"[bases.find(site[0])];
        text += site + "\n";
    }
    return text;
}

// Letters drawn one by one with the probabilities of a, c, g, t.
std::string drawLetters(std::mt19937& rng, std::size_t n, const double (&p)[4]) {
    std::discrete_distribution<int> letter({p[0], p[1], p[2], p[3]});
    std::string s(n, 'a');
    for (char& c : s) c = "acgt"[letter(rng)];
    return s;
}

// A background with a weak chain of its own, so that the null model has dependencies too.
std::string chainedBackground(std::mt19937& rng, std::size_t n) {
    const std::string bases = "acgt";
    std::string s(n, 'a');
    s[0] = bases[rng() % 4];
    for (std::size_t i = 1; i < n; ++i) s[i] = rng() % 10 < 3 ? "cgta"[bases.find(s[i - 1])] : bases[rng() % 4];
    return s;
}

struct HitLine {
    std::string motif;
    int direction = 0;
    long long position = 0;
    std::string score;  // as printed
    double pvalue = 0;
    std::size_t fields = 0;
};

std::vector<HitLine> readHits(const std::string& path) {
    std::vector<HitLine> hits;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream words(line);
        for (std::string w; std::getline(words, w, '\t');) f.push_back(w);
        HitLine h;
        h.fields = f.size();
        if (f.size() >= 6) {
            h.motif = f[2];
            h.direction = std::stoi(f[3]);
            h.position = std::stoll(f[4]);
            h.score = f[5];
        }
        if (f.size() >= 7) h.pvalue = std::stod(f[6]);
        hits.push_back(h);
    }
    return hits;
}

// The motif as the program trains it, from the same settings and motif file.
MotifRecord trainLikeTheRun(const std::string& settingsFile, const std::string& motifPath) {
    RunSettings settings;
    CutoffOverrides overrides;
    readSettings(settingsFile, settings, overrides);
    MotifNameOwners owners;
    MotifFile motif = readMotifFile(motifPath, settings.MaxMcOrder, owners);
    return trainMotif(settings, overrides, motif, motifPath);
}

struct Weighted {
    double score;
    double mass;
};

// Every window of a, c, g and t (each once in `seq`) with its score and its null mass: the
// background's own Linear probability at the scan order, normalised over all of them. Sorted by
// falling score, with the tail summed from the top.
class ExactTail {
public:
    ExactTail(const MotifRecord& record, bool logRatio, const std::string& seq) {
        const WindowScore score(record.model, logRatio ? &record.background : nullptr, record.scanOrder,
                                record.linear);
        const int k = record.scanOrder;
        const std::size_t width = static_cast<std::size_t>(score.width());
        std::vector<double> out(k + 1), scratch(k + 1), bg;
        double total = 0.0;
        for (std::size_t pos = 0; pos + width <= seq.size(); ++pos) {
            score.score(seq.data() + pos, out.data(), scratch.data());
            EXPECT_EQ(record.background.score_mcmLinear(k, bg, seq, static_cast<int>(pos)), k + 1);
            const double mass = std::exp(bg[k]);
            total += mass;
            byPosition_.push_back(out[k]);
            sorted_.push_back({out[k], mass});
        }
        for (Weighted& w : sorted_) w.mass /= total;
        std::sort(sorted_.begin(), sorted_.end(), [](const Weighted& a, const Weighted& b) { return a.score > b.score; });
        above_.assign(sorted_.size() + 1, 0.0);
        for (std::size_t i = 0; i < sorted_.size(); ++i) above_[i + 1] = above_[i] + sorted_[i].mass;
    }
    // P(S >= s).
    double operator()(double s) const {
        const auto end = std::partition_point(sorted_.begin(), sorted_.end(),
                                              [s](const Weighted& w) { return w.score >= s; });
        return above_[static_cast<std::size_t>(end - sorted_.begin())];
    }
    double scoreAt(std::size_t position) const { return byPosition_[position]; }
    std::size_t windows() const { return byPosition_.size(); }

private:
    std::vector<Weighted> sorted_;
    std::vector<double> above_;
    std::vector<double> byPosition_;
};

struct EnumerationCase {
    int width, order;
    bool linear, logRatio;
};

// Every printed p-value lies at or above the exact tail at the hit's score, and above it by at
// most the mass within the table's resolution below the score and 0.1% (plus the last printed
// digit). Orders 0-3, each with another structure and score kind, so that both structures and
// both score kinds are printed; the tables themselves are checked against the same listing for
// every combination in tests/pvalue/null_tail_test.cpp.
TEST(HitPvalues, PrintedValuesMatchTheExactTailOfEveryWindow) {
    const std::vector<EnumerationCase> cases = {
        {7, 0, true, false}, {8, 1, false, true}, {6, 2, true, true}, {7, 3, false, false}};
    unsigned seed = 40;
    for (const EnumerationCase& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " order " + std::to_string(c.order) +
                     (c.linear ? " Linear" : " Circle") + (c.logRatio ? " log ratio" : " log probability"));
        TempDir dir;
        std::mt19937 rng(seed++);
        const std::string motifPath = dir.write("motifs/m.mf", chainedMotif(rng, "m", c.width, 80));
        dir.write("bg.fa", ">bg\n" + chainedBackground(rng, 6000) + "\n");
        const std::string seq = deBruijn(c.width);
        dir.write("db.fa", ">db\n" + seq + "\n");
        const std::string conf = dir.write(
            "t.conf", "motifDir " + dir.path() + "/motifs\nbgseqFile " + dir.path() + "/bg.fa\noutFile hits.txt\n" +
                          "MaxMcOrder " + std::to_string(c.order) + "\nmodel " + (c.linear ? "1" : "2") +
                          "\nLogRatio " + (c.logRatio ? "1" : "0") +
                          "\nWAY 1\nmaxPvalue 0.03\nminLogRatio -50\nminLogProb -80\n");
        const RunResult r = runTivra(dir.path(), {"--pvalues", "--positions", "none", "db.fa", "t.conf"});
        ASSERT_EQ(0, r.status) << r.err;

        const MotifRecord record = trainLikeTheRun(conf, motifPath);
        ASSERT_EQ(c.order, record.scanOrder);
        const ExactTail exact(record, c.logRatio, seq);
        RunSettings settings;
        CutoffOverrides overrides;
        readSettings(conf, settings, overrides);
        const NullTail tail = motifNullTail(settings, record, record.cutoff);
        EXPECT_LT(tail.resolution(), 1e-2);
        ASSERT_EQ(exact.windows(), std::size_t{1} << (2 * c.width));
        const std::vector<HitLine> hits = readHits(dir / "hits.txt");
        ASSERT_GT(hits.size(), 20u);
        for (const HitLine& h : hits) {
            ASSERT_EQ(7u, h.fields);
            const double s = exact.scoreAt(static_cast<std::size_t>(h.position));
            ASSERT_EQ(fmt(s), h.score) << "position " << h.position;
            // The p-value may take in the mass of the scores it cannot tell apart from the hit's
            // (the table's resolution below it), and 0.1% on top; it never lies below the tail.
            const double p = exact(s), blurred = exact(s - tail.resolution());
            EXPECT_GE(h.pvalue, p * (1 - 5e-6)) << "score " << h.score;
            EXPECT_LE(h.pvalue, blurred * (1 + 1e-3) * (1 + 5e-6)) << "score " << h.score << ", exact " << p;
        }
    }
}

// log of the binomial probability of k successes in n trials of probability p.
double logBinomial(double n, double k, double p) {
    return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1) + k * std::log(p) +
           (n - k) * std::log1p(-p);
}

// The central 99.9% interval of the binomial distribution: [first k with CDF >= 0.0005, first
// k with CDF >= 0.9995].
std::pair<int, int> binomialInterval(int n, double p) {
    double cdf = 0.0;
    int lo = -1;
    for (int k = 0; k <= n; ++k) {
        cdf += std::exp(logBinomial(n, k, p));
        if (lo < 0 && cdf >= 0.0005) lo = k;
        if (cdf >= 0.9995) return {lo, k};
    }
    return {lo, n};
}

// Windows drawn from the null model itself, one per record so that they are independent: with
// maxPvalue P the hits are binomial with P at most. The null model is the background's chain with
// its pseudocounts: from a background of letters drawn with frequencies f it gives a letter, at
// order 0, the probability (n_x + N * prior / 4) / (N + N * prior) for n_x of the N windows, with
// prior = mcPrior + 0.1. At higher orders only uniform letters keep every conditional at 1/4.
TEST(HitPvalues, CutoffByPvalueGivesItsShareOfHitsOnTheNullModel) {
    struct Case {
        int order;
        bool linear, logRatio;
        double frequencies[4];
    };
    const int kWindows = 200000, kWidth = 10;
    const double kP = 1e-3, kPrior = 0.05 + 0.1;
    unsigned seed = 70;
    for (const Case& c : {Case{0, true, true, {0.35, 0.15, 0.2, 0.3}}, Case{2, false, false, {0.25, 0.25, 0.25, 0.25}}}) {
        SCOPED_TRACE("order " + std::to_string(c.order) + (c.linear ? " Linear" : " Circle") +
                     (c.logRatio ? " log ratio" : " log probability"));
        TempDir dir;
        std::mt19937 rng(seed++);
        dir.write("motifs/m.mf", chainedMotif(rng, "m", kWidth, 60));
        const std::string bg = drawLetters(rng, 400000, c.frequencies);
        dir.write("bg.fa", ">bg\n" + bg + "\n");
        // The null model's letter probabilities from the background's windows (each letter but
        // the last kWidth - 1 begins one, and every position of the windows counts alike).
        const double N = static_cast<double>(bg.size() - kWidth + 1);
        double null[4];
        for (int x = 0; x < 4; ++x) {
            const double n = static_cast<double>(std::count(bg.begin(), bg.end() - (kWidth - 1), "acgt"[x]));
            null[x] = (n + N * kPrior / 4) / (N + N * kPrior);
        }
        std::string seq;
        const std::string letters = drawLetters(rng, static_cast<std::size_t>(kWindows) * kWidth, null);
        for (int w = 0; w < kWindows; ++w)
            seq += ">w\n" + letters.substr(static_cast<std::size_t>(w) * kWidth, kWidth) + "\n";
        dir.write("null.fa", seq);
        dir.write("t.conf", "motifDir " + dir.path() + "/motifs\nbgseqFile " + dir.path() + "/bg.fa\n" +
                                "outFile hits.txt\nMaxMcOrder " + std::to_string(c.order) + "\nmodel " +
                                (c.linear ? "1" : "2") + "\nLogRatio " + (c.logRatio ? "1" : "0") +
                                "\nWAY 1\nmaxPvalue 1e-3\nminLogRatio -50\nminLogProb -80\n");
        const RunResult r = runTivra(dir.path(), {"--pvalues", "--positions", "none", "null.fa", "t.conf"});
        ASSERT_EQ(0, r.status) << r.err;
        const std::vector<HitLine> hits = readHits(dir / "hits.txt");
        const auto [lo, hi] = binomialInterval(kWindows, kP);
        EXPECT_GE(static_cast<int>(hits.size()), lo);
        EXPECT_LE(static_cast<int>(hits.size()), hi);
        for (const HitLine& h : hits) EXPECT_LE(h.pvalue, kP) << "score " << h.score;
    }
}

// Letters drawn uniformly, the consensus planted now and then.
std::string plantedGenome(std::mt19937& rng, std::size_t length, const std::vector<std::string>& planted) {
    std::string seq;
    for (std::size_t i = 0; i < length; ++i) seq += "ACGT"[rng() % 4];
    for (std::size_t at = 50; at + 30 < length; at += 300) {
        const std::string& site = planted[(at / 300) % planted.size()];
        seq.replace(at, site.size(), site);
    }
    std::string text;
    for (std::size_t i = 0; i < seq.size(); i += 60) text += seq.substr(i, 60) + "\n";
    return text;
}

// Every result file of the run in dir: the hit file and everything under out/.
std::string resultFiles(const std::string& dir) {
    std::string s = "hits.txt\n" + readFile(dir + "/hits.txt");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir + "/out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) s += n + "\n" + readFile(dir + "/out/" + n);
    return s;
}

// The one-process run, the scan of the whole file with a bundle and three shards merged write
// the same files with p-values, also with the cutoff by p-value; a shard leaves them to merge.
TEST(HitPvalues, StepsGiveTheOneProcessRun) {
    TempDir in;
    std::mt19937 rng(2026);
    in.write("motifs/alpha.mf", chainedMotif(rng, "alpha", 9, 50));
    in.write("motifs/beta.mf", chainedMotif(rng, "beta", 12, 50));
    in.write("bg.fa", ">bg\n" + chainedBackground(rng, 4000) + "\n");
    in.write("genome.fa", ">r1 chrA 100\n" + plantedGenome(rng, 9000, {"GGAACCTTG", "ACGTTGCAACGT"}) +
                              ">r2 chrB\nACGT\n>r3 chrC 7\n" + plantedGenome(rng, 20000, {"TTTCCAAGG"}));
    const std::string seq = in / "genome.fa";
    for (const char* extra : {"", "maxPvalue 2e-3\n"}) {
        SCOPED_TRACE(extra);
        for (int logRatio : {1, 0}) {
            TempDir root;
            const std::string settings = "motifDir " + in.path() + "/motifs\nbgseqFile " + in.path() +
                                         "/bg.fa\noutDir out\noutFile hits.txt\nMaxMcOrder 3\nWAY 2\nLogRatio " +
                                         std::to_string(logRatio) + "\nhisInterval 0.5\nminLogProb -60\n" + extra;
            for (const char* name : {"one", "split", "sharded"}) {
                root.write(std::string(name) + "/t.conf", settings);
                root.mkdir(std::string(name) + "/out");
            }
            const std::string one = root / "one", split = root / "split", sharded = root / "sharded";
            const RunResult whole = runTivra(one, {"--pvalues", seq, "t.conf"});
            ASSERT_EQ(0, whole.status) << whole.err;
            const std::vector<HitLine> hits = readHits(one + "/hits.txt");
            ASSERT_FALSE(hits.empty());
            for (const HitLine& h : hits) ASSERT_EQ(7u, h.fields);

            ASSERT_EQ(0, runTivra(split, {"train", "--models", "m.bundle", "t.conf"}).status);
            const RunResult scanned = runTivra(split, {"scan", "--models", "m.bundle", "--pvalues", seq, "t.conf"});
            ASSERT_EQ(0, scanned.status) << scanned.err;
            fs::remove(split + "/m.bundle");
            EXPECT_EQ(resultFiles(one), resultFiles(split));

            ASSERT_EQ(0, runTivra(sharded, {"train", "--models", "m.bundle", "t.conf"}).status);
            const RunResult refused = runTivra(
                sharded, {"scan", "--models", "m.bundle", "--pvalues", "--shard", "1/3", "--partial", "p1", seq, "t.conf"});
            EXPECT_EQ(1, refused.status);
            EXPECT_NE(std::string::npos, refused.err.find("--pvalues belongs to a scan of the whole file and to merge"))
                << refused.err;
            std::vector<std::string> mergeArgs = {"merge", "--models", "m.bundle", "--pvalues", "t.conf"};
            for (int i = 1; i <= 3; ++i) {
                const std::string partial = "p" + std::to_string(i);
                const RunResult r = runTivra(sharded, {"scan", "--models", "m.bundle", "--shard",
                                                       std::to_string(i) + "/3", "--partial", partial, seq, "t.conf"});
                ASSERT_EQ(0, r.status) << r.err;
                mergeArgs.push_back(partial);
            }
            const RunResult merged = runTivra(sharded, mergeArgs);
            ASSERT_EQ(0, merged.status) << merged.err;
            for (int i = 1; i <= 3; ++i) fs::remove(sharded + "/p" + std::to_string(i));
            fs::remove(sharded + "/m.bundle");
            EXPECT_EQ(resultFiles(one), resultFiles(sharded));
        }
    }
}

// The cutoff by p-value is first found on a table over more scores (from the minimum cutoff up)
// than the table the hits read (from the cutoff up), on grids of their own; there it sits on a
// step of its grid, which the other grid may place just above. In these cases it does (checked
// first): the cutoff then moves up to where the hits' table reaches P, so that every hit prints at
// most P and the cutoff's own p-value, behind the report's hits expected by chance, is at most P.
TEST(HitPvalues, CutoffByPvalueIsReachedOnTheHitsTable) {
    struct Case {
        unsigned seed;
        int order;
        bool linear;
        double p;
    };
    const int kWidth = 8;
    for (const Case& c : {Case{1, 1, true, 1e-4}, Case{2, 2, false, 1e-3}}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " order " + std::to_string(c.order) +
                     (c.linear ? " Linear" : " Circle"));
        TempDir dir;
        std::mt19937 rng(c.seed);
        const std::string motifPath = dir.write("motifs/m.mf", chainedMotif(rng, "m", kWidth, 60));
        dir.write("bg.fa", ">bg\n" + chainedBackground(rng, 4000) + "\n");
        const std::string seq = deBruijn(kWidth);
        dir.write("db.fa", ">db\n" + seq + "\n");
        std::ostringstream p;
        p << c.p;
        const std::string conf =
            dir.write("t.conf", "motifDir " + dir.path() + "/motifs\nbgseqFile " + dir.path() +
                                    "/bg.fa\noutFile hits.txt\nMaxMcOrder " + std::to_string(c.order) + "\nmodel " +
                                    (c.linear ? "1" : "2") + "\nWAY 1\nmaxPvalue " + p.str() + "\n");
        RunSettings settings;
        CutoffOverrides overrides;
        readSettings(conf, settings, overrides);
        const MotifRecord record = trainLikeTheRun(conf, motifPath);
        ASSERT_FALSE(record.raisedToMinimum);

        // The cutoff the wider table gives does not reach P on the table from itself.
        const double wider = scoreAtPvalue(motifNullTail(settings, record, settings.minLogRatio), c.p);
        ASSERT_GT(motifNullTail(settings, record, wider).pvalue(wider), c.p);

        const NullTail hitsTable = motifNullTail(settings, record, record.cutoff);
        EXPECT_LE(hitsTable.pvalue(record.cutoff), c.p);
        EXPECT_GE(record.cutoff, wider);
        const CutoffPvalue reported = cutoffPvalue(settings, record);
        ASSERT_TRUE(reported.value.has_value());
        EXPECT_LE(*reported.value, c.p);
        // So is the exact tail, from every window listed.
        const ExactTail exact(record, true, seq);
        EXPECT_LE(exact(record.cutoff), c.p);

        const RunResult r = runTivra(dir.path(), {"--pvalues", "--positions", "none", "db.fa", "t.conf"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("Total number of motif files:\t1\nm\t" + std::to_string(c.order) + "\t" + fmt(record.cutoff) + "\n",
                  r.out);
        const std::vector<HitLine> hits = readHits(dir / "hits.txt");
        ASSERT_FALSE(hits.empty());
        std::size_t reaching = 0;
        for (std::size_t pos = 0; pos < exact.windows(); ++pos) reaching += exact.scoreAt(pos) >= record.cutoff;
        EXPECT_EQ(reaching, hits.size());
        for (const HitLine& h : hits) EXPECT_LE(h.pvalue, c.p) << "score " << h.score;
    }
}

// Without the option the hit lines keep their six fields; with maxPvalue the cutoff on the
// motif's line is the one the hits reach, and a fixed cutoff line still wins.
TEST(HitPvalues, CutoffByPvalueOnTheMotifLine) {
    TempDir dir;
    std::mt19937 rng(99);
    dir.write("motifs/alpha.mf", chainedMotif(rng, "alpha", 9, 50));
    dir.write("motifs/beta.mf", chainedMotif(rng, "beta", 8, 50));
    dir.write("bg.fa", ">bg\n" + chainedBackground(rng, 4000) + "\n");
    dir.write("genome.fa", ">g\n" + plantedGenome(rng, 30000, {"GGAACCTTG"}));
    const std::string base = "motifDir " + dir.path() + "/motifs\nbgseqFile " + dir.path() +
                             "/bg.fa\noutFile hits.txt\nMaxMcOrder 2\nmodel 1\nminLogRatio -50\n";
    dir.write("plain.conf", base);
    dir.write("p.conf", base + "maxPvalue 1e-4\nbeta 3.5\n");
    const RunResult plain = runTivra(dir.path(), {"--positions", "none", "genome.fa", "plain.conf"});
    ASSERT_EQ(0, plain.status) << plain.err;
    for (const HitLine& h : readHits(dir / "hits.txt")) ASSERT_EQ(6u, h.fields);

    const RunResult byP = runTivra(dir.path(), {"--pvalues", "--positions", "none", "genome.fa", "p.conf"});
    ASSERT_EQ(0, byP.status) << byP.err;
    std::map<std::string, double> cutoff;
    std::istringstream lines(byP.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string name, order, value;
        if (std::getline(f, name, '\t') && std::getline(f, order, '\t') && std::getline(f, value, '\t'))
            cutoff[name] = std::stod(value);
    }
    ASSERT_EQ(1u, cutoff.count("alpha"));
    EXPECT_EQ(3.5, cutoff["beta"]);
    EXPECT_NE(plain.out, byP.out);
    for (const HitLine& h : readHits(dir / "hits.txt")) {
        EXPECT_GE(std::stod(h.score), cutoff[h.motif] - 1e-5 * std::fabs(cutoff[h.motif]));
        if (h.motif == "alpha") {
            EXPECT_LE(h.pvalue, 1e-4) << h.score;
        }
    }
}

// A cutoff or floor far below every window's score is no reason to refuse the p-values: every
// window reaches it, so every window is a hit, and the lowest-scoring windows print the whole tail.
TEST(HitPvalues, ACutoffFarBelowEveryWindow) {
    TempDir dir;
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", ">bg\nACGTTGCAAGCTAGCTAGGATCGATCG\n");
    // Every window of 4 letters, so the lowest score a window can get is among them.
    dir.write("seq.fa", ">s\n" + deBruijn(4) + "\n");
    const std::string base = "motifDir motifs\nbgseqFile bg.fa\noutFile hits.txt\nWAY 1\nminLogRatio -1e9\n";
    for (const std::string& conf : {base + "M -1e9\n", base + "maxPvalue 1\n"}) {
        SCOPED_TRACE(conf);
        dir.write("t.conf", conf);
        const RunResult r = runTivra(dir.path(), {"--pvalues", "--positions", "none", "seq.fa", "t.conf"});
        ASSERT_EQ(0, r.status) << r.err;
        const std::vector<HitLine> hits = readHits(dir / "hits.txt");
        ASSERT_EQ(256u, hits.size());
        double highest = 0.0;
        for (const HitLine& h : hits) {
            EXPECT_LE(h.pvalue, 1.0);
            highest = std::max(highest, h.pvalue);
        }
        EXPECT_EQ(1.0, highest);
    }
}

// A value of maxPvalue outside (0, 1] stops the run before any motif is trained, in every step
// that reads the settings; "1" is the largest value taken.
TEST(HitPvalues, RefusesAnotherMaxPvalue) {
    TempDir dir;
    std::mt19937 rng(5);
    dir.write("motifs/alpha.mf", chainedMotif(rng, "alpha", 8, 30));
    dir.write("bg.fa", ">bg\n" + chainedBackground(rng, 2000) + "\n");
    dir.write("genome.fa", ">g\n" + plantedGenome(rng, 2000, {"ACGTACGT"}));
    const std::string base = "motifDir " + dir.path() + "/motifs\nbgseqFile " + dir.path() + "/bg.fa\n";
    for (const char* value : {"0", "-1e-3", "1.5", "nan", "inf", "abc", "1.0000001"}) {
        SCOPED_TRACE(value);
        dir.write("t.conf", base + "maxPvalue " + value + "\n");
        const std::string expected = std::string("Invalid value of maxPvalue in parameter settings file t.conf: \"") +
                                     value + "\" (a p-value must be a number greater than 0 and at most 1)\n";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"genome.fa", "t.conf"}, {"train", "--models", "m.bundle", "t.conf"}}) {
            const RunResult r = runTivra(dir.path(), args);
            EXPECT_EQ(1, r.status);
            EXPECT_EQ("", r.out);
            EXPECT_EQ(expected, r.err);
        }
        EXPECT_FALSE(fs::exists(dir / "motifout.txt"));
        EXPECT_FALSE(fs::exists(dir / "m.bundle"));
    }
    dir.write("t.conf", base + "maxPvalue 1\n");
    EXPECT_EQ(0, runTivra(dir.path(), {"genome.fa", "t.conf"}).status);
}

// A motif whose tail cannot be computed within the limits stops the run before the hit file is
// begun, naming the motif and why: Circle at order 5 holds the ring's letters and the chain's
// together, more states than the grid allows; Linear at order 7 on 10 positions scores from
// tables of a value per string of 8 letter codes (a, c, g, t and the unseen one) at each of the
// 10 positions of the motif's chain and of the background's: 20 x 5^8 = 7812500 values, beyond
// the 4 Mi the tables may hold.
TEST(HitPvalues, RefusesAMotifWhoseTailCannotBeComputed) {
    struct Case {
        int width, order;
        const char* model;
        std::string why;
    };
    const std::vector<Case> cases = {
        {16, 5, "2",
         "telling its scores apart to 0.25 needs more than the 10 Mi grid cells per step and the 6e+08 cells "
         "visited allowed"},
        {10, 7, "1",
         "its tables at Markov order 7 would hold 7812500 values, more than the 4194304 (4 Mi) allowed: lower "
         "MaxMcOrder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        std::mt19937 rng(8);
        dir.write("motifs/m.mf", chainedMotif(rng, "m", c.width, 200));
        dir.write("bg.fa", ">bg\n" + chainedBackground(rng, 6000) + "\n");
        dir.write("genome.fa", ">g\n" + plantedGenome(rng, 2000, {"ACGTACGTACGT"}));
        dir.write("t.conf", "motifDir " + dir.path() + "/motifs\nbgseqFile " + dir.path() +
                                "/bg.fa\noutFile hits.txt\nMaxMcOrder " + std::to_string(c.order) + "\nmodel " +
                                c.model + "\nmaxPvalue 1e-3\n");
        const RunResult r = runTivra(dir.path(), {"--pvalues", "genome.fa", "t.conf"});
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_EQ(
            "Error: exact p-values cannot be computed for motif m (" + dir.path() + "/motifs/m.mf): " + c.why + "\n",
            r.err);
        EXPECT_FALSE(fs::exists(dir / "hits.txt"));
    }
}

// The tables are built on the run's threads; with two motifs refused, the run still names the
// first of them in training order, as on one thread.
TEST(HitPvalues, FirstRefusedMotifNamedOnAnyThreadCount) {
    TempDir dir;
    std::mt19937 rng(8);
    dir.write("motifs/a.mf", chainedMotif(rng, "a", 8, 200));
    dir.write("motifs/m.mf", chainedMotif(rng, "m", 16, 200));
    dir.write("motifs/n.mf", chainedMotif(rng, "n", 16, 200));
    dir.write("bg.fa", ">bg\n" + chainedBackground(rng, 6000) + "\n");
    dir.write("genome.fa", ">g\n" + plantedGenome(rng, 2000, {"ACGTACGTACGT"}));
    dir.write("t.conf", "motifDir " + dir.path() + "/motifs\nbgseqFile " + dir.path() +
                            "/bg.fa\noutFile hits.txt\nMaxMcOrder 5\nmodel 2\n");
    for (const char* threads : {"1", "3"}) {
        const RunResult r = runTivra(dir.path(), {"--pvalues", "--threads", threads, "genome.fa", "t.conf"});
        EXPECT_EQ(1, r.status) << threads;
        EXPECT_EQ(0u, r.err.find("Error: exact p-values cannot be computed for motif m (")) << threads << r.err;
        EXPECT_FALSE(fs::exists(dir / "hits.txt")) << threads;
    }
}

// The key is part of the bundle's fingerprint: a bundle trained with it is not scanned without.
TEST(HitPvalues, BundleFingerprintTakesMaxPvalue) {
    TempDir dir;
    std::mt19937 rng(6);
    dir.write("motifs/alpha.mf", chainedMotif(rng, "alpha", 8, 30));
    dir.write("bg.fa", ">bg\n" + chainedBackground(rng, 2000) + "\n");
    dir.write("genome.fa", ">g\n" + plantedGenome(rng, 2000, {"ACGTACGT"}));
    const std::string base = "motifDir " + dir.path() + "/motifs\nbgseqFile " + dir.path() + "/bg.fa\n";
    dir.write("p.conf", base + "maxPvalue 1e-3\n");
    dir.write("plain.conf", base);
    ASSERT_EQ(0, runTivra(dir.path(), {"train", "--models", "m.bundle", "p.conf"}).status);
    const RunResult r = runTivra(dir.path(), {"scan", "--models", "m.bundle", "genome.fa", "plain.conf"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("maxPvalue")) << r.err;
    EXPECT_EQ(0, runTivra(dir.path(), {"scan", "--models", "m.bundle", "genome.fa", "p.conf"}).status);
}

}  // namespace
