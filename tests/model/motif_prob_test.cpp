// Probability tables of the motif model: pseudocounts, the unseen-string values, gaps, the
// letter counts per position, and the refusals of degenerate training sets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/motif_mcmc.h"
#include "expect_run_error.h"

namespace {

// A trained one-site model whose fields the tests then set by hand before calling cal_prob.
motif_mcmc blankModel(int numSites, int motifLen, int maxOrder, double prior,
                      std::vector<int> positionOrder, std::vector<int> indepPositions)
{
    std::vector<std::string> one(1, std::string(motifLen, 'a'));
    testing::internal::CaptureStdout();
    motif_mcmc m(one, 0, 0.05);
    testing::internal::GetCapturedStdout();
    m.numSites = numSites;
    m.motifLen = motifLen;
    m.maxOrder = maxOrder;
    m.loadedOrder = maxOrder;
    m.prior = prior;
    m.depCount = static_cast<int>(positionOrder.size());
    m.positionOrder = positionOrder;
    m.indepPositions = indepPositions;
    m.models.assign(maxOrder + 1, motif_mcmc::PModel{});
    return m;
}

std::vector<std::string> repeat(std::vector<std::pair<int, std::string>> groups)
{
    std::vector<std::string> out;
    for (auto& [n, s] : groups) out.insert(out.end(), n, s);
    return out;
}

}  // namespace

TEST(MotifProbabilities, PseudocountExample)
{
    // N = 20, prior 0.05, four letters: M = 1, D = 21, t0 = 1/4, t1 = 1/16, t2 = 1/64.
    std::vector<std::string> sites = repeat({{10, "acg"}, {5, "cgt"}, {5, "gta"}});
    motif_mcmc m = blankModel(20, 3, 2, 0.05, {0, 1, 2}, {});
    m.cal_prob(sites);
    EXPECT_EQ(m.alphabetSize, 4);
    ASSERT_EQ(m.unseenLogProb.size(), 3u);
    EXPECT_DOUBLE_EQ(m.unseenLogProb[0], std::log(0.25 / 21));
    EXPECT_DOUBLE_EQ(m.unseenLogProb[1], std::log((1.0 / 16) / 21));
    EXPECT_DOUBLE_EQ(m.unseenLogProb[2], std::log((1.0 / 64) / 21));
    // 'a' seen 10 times at ordered index 0; 't' never.
    EXPECT_DOUBLE_EQ(m.letterTables[0].at('a'), std::log(10.25 / 21));
    EXPECT_DOUBLE_EQ(m.letterTables[0].at('c'), std::log(5.25 / 21));
    EXPECT_EQ(m.letterTables[0].count('t'), 0u);
    // "ac" 10 times at index 0; at index 2 the window wraps: "acg" gives g, a, c.
    EXPECT_DOUBLE_EQ(m.stringTables[0].at("ac"), std::log((10 + 1.0 / 16) / 21));
    EXPECT_DOUBLE_EQ(m.stringTables[2].at("gac"), std::log((10 + 1.0 / 64) / 21));
    EXPECT_EQ(m.stringTables[0].size(), 6u);  // ac acg cg cgt gt gta
    EXPECT_TRUE(m.indepTables.empty());
}

TEST(MotifProbabilities, TinyPriorsCostMinusOneHundred)
{
    struct Case {
        double prior;
        bool minus100;
    } cases[] = {{0.0, true}, {1e-9, true}, {9.9e-9, true}, {1e-8, false}, {0.5, false}};
    for (const Case& c : cases) {
        // 'a' at position 0 of every site, 'c' or 'g' at position 1.
        std::vector<std::string> sites = {"ac", "ag", "ac", "ag"};
        motif_mcmc m = blankModel(4, 2, 1, c.prior, {0, 1}, {});
        m.cal_prob(sites);
        for (double u : m.unseenLogProb) {
            if (c.minus100) EXPECT_EQ(u, -100.0) << c.prior;
            else EXPECT_NE(u, -100.0) << c.prior;
        }
        if (c.prior == 0.0) {
            EXPECT_EQ(m.letterTables[0].at('a'), 0.0);  // ln(4 / 4)
            EXPECT_EQ(m.stringTables[0].at("ac"), std::log(0.5));
        }
    }
}

TEST(MotifProbabilities, GapsAreLettersButNotAlphabet)
{
    std::vector<std::string> sites = {"a-", "-c", "ac", "--"};
    motif_mcmc m = blankModel(4, 2, 1, 0.5, {0, 1}, {});
    m.cal_prob(sites);
    // Alphabet a, c: A = 2, M = 2, D = 6, t0 = 1, t1 = 1/2.
    EXPECT_EQ(m.alphabetSize, 2);
    EXPECT_DOUBLE_EQ(m.letterTables[0].at('-'), std::log(3.0 / 6));
    EXPECT_DOUBLE_EQ(m.stringTables[0].at("--"), std::log(1.5 / 6));
    EXPECT_DOUBLE_EQ(m.stringTables[1].at("-a"), std::log(1.5 / 6));  // wraps: x[1] x[0] of "a-"
    m.calDfSet(sites);
    EXPECT_EQ(m.dfSet, (std::vector<int>{1, 1}));
}

TEST(MotifProbabilities, OrderZeroAndIndependentOnlyTables)
{
    std::vector<std::string> sites = {"acg", "cgt", "gta"};
    {
        motif_mcmc m = blankModel(3, 3, 0, 0.5, {0, 2}, {1});
        m.cal_prob(sites);
        EXPECT_EQ(m.stringTables.size(), 2u);
        for (const auto& t : m.stringTables) EXPECT_TRUE(t.empty());
        EXPECT_EQ(m.unseenLogProb.size(), 1u);
        EXPECT_EQ(m.alphabetSize, 4);
    }
    {
        // Only position 1 is counted: letters c, g, t.
        motif_mcmc m = blankModel(3, 3, 0, 0.5, {}, {1});
        m.cal_prob(sites);
        EXPECT_TRUE(m.letterTables.empty());
        EXPECT_EQ(m.alphabetSize, 3);
        // M = 1.5, D = 4.5, t0 = 0.5: ln(1.5 / 4.5) for each letter.
        EXPECT_DOUBLE_EQ(m.indepTables[0].at('g'), std::log(1.5 / 4.5));
    }
}

TEST(MotifProbabilities, LetterCountsPerPosition)
{
    std::vector<std::string> sites = {"aAcn-x", "cAcn-y", "gAcn-z", "tAcN-w"};
    motif_mcmc m = blankModel(4, 5, 0, 0.5, {}, {0, 1, 2, 3, 4});
    m.calDfSet(sites);
    // Case matters here (the sites are lower-cased before training); position 5 lies outside.
    EXPECT_EQ(m.dfSet, (std::vector<int>{4, 1, 1, 2, 0}));
}

TEST(MotifProbabilities, AlphabetPowerBeyondThirtyTwoBits)
{
    // Four letters and K = 15: A^16 = 2^32 would wrap to 0 in 32-bit arithmetic.
    std::vector<std::string> sites = {"acgtacgtacgtacgt", "cgtacgtacgtacgta", "gtacgtacgtacgtac",
                                      "tacgtacgtacgtacg"};
    std::vector<int> order(16);
    for (int i = 0; i < 16; ++i) order[i] = i;
    motif_mcmc m = blankModel(4, 16, 15, 0.5, order, {});
    m.cal_prob(sites);
    // M = 2, D = 6: t15 = 2 / 2^32, t14 = 2 / 2^30.
    EXPECT_DOUBLE_EQ(m.unseenLogProb[14], std::log((2.0 / 1073741824.0) / 6));
    EXPECT_DOUBLE_EQ(m.unseenLogProb[15], std::log((2.0 / 4294967296.0) / 6));
    EXPECT_TRUE(std::isfinite(m.unseenLogProb[15]));
    // The one string of length 16 seen at index 0 (once): ln((1 + t15) / 6).
    EXPECT_DOUBLE_EQ(m.stringTables[0].at(sites[0]), std::log((1 + 2.0 / 4294967296.0) / 6));
}

TEST(MotifProbabilitiesDeathTest, OnlyGapsHaveNoAlphabet)
{
    std::vector<std::string> sites = {"---", "---", "---"};
    EXPECT_RUN_ERROR(1, "no character other than '-'", {
            motif_mcmc m(sites, 0, 0.05);
        });
}

namespace {

// A count matrix of two positions whose sums differ and where t is never seen:
//   position 0: a 0.5, c 1.5 (sum N = 2);  position 1: g 3 (sum N = 3).
// The alphabet is {a, c, g}, A = 3; with prior 0.05 each position takes M = N * 0.05,
// D = N + M, t0 = M / 3, and a letter seen n times scores ln((n + t0) / D):
//   position 0: D = 2.1, t0 = 0.1 / 3;  position 1: D = 3.15, t0 = 0.05.
// A letter no position holds scores ln(t0 / D) of the largest sum, 3: ln(0.05 / 3.15).
TEST(MotifFromCounts, EachPositionTakesItsOwnSum)
{
    const motif_mcmc m({{0.5, 1.5, 0, 0}, {0, 0, 3, 0}}, 0.05);
    EXPECT_EQ(2, m.motifLen);
    EXPECT_EQ(0, m.maxOrder);
    EXPECT_EQ(3, m.alphabetSize);
    EXPECT_EQ(3, m.numSites);
    EXPECT_EQ((std::vector<int>{0, 1}), m.indepPositions);
    EXPECT_TRUE(m.positionOrder.empty());
    ASSERT_EQ(2u, m.indepTables.size());
    EXPECT_EQ(2u, m.indepTables[0].size());
    EXPECT_NEAR(std::log((0.5 + 0.1 / 3) / 2.1), m.indepTables[0].at('a'), 1e-12);
    EXPECT_NEAR(std::log((1.5 + 0.1 / 3) / 2.1), m.indepTables[0].at('c'), 1e-12);
    EXPECT_EQ(1u, m.indepTables[1].size());
    EXPECT_NEAR(std::log(3.05 / 3.15), m.indepTables[1].at('g'), 1e-12);
    ASSERT_EQ(1u, m.unseenLogProb.size());
    EXPECT_NEAR(std::log(0.05 / 3.15), m.unseenLogProb[0], 1e-12);

    // The window cg: both letters seen; the window ta: neither.
    std::vector<double> scores;
    ASSERT_EQ(1, m.score_mcmLinear(0, scores, "cg", 0));
    EXPECT_NEAR(std::log((1.5 + 0.1 / 3) / 2.1) + std::log(3.05 / 3.15), scores[0], 1e-12);
    ASSERT_EQ(1, m.score_mcmLinear(0, scores, "ta", 0));
    EXPECT_NEAR(2 * std::log(0.05 / 3.15), scores[0], 1e-12);
}

// With whole counts alike in every column, the matrix is the sites it counts: the sites ACAT,
// ACAT, TCCG (no pair of three sites is dependent) train the same tables.
TEST(MotifFromCounts, WholeCountsGiveTheSitesModel)
{
    std::vector<std::string> sites = {"ACAT", "ACAT", "TCCG"};
    testing::internal::CaptureStdout();
    const motif_mcmc fromSites(sites, 0, 0.05);
    testing::internal::GetCapturedStdout();
    const motif_mcmc fromCounts({{2, 0, 0, 1}, {0, 3, 0, 0}, {2, 1, 0, 0}, {0, 0, 1, 2}}, 0.05);
    EXPECT_EQ(fromSites.indepPositions, fromCounts.indepPositions);
    EXPECT_EQ(fromSites.indepTables, fromCounts.indepTables);
    EXPECT_EQ(fromSites.unseenLogProb, fromCounts.unseenLogProb);
    EXPECT_EQ(fromSites.numSites, fromCounts.numSites);
    for (const char* window : {"acat", "tccg", "gggg", "ACNT"}) {
        std::vector<double> a, b;
        fromSites.score_mcmLinear(0, a, window, 0);
        fromCounts.score_mcmLinear(0, b, window, 0);
        EXPECT_EQ(a, b) << window;
    }
}

TEST(MotifFromCounts, RefusesNothingToCount)
{
    EXPECT_RUN_ERROR(1, "without columns", motif_mcmc(std::vector<ColumnCounts>{}, 0.05));
    EXPECT_RUN_ERROR(1, "column 2 of a count matrix", motif_mcmc({{1, 0, 0, 0}, {0, 0, 0, 0}}, 0.05));
}

}  // namespace
