// The exact tail of the null model against enumeration: for widths 6 to 8 every window of a, c, g
// and t is listed (one de Bruijn sequence holds each once), scored by the four-copy reference
// scanner and weighed by the background's own Linear log probability, normalised over them all.
// The engine's p-value must never lie below that exact tail, and may exceed it only by the mass
// it cannot tell apart (scores within its resolution below) plus 0.1%.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "expect_run_error.h"
#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "model/window_score.h"
#include "pvalue/null_tail.h"
#include "scan/mc_scan_B.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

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

// Sites drawn from a chain that copies or complements its previous letter most of the time,
// with one long-range pair, so that every position depends on another one.
std::vector<std::string> chainedSites(std::mt19937& rng, int width, int count) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::string bases = "acgt";
    std::vector<std::string> sites;
    for (int s = 0; s < count; ++s) {
        std::string site(static_cast<std::size_t>(width), 'a');
        site[0] = bases[rng() % 4];
        for (int p = 1; p < width; ++p) {
            const double r = u(rng);
            site[p] = r < 0.55 ? site[p - 1] : r < 0.8 ? "tgca"[bases.find(site[p - 1])] : bases[rng() % 4];
        }
        if (u(rng) < 0.7) site[width - 1] = "tgca"[bases.find(site[0])];
        sites.push_back(site);
    }
    return sites;
}

// Background windows: a weaker chain of its own, so that the null model has dependencies too.
std::vector<std::string> backgroundWindows(std::mt19937& rng, int width, int count) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::string bases = "acgt";
    std::vector<std::string> windows;
    for (int s = 0; s < count; ++s) {
        std::string w(static_cast<std::size_t>(width), 'a');
        w[0] = bases[rng() % 4];
        for (int p = 1; p < width; ++p) w[p] = u(rng) < 0.3 ? "cgta"[bases.find(w[p - 1])] : bases[rng() % 4];
        windows.push_back(w);
    }
    return windows;
}

struct Models {
    motif_mcmc motif;
    motif_bg bg;
};

// A motif trained up to order 3 and its background over the same positions, trained up to
// `bgOrder`, as the run trains them.
Models trainModels(int width, int bgOrder, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> sites = chainedSites(rng, width, 60);
    std::vector<std::string> windows = backgroundWindows(rng, width, 400);
    testing::internal::CaptureStdout();
    motif_mcmc motif(sites, 3, 0.1);
    motif_bg bg;
    bg.initial(windows, bgOrder, 0.2, motif.indepPositions, motif.positionOrder);
    testing::internal::GetCapturedStdout();
    return {std::move(motif), std::move(bg)};
}

struct Weighted {
    double score;
    double mass;
};

// Every window's score by the reference scanner (forward reading, no cutoff) and its null mass.
std::vector<Weighted> enumerate(const Models& m, int width, int order, bool linear, bool ratio) {
    const std::string seq = deBruijn(width);
    mc_scan scan(seq);
    scan.scanEnabled = true;
    scan.order = order;
    scan.cutoff = -kInf;
    std::vector<cisMotif> hits;
    if (ratio) {
        linear ? scan.scanLgRatioL(hits, m.motif, m.bg) : scan.scanLgRatioC(hits, m.motif, m.bg);
    } else {
        linear ? scan.scanLgProbL(hits, m.motif) : scan.scanLgProbC(hits, m.motif);
    }
    EXPECT_EQ(hits.size(), std::size_t{1} << (2 * width));
    std::vector<Weighted> all;
    double total = 0.0;
    std::vector<double> bgScores;
    for (const cisMotif& h : hits) {
        EXPECT_EQ(m.bg.score_mcmLinear(order, bgScores, seq, h.pos), order + 1);
        const double mass = std::exp(bgScores[order]);
        total += mass;
        all.push_back({h.scores[order], mass});
    }
    for (Weighted& w : all) w.mass /= total;
    std::sort(all.begin(), all.end(), [](const Weighted& a, const Weighted& b) { return a.score > b.score; });
    return all;
}

// The exact tail P(S >= s), from the windows sorted by falling score.
class ExactTail {
public:
    explicit ExactTail(const std::vector<Weighted>& sorted) : sorted_(sorted), above_(sorted.size() + 1, 0.0) {
        for (std::size_t i = 0; i < sorted.size(); ++i) above_[i + 1] = above_[i] + sorted[i].mass;
    }
    double operator()(double s) const {
        const auto end = std::partition_point(sorted_.begin(), sorted_.end(),
                                              [s](const Weighted& w) { return w.score >= s; });
        return above_[static_cast<std::size_t>(end - sorted_.begin())];
    }

private:
    const std::vector<Weighted>& sorted_;
    std::vector<double> above_;
};

struct Case {
    int width;
    int order;
    bool linear;
    bool ratio;
    unsigned seed;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "width " << c.width << ", order " << c.order << (c.linear ? ", Linear" : ", Circle")
        << (c.ratio ? ", log ratio" : ", log probability") << ", seed " << c.seed;
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    unsigned seed = 11;
    for (int order = 0; order <= 3; ++order)
        for (bool linear : {true, false})
            for (bool ratio : {true, false})
                cases.push_back({6 + (order + (linear ? 1 : 0) + (ratio ? 1 : 0)) % 3, order, linear, ratio, seed++});
    return cases;
}

class NullTailExact : public testing::TestWithParam<Case> {};

TEST_P(NullTailExact, NeverBelowTheExactTailAndWithinItsResolution) {
    const Case c = GetParam();
    const Models m = trainModels(c.width, c.order, c.seed);
    ASSERT_GE(m.motif.maxOrder, c.order);
    ASSERT_GE(m.bg.maxOrder, c.order);
    const std::vector<Weighted> sorted = enumerate(m, c.width, c.order, c.linear, c.ratio);

    // The lowest score at the window ranked a tenth from the top: the mass below is pruned.
    const double lowest = sorted[sorted.size() / 10].score;
    const ExactTail exactTail(sorted);
    const WindowScore score(m.motif, c.ratio ? &m.bg : nullptr, c.order, c.linear);
    const NullTail tail = NullTail::build(score, m.bg, lowest);
    EXPECT_LT(tail.resolution(), 1e-3);

    int checked = 0;
    for (std::size_t i = 0; i < sorted.size() && sorted[i].score >= lowest; ++i) {
        const double s = sorted[i].score;
        if (i > 0 && s == sorted[i - 1].score) continue;
        const double exact = exactTail(s);
        const double blurred = exactTail(s - tail.resolution());
        const double p = tail.pvalue(s);
        ASSERT_GE(p, exact * (1 - 1e-12)) << "score " << s;
        ASSERT_LE(p, blurred * (1 + 1e-3)) << "score " << s << ", exact " << exact;
        // The lower bound brackets the exact tail from below, by the same mass at most: the
        // windows within the resolution above the score are the ones it may leave out.
        const double sure = tail.lowerBound(s);
        ASSERT_LE(sure, exact * (1 + 1e-12)) << "score " << s;
        ASSERT_GE(sure, exactTail(s + tail.resolution()) * (1 - 1e-3)) << "score " << s << ", exact " << exact;
        ++checked;
    }
    EXPECT_GT(checked, 20);
    // Beyond the best window by more than the resolution no window is left.
    EXPECT_EQ(tail.pvalue(sorted[0].score + 2 * tail.resolution()), 0.0);
    EXPECT_EQ(tail.pvalue(std::nextafter(lowest, -kInf)), 1.0);
    EXPECT_EQ(tail.pvalue(std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ(tail.lowerBound(std::nextafter(lowest, -kInf)), 0.0);
    EXPECT_EQ(tail.lowerBound(sorted[0].score + 2 * tail.resolution()), 0.0);

    // The score for a p-value: the lowest whose p-value is at most P.
    for (double P : {1.0, 0.05, 1e-3, 1e-4, 1e-9}) {
        const double s = scoreAtPvalue(tail, P);
        EXPECT_LE(tail.pvalue(s), P) << "P " << P;
        if (s > lowest) {
            EXPECT_GT(tail.pvalue(std::nextafter(s, -kInf)), P) << "P " << P;
        }
        EXPECT_GE(s, lowest);
    }
}

INSTANTIATE_TEST_SUITE_P(OrdersStructuresAndScores, NullTailExact, testing::ValuesIn(allCases()));

// With the lowest score below every window, the table covers the whole distribution: its top is
// the whole null mass.
TEST(NullTail, WholeDistribution) {
    const Models m = trainModels(6, 2, 5);
    const WindowScore score(m.motif, &m.bg, 2, false);
    const NullTail tail = NullTail::build(score, m.bg, -1e3);
    EXPECT_NEAR(tail.pvalue(-1e3), 1.0, 1e-9);
    EXPECT_LE(tail.pvalue(-1e3), 1.0);
    EXPECT_EQ(scoreAtPvalue(tail, 1.0), -1e3);
}

TEST(NullTail, RefusesWhatItCannotCompute) {
    // Circle at order 5 ties the five letters the ring closes over to the five of the chain.
    std::mt19937 rng(8);
    std::vector<std::string> sites = chainedSites(rng, 12, 200);
    std::vector<std::string> windows = backgroundWindows(rng, 12, 300);
    testing::internal::CaptureStdout();
    motif_mcmc motif(sites, 5, 0.1);
    motif_bg bg;
    bg.initial(windows, 5, 0.2, motif.indepPositions, motif.positionOrder);
    motif_bg low;
    std::vector<std::string> again = backgroundWindows(rng, 12, 300);
    low.initial(again, 1, 0.2, motif.indepPositions, motif.positionOrder);
    motif_bg narrow;
    std::vector<std::string> short6 = backgroundWindows(rng, 6, 300);
    narrow.initial(short6, 1, 0.2, {}, {0, 1, 2, 3, 4, 5});
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(motif.maxOrder, 5);
    ASSERT_EQ(motif.depCount, 12);

    // With the ring's letters fixed in turn, six letters are still held: too many states for a
    // grid fine enough over every score.
    EXPECT_RUN_ERROR(1, "^Error: exact p-values cannot be computed for this motif: telling its scores apart to 0.25 "
                        "needs more than the 10 Mi grid cells per step and the 6e\\+08 cells visited allowed\n$",
                     NullTail::build(WindowScore(motif, &bg, 5, false), bg, -kInf));
    EXPECT_RUN_ERROR(1, "background model holds no Markov order 3\n$",
                     NullTail::build(WindowScore(motif, nullptr, 3, true), low, 0.0));
    EXPECT_RUN_ERROR(1, "background model does not cover the motif's 12 positions\n$",
                     NullTail::build(WindowScore(motif, nullptr, 1, true), narrow, 0.0));
    EXPECT_RUN_ERROR(1, "the lowest score asked for is not a finite number\n$",
                     NullTail::build(WindowScore(motif, &bg, 1, true), bg, kInf));
    EXPECT_RUN_ERROR(1, "its score is not a finite sum of tables",
                     NullTail::build(WindowScore(motif, &bg, 6, true), bg, 0.0));

    const NullTail tail = NullTail::build(WindowScore(motif, &bg, 1, true), bg, 0.0);
    for (double p : {0.0, -0.5, 1.5, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_RUN_ERROR(1, "^Error: a p-value must be greater than 0 and at most 1, not ", scoreAtPvalue(tail, p));
}

}  // namespace
