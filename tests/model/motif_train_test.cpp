// Training of the motif model end to end: lower-casing, the order reset, the search over position
// orders and the resulting model on small sets whose likelihoods are worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/motif_mcmc.h"
#include "expect_run_error.h"
#include "model/paired_sites.h"

namespace {

// A chain 0 - 1 - 2 over {a, c}: position 1 copies position 0 in 3 of 4 cases, position 2
// copies position 1 in 3 of 4 cases, independently. N = 32.
std::vector<std::string> chainSites()
{
    std::vector<std::string> sites;
    const int flip[4] = {0, 0, 0, 1};
    for (char v : {'a', 'c'})
        for (int f1 : flip)
            for (int f2 : flip) {
                const char other1 = v == 'a' ? 'c' : 'a';
                const char p1 = f1 ? other1 : v;
                const char p2 = f2 ? (p1 == 'a' ? 'c' : 'a') : p1;
                sites.push_back(std::string{v, p1, p2});
            }
    return sites;
}

// Trains with a stream for the model's notes; the model itself prints nothing.
motif_mcmc train(std::vector<std::string> sites, int maxOrder, double prior, std::string* notesText = nullptr)
{
    std::ostringstream notes;
    testing::internal::CaptureStdout();
    motif_mcmc m(sites, maxOrder, prior, &notes);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (notesText) *notesText = notes.str();
    return m;
}

void expectInvariants(const motif_mcmc& m)
{
    const int K = m.maxOrder;
    const int S = m.depCount;
    ASSERT_EQ(static_cast<int>(m.positionOrder.size()), S);
    std::vector<int> all = m.positionOrder;
    all.insert(all.end(), m.indepPositions.begin(), m.indepPositions.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(static_cast<int>(all.size()), m.motifLen);
    for (int p = 0; p < m.motifLen; ++p) EXPECT_EQ(all[p], p);
    EXPECT_TRUE(std::is_sorted(m.indepPositions.begin(), m.indepPositions.end()));
    if (S > 0) EXPECT_LE(K, S - 1);
    else EXPECT_EQ(K, 0);
    EXPECT_EQ(m.loadedOrder, K);
    EXPECT_EQ(static_cast<int>(m.letterTables.size()), S);
    EXPECT_EQ(m.indepTables.size(), m.indepPositions.size());
    EXPECT_EQ(static_cast<int>(m.stringTables.size()), K >= 1 ? S : 0);
    ASSERT_EQ(static_cast<int>(m.models.size()), K + 1);
    EXPECT_TRUE(m.models[0].stringTables.empty());
    EXPECT_TRUE(m.models[0].spareList.empty());
    EXPECT_EQ(m.positionOrder, m.models[K].positionOrder);
    EXPECT_EQ(m.letterTables, m.models[K].letterTables);
    EXPECT_EQ(m.stringTables, m.models[K].stringTables);
    for (int k = 1; k <= K; ++k) {
        std::vector<int> a = m.models[k].positionOrder, b = m.positionOrder;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "order " << k << " holds other dependent positions";
        for (const auto& table : m.models[k].stringTables)
            for (const auto& kv : table) {
                EXPECT_GE(kv.first.size(), 2u);
                EXPECT_LE(kv.first.size(), static_cast<std::size_t>(K + 1));
            }
    }
    EXPECT_EQ(static_cast<int>(m.linearLL.size()), K + 1);
    EXPECT_EQ(static_cast<int>(m.circleLL.size()), K + 1);
    EXPECT_EQ(m.linearLL[0], m.circleLL[0]);
    EXPECT_EQ(static_cast<int>(m.unseenLogProb.size()), K + 1);
    EXPECT_EQ(static_cast<int>(m.dfSet.size()), m.motifLen);
}

// Training-set log-likelihoods recomputed with the map-based scoring of the stored models.
void expectLikelihoodsFromMaps(const motif_mcmc& m, const std::vector<std::string>& sites)
{
    for (int k = 1; k <= m.maxOrder; ++k) {
        double sumL = 0.0, sumC = 0.0;
        std::vector<double> v(k + 1);
        for (const std::string& x : sites) {
            ASSERT_TRUE(m.referenceLinear(k, x.data(), v.data()));
            sumL += v[k];
            ASSERT_TRUE(m.referenceCircle(k, x.data(), v.data()));
            sumC += v[k];
        }
        EXPECT_EQ(sumL, m.linearLL[k]) << "order " << k;
        EXPECT_EQ(sumC, m.circleLL[k]) << "order " << k;
    }
}

}  // namespace

TEST(MotifTraining, PairedPositionsPickCircleOrderOne)
{
    const std::vector<std::string> sites = pairedSites();
    std::string out;
    motif_mcmc m = train(sites, 1, 0.0, &out);
    EXPECT_EQ(out, "");
    expectInvariants(m);
    EXPECT_EQ(m.numSites, 32);
    EXPECT_EQ(m.motifLen, 3);
    EXPECT_EQ(m.positionOrder, (std::vector<int>{0, 1}));
    EXPECT_EQ(m.indepPositions, (std::vector<int>{2}));
    // The reversed order 1 0 ties with 0 1 and does not replace it.
    EXPECT_EQ(m.models[1].positionOrder, (std::vector<int>{0, 1}));
    EXPECT_EQ(m.models[0].positionOrder, (std::vector<int>{0, 1}));
    EXPECT_EQ(m.alphabetSize, 4);
    EXPECT_EQ(m.dfSet, (std::vector<int>{4, 4, 2}));

    // With prior 0 every seen letter or pair gets ln(count / 32):
    // order 0 per site ln(1/2) + ln(1/4) + ln(1/4) = -5 ln 2, total -160 ln 2;
    // Linear 1 per site ln(1/2) + ln(1/4) = -3 ln 2, total -96 ln 2;
    // Circle 1 per site ln(1/2) + [ln(1/4) - ln(1/4)] + [ln(1/4) - ln(1/4)] = -ln 2, total -32 ln 2.
    const double ln2 = std::log(2.0);
    EXPECT_NEAR(m.linearLL[0], -160 * ln2, 1e-9);
    EXPECT_NEAR(m.linearLL[1], -96 * ln2, 1e-9);
    EXPECT_NEAR(m.circleLL[1], -32 * ln2, 1e-9);
    expectLikelihoodsFromMaps(m, sites);

    // dfL(0) = 3+3+1 = 7, dfL(1) = 1 + 3 + 15 = 19, dfC(1) = 1 + 15 + 15 = 31.
    // AIC: L0 = 320 ln2 + 14 = 235.8, L1 = 192 ln2 + 38 = 171.1, C1 = 64 ln2 + 62 = 106.4.
    // BIC (ln 32 = 5 ln 2): L0 = 355 ln2 = 246.1, L1 = 287 ln2 = 198.9, C1 = 219 ln2 = 151.8.
    EXPECT_NEAR(m.aicLinear[1], 192 * ln2 + 38, 1e-9);
    EXPECT_NEAR(m.aicCircle[1], 64 * ln2 + 62, 1e-9);
    EXPECT_NEAR(m.bicCircle[1], 219 * ln2, 1e-9);
    EXPECT_EQ(m.aicOrder, 1);
    EXPECT_FALSE(m.aicIsLinear);
    EXPECT_EQ(m.bicOrder, 1);
    EXPECT_FALSE(m.bicIsLinear);
}

TEST(MotifTraining, ChainKeepsTheMiddlePositionInTheMiddle)
{
    const std::vector<std::string> sites = chainSites();
    std::string out;
    motif_mcmc m = train(sites, 1, 0.0, &out);
    EXPECT_EQ(out, "");
    expectInvariants(m);
    // Pairs 0-1 and 1-2 give chi-square 8 (p < 0.05), pair 0-2 gives 2 (p = 0.16): all three
    // positions are dependent.
    ASSERT_EQ(m.depCount, 3);
    // The Linear chain of order 1 scores the two pairs next to each other minus the middle
    // letter; it is the same for an order and its reverse. With position 1 in the middle:
    //   2 [24 ln(3/8) + 8 ln(1/8)] - 32 ln(1/2) = -58.1702,
    // with 0 or 2 in the middle one pair is 0-2 (counts 10,10,6,6):
    //   [24 ln(3/8) + 8 ln(1/8)] + [20 ln(10/32) + 12 ln(6/32)] - 32 ln(1/2) = -61.3455.
    EXPECT_EQ(m.models[1].positionOrder[1], 1);
    EXPECT_NEAR(m.linearLL[1], -58.17015903352197, 1e-9);
    // Circle: all three pairs minus all three letters: -57.1595.
    EXPECT_NEAR(m.circleLL[1], -57.15947287665915, 1e-9);
    EXPECT_NEAR(m.linearLL[0], -96 * std::log(2.0), 1e-9);
    expectLikelihoodsFromMaps(m, sites);
    // df: order 0 = 3, Linear 1 = 1 + 3 + 3 = 7, Circle 1 = 9.
    // AIC L0 139.08, L1 130.34, C1 132.32; BIC L0 143.48, L1 140.60, C1 145.51.
    EXPECT_NEAR(m.aicLinear[1], 130.34031806704394, 1e-9);
    EXPECT_NEAR(m.bicCircle[1], 145.51056887851584, 1e-9);
    EXPECT_EQ(m.aicOrder, 1);
    EXPECT_TRUE(m.aicIsLinear);
    EXPECT_EQ(m.bicOrder, 1);
    EXPECT_TRUE(m.bicIsLinear);
}

TEST(MotifTraining, ChainAtOrderTwoKeepsAllOrdersConsistent)
{
    const std::vector<std::string> sites = chainSites();
    motif_mcmc m = train(sites, 2, 0.05);
    expectInvariants(m);
    EXPECT_EQ(m.maxOrder, 2);
    expectLikelihoodsFromMaps(m, sites);
}

TEST(MotifTraining, OrderResetWarning)
{
    struct Case {
        int requested;
        int expectedK;
        const char* warning;
    } cases[] = {
        {1, 1, ""},  // S = 2 = K + 1: no warning
        {2, 1, "Warning: The maximum Markov order is reset to 1 to fit the data\n"},
        {-2, 1, "Warning: The maximum Markov order is reset to 1 to fit the data\n"},
        {-1, 1, ""},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        motif_mcmc m = train(pairedSites(), c.requested, 0.05, &out);
        EXPECT_EQ(out, c.warning) << "requested " << c.requested;
        EXPECT_EQ(m.maxOrder, c.expectedK) << "requested " << c.requested;
        expectInvariants(m);
    }
}

TEST(MotifTraining, OrderZeroWithDependentPositionsKeepsTheOptimizedOrder)
{
    motif_mcmc m = train(pairedSites(), 0, 0.05);
    EXPECT_EQ(m.models.size(), 1u);
    EXPECT_EQ(m.models[0].positionOrder, (std::vector<int>{0, 1}));
    EXPECT_TRUE(m.stringTables.empty());
}

TEST(MotifTraining, NoDependenceGivesTheOrderZeroModel)
{
    // Every pair of columns is balanced: no p-value below 0.05.
    const std::vector<std::string> sites = {"ac", "ca", "aa", "cc"};
    std::string out;
    motif_mcmc m = train(sites, 0, 0.0, &out);
    EXPECT_EQ(out, "Warning: The maximum Markov order is reset to 0 to fit the data\n");
    expectInvariants(m);
    EXPECT_TRUE(m.positionOrder.empty());
    EXPECT_EQ(m.indepPositions, (std::vector<int>{0, 1}));
    // ln(1/2) at both positions of all four sites: 8 ln(1/2).
    EXPECT_NEAR(m.linearLL[0], 8 * std::log(0.5), 1e-12);
    EXPECT_EQ(m.linearLL, m.circleLL);
    EXPECT_EQ(m.aicOrder, 0);
    EXPECT_TRUE(m.aicIsLinear);
    EXPECT_EQ(m.bicOrder, 0);
    EXPECT_TRUE(m.bicIsLinear);
}

TEST(MotifTraining, SingleSite)
{
    std::string out;
    motif_mcmc m = train({"acgt"}, 2, 0.05, &out);
    EXPECT_EQ(out, "Warning: The maximum Markov order is reset to 0 to fit the data\n");
    expectInvariants(m);
    EXPECT_TRUE(m.dependence.pvalMatrix.size() == 0);
    EXPECT_EQ(m.indepPositions, (std::vector<int>{0, 1, 2, 3}));
}

TEST(MotifTraining, LowerCasesOnlyTheMotifWidthInPlace)
{
    std::vector<std::string> sites = {"AcG", "TTAXy", "a-NQ"};
    testing::internal::CaptureStdout();
    motif_mcmc m(sites, 0, 0.05);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sites, (std::vector<std::string>{"acg", "ttaXy", "a-nQ"}));
    EXPECT_EQ(m.motifLen, 3);
}

TEST(MotifTraining, CopiesStayUsableWhenTheOriginalIsGone)
{
    auto original = std::make_unique<motif_mcmc>(train(chainSites(), 2, 0.05));
    const std::string window = "acc";
    std::vector<std::vector<double>> expected(3);
    for (int k = 0; k <= 2; ++k) ASSERT_EQ(original->score_mcmCircle(k, expected[k], window, 0), k + 1);
    motif_mcmc copy = *original;
    original.reset();
    std::vector<double> v;
    for (int k = 0; k <= 2; ++k) {
        ASSERT_EQ(copy.score_mcmCircle(k, v, window, 0), k + 1);
        EXPECT_EQ(v, expected[k]);
    }
}

TEST(MotifTrainingDeathTest, NoSites)
{
    std::vector<std::string> none;
    EXPECT_RUN_ERROR(1, "Error: No traning data found", motif_mcmc(none, 1, 0.05));
}

TEST(MotifTrainingDeathTest, SiteShorterThanTheFirst)
{
    std::vector<std::string> sites = {"acgt", "acgt", "ac"};
    EXPECT_RUN_ERROR(1, "training site 3 has 2 characters, fewer than the motif length 4", motif_mcmc(sites, 1, 0.05));
}
