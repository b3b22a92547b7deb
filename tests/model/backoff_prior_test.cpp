// The back-off prior worked by hand on a tiny site set, for the motif and the background model:
// a context seen often, once and never, orders 1 and 2, Linear and Circle; the conditionals
// over the four letters sum to 1; order 0 is the even prior's; maps and compiled chain agree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/motif_bg.h"
#include "model/motif_mcmc.h"

namespace {

// N = 4 sites, prior 0.25: pseudocount mass a = 1, a/A = 1/4, denominator N + a = 5.
//   ordered index 0 (position 0): a 3, c 1      index 1: c 3, a 1      index 2: g 2, t 2
const std::vector<std::string> kSites = {"acg", "acg", "act", "cat"};

motif_mcmc backoffMotif() {
    std::vector<std::string> one(1, "aaa");
    motif_mcmc m(one, 0, 0.05);
    m.numSites = 4;
    m.motifLen = 3;
    m.maxOrder = 2;
    m.loadedOrder = 2;
    m.prior = 0.25;
    m.priorKind = PriorKind::Backoff;
    m.depCount = 3;
    m.positionOrder = {0, 1, 2};
    m.indepPositions = {};
    m.models.assign(3, motif_mcmc::PModel{});
    std::vector<std::string> sites = kSites;
    m.cal_prob(sites);
    // Every order scores with the tables just counted.
    for (int k = 1; k <= 2; ++k) m.models[k] = {{}, m.positionOrder, m.letterTables, m.stringTables};
    m.recompile();
    return m;
}

motif_bg backoffBackground() {
    motif_bg bg;
    bg.priorKind = PriorKind::Backoff;
    std::vector<std::string> windows = kSites;
    bg.initial(windows, 2, 0.25, {}, {0, 1, 2});
    return bg;
}

struct HandCase {
    const char* window;
    bool linear;
    int order;
    double probability;  // worked by hand from the counts above
};

// J_i is the estimate of a string at index i: J_i(x) = (n + 1/4) / 5, and a longer string adds
// 1/4 of its tail's estimate at the next index to its count before dividing by 5.
//   J_1(c) = .65, J_1(a) = .25, J_1(g) = J_1(t) = .05; J_2(g) = J_2(t) = .45, J_2(a) = J_2(c) = .05
//   J_0(a) = .65, J_0(c) = .25, J_0(g) = J_0(t) = .05
// Index 1, context c seen three times: J_1(cg) = (2 + .25 * .45) / 5, so P(g | c) = 2.1125 / 3.25.
// Context a seen once: P(t | a) = (1 + .1125) / 1.25 = .89, P(g | a) = .1125 / 1.25 = .09.
// Context g never seen: P(x | g) = J_2(x), the next position's own letter frequencies.
const std::vector<HandCase> kCases = {
    // Linear order 1: J_0(x0 x1) * P(x2 | x1).
    {"acg", true, 1, (3 + .25 * .65) / 5 * (2.1125 / 3.25)},
    {"cat", true, 1, (1 + .25 * .25) / 5 * .89},
    {"tag", true, 1, (.25 * .25) / 5 * .09},
    {"ggc", true, 1, (.25 * .05) / 5 * .05},
    // Linear order 2: J_0(x0 x1 x2).
    {"acg", true, 2, (2 + .25 * (2.1125 / 5)) / 5},
    {"tag", true, 2, .25 * (.25 * .45 / 5) / 5},
    // Circle order 1: the product of P(x_{i+1} | x_i) round the ring; at index 2 the string
    // runs from position 2 to position 0, where J_2(ga) = (2 + .25 * .65) / 5.
    {"acg", false, 1, (3.1625 / 3.25) * (2.1125 / 3.25) * (2.1625 / 2.25)},
    {"ggc", false, 1, .05 * .05 * .05},
};

}  // namespace

TEST(BackoffPrior, HandWorkedScoresOfBothModels) {
    const motif_mcmc m = backoffMotif();
    const motif_bg bg = backoffBackground();
    for (const HandCase& c : kCases) {
        SCOPED_TRACE(std::string(c.window) + (c.linear ? " Linear " : " Circle ") + std::to_string(c.order));
        std::vector<double> motifScores, bgScores;
        const std::string w = c.window;
        if (c.linear) {
            ASSERT_EQ(c.order + 1, m.score_mcmLinear(c.order, motifScores, w, 0));
            ASSERT_EQ(c.order + 1, bg.score_mcmLinear(c.order, bgScores, w, 0));
        } else {
            ASSERT_EQ(c.order + 1, m.score_mcmCircle(c.order, motifScores, w, 0));
            ASSERT_EQ(c.order + 1, bg.score_mcmCircle(c.order, bgScores, w, 0));
        }
        EXPECT_NEAR(std::exp(motifScores[c.order]), c.probability, 1e-12);
        EXPECT_NEAR(std::exp(bgScores[c.order]), c.probability, 1e-12);
    }
}

TEST(BackoffPrior, ConditionalsOverTheFourLettersSumToOne) {
    const motif_mcmc m = backoffMotif();
    const motif_bg bg = backoffBackground();
    const std::string letters = "acgt";
    for (const ChainTables& t : {bg.tables(), [&] { ChainTables x; m.tablesFor(2, x); return x; }()}) {
        for (std::size_t i = 0; i < 3; ++i)
            for (int len = 1; len <= 2; ++len)
                for (int code = 0; code < (len == 1 ? 4 : 16); ++code) {
                    std::string context = len == 1 ? std::string(1, letters[code])
                                                    : std::string{letters[code / 4], letters[code % 4]};
                    const double whole = len == 1 ? t.letterValue(i, context[0]) : t.stringValue(i, context);
                    double sum = 0.0;
                    for (char x : letters) sum += std::exp(t.stringValue(i, context + x) - whole);
                    EXPECT_NEAR(1.0, sum, 1e-12) << "index " << i << " context " << context;
                }
    }
}

TEST(BackoffPrior, OrderZeroIsTheEvenPriorAndMapsMatchTheCompiledChain) {
    const motif_mcmc backoff = backoffMotif();
    motif_mcmc even = backoffMotif();
    even.priorKind = PriorKind::Even;
    std::vector<std::string> sites = kSites;
    even.cal_prob(sites);
    // Order 0 of both is the letters alone.
    EXPECT_EQ(even.letterTables, backoff.letterTables);
    EXPECT_EQ(even.unseenLogProb, backoff.unseenLogProb);

    // Windows with letters never seen anywhere go through the same rule in both forms.
    for (const std::string w : {"acg", "tag", "ggc", "nnn", "anc", "ttt", "cNa"}) {
        for (int order = 0; order <= 2; ++order) {
            SCOPED_TRACE(w + " order " + std::to_string(order));
            double lin[3], cir[3];
            ASSERT_TRUE(backoff.referenceLinear(order, w.data(), lin));
            ASSERT_TRUE(backoff.referenceCircle(order, w.data(), cir));
            std::vector<double> s;
            backoff.score_mcmLinear(order, s, w, 0);
            for (int k = 0; k <= order; ++k) EXPECT_EQ(lin[k], s[k]);
            backoff.score_mcmCircle(order, s, w, 0);
            for (int k = 0; k <= order; ++k) EXPECT_EQ(cir[k], s[k]);
        }
    }
    ASSERT_NE(backoff.chainFor(2), nullptr);
}
