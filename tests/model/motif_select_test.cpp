// Model selection: parameter counts, AIC and BIC with their tie rules, and set2Best.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/motif_mcmc.h"

namespace {

motif_mcmc blankModel(int motifLen)
{
    std::vector<std::string> one(1, std::string(motifLen, 'a'));
    testing::internal::CaptureStdout();
    motif_mcmc m(one, 0, 0.05);
    testing::internal::GetCapturedStdout();
    return m;
}

}  // namespace

TEST(MotifSelection, ParameterCounts)
{
    // L = 3, all positions dependent, four letters at each, K = 1, N = 1 (ln N = 0) and all
    // log-likelihoods 0, so AIC = 2 df and BIC = 0.
    motif_mcmc m = blankModel(3);
    m.numSites = 1;
    m.positionOrder = {0, 1, 2};
    m.indepPositions = {};
    m.dfSet = {4, 4, 4};
    m.linearLL = {0.0, 0.0};
    m.circleLL = {0.0, 0.0};
    m.selectModel();
    // df(0) = 3 + 3 + 3 = 9; dfL(1) = 3 + 15 + 15 = 33; dfC(1) = 15 * 3 = 45.
    EXPECT_EQ(m.aicLinear, (std::vector<double>{18.0, 66.0}));
    EXPECT_EQ(m.aicCircle, (std::vector<double>{18.0, 90.0}));
    EXPECT_EQ(m.bicLinear, (std::vector<double>{0.0, 0.0}));

    // An independent position with a single letter adds 0; one with two letters adds 1.
    // Order 2 on the chain of three: dfL(2) = 3 + 15 + 63 = 81, dfC(2) = 63 * 3 = 189.
    m.indepPositions = {3, 4};
    m.dfSet = {4, 4, 4, 1, 2};
    m.linearLL = {0.0, 0.0, 0.0};
    m.circleLL = {0.0, 0.0, 0.0};
    m.selectModel();
    EXPECT_EQ(m.aicLinear, (std::vector<double>{20.0, 68.0, 164.0}));
    EXPECT_EQ(m.aicCircle, (std::vector<double>{20.0, 92.0, 380.0}));
}

TEST(MotifSelection, CriteriaFromLikelihoods)
{
    // One independent position with two letters (df 1 at every order), N = 8.
    motif_mcmc m = blankModel(1);
    m.numSites = 8;
    m.positionOrder = {};
    m.indepPositions = {0};
    m.dfSet = {2};
    m.linearLL = {-4.0};
    m.circleLL = {-4.0};
    m.selectModel();
    // AIC = 8 + 2 = 10; BIC = ln 8 + 8.
    EXPECT_EQ(m.aicLinear[0], 10.0);
    EXPECT_DOUBLE_EQ(m.bicLinear[0], std::log(8.0) + 8.0);
    EXPECT_EQ(m.aicOrder, 0);
    EXPECT_TRUE(m.aicIsLinear);
}

TEST(MotifSelection, ChoiceAndTies)
{
    // No parameters at all (no positions): both criteria are -2 LL, so the choices are equal.
    struct Case {
        const char* name;
        std::vector<double> linear, circle;
        int order;
        bool isLinear;
    } cases[] = {
        // AIC linear [10, 8, 8]: order 1, the lowest of the equal minima.
        {"equal linear minima", {-5, -4, -4}, {-5, -5, -5}, 1, true},
        // Linear minimum 8 at order 1, Circle minimum 8 at order 0: the tie goes to Linear.
        {"tie between structures", {-5, -4, -4.5}, {-4, -5, -5}, 1, true},
        // Linear [6, 8], Circle [8, 6]: equal minima, Linear order 0.
        {"tie across orders", {-3, -4}, {-4, -3}, 0, true},
        // Linear [6, 8], Circle [7, 5].
        {"circle strictly better", {-3, -4}, {-3.5, -2.5}, 1, false},
        {"order zero only", {-7}, {-7}, 0, true},
    };
    for (const Case& c : cases) {
        motif_mcmc m = blankModel(1);
        m.numSites = 5;
        m.positionOrder = {};
        m.indepPositions = {};
        m.dfSet = {};
        m.linearLL = c.linear;
        m.circleLL = c.circle;
        m.selectModel();
        EXPECT_EQ(m.aicOrder, c.order) << c.name;
        EXPECT_EQ(m.aicIsLinear, c.isLinear) << c.name;
        EXPECT_EQ(m.bicOrder, c.order) << c.name;
        EXPECT_EQ(m.bicIsLinear, c.isLinear) << c.name;
        EXPECT_EQ(m.aicLinear.size(), c.linear.size());
    }
}

namespace {

// A model with K = 2 whose three orders hold distinguishable position orders and tables.
motif_mcmc set2BestModel()
{
    motif_mcmc m = blankModel(3);
    m.maxOrder = 2;
    m.loadedOrder = 2;
    m.depCount = 3;
    m.indepPositions = {};
    m.indepTables = {};
    m.unseenLogProb = {-10.0, -20.0, -30.0};
    auto model = [](std::vector<int> order, double letter) {
        motif_mcmc::PModel p;
        p.positionOrder = order;
        p.letterTables.assign(3, {{'a', letter}});
        p.stringTables.assign(3, {});
        return p;
    };
    m.models = {model({0, 1, 2}, -1.0), model({1, 0, 2}, -2.0), model({2, 1, 0}, -4.0)};
    m.positionOrder = m.models[2].positionOrder;
    m.letterTables = m.models[2].letterTables;
    m.stringTables = m.models[2].stringTables;
    m.linearLL = {-50.0, -40.0, -30.0};
    m.circleLL = {-51.0, -41.0, -31.0};
    m.recompile();
    return m;
}

}  // namespace

TEST(MotifSelection, Set2BestAdoptsOnlyClearWinners)
{
    struct Case {
        const char* name;
        std::vector<std::vector<double>> crossL, crossC;
        std::vector<int> order1, order2;  // expected position orders of models[1], models[2]
        std::vector<double> linearLL;
        int result;
    } cases[] = {
        {"nothing beats by more than 0.1",
         {{0, -40.0, -30.0}, {0, -39.9, -29.9}}, {{0, -41.0, -31.0}, {0, -40.9, -30.9}},
         {1, 0, 2}, {2, 1, 0}, {-50, -40, -30}, 0},
        {"order 1 adopts the order of models[2]",
         {{0, -40.0, -31.5}, {0, -39.0, -31.0}}, {{0, -41.0, -31.0}, {0, -40.0, -32.0}},
         {2, 1, 0}, {2, 1, 0}, {-50, -39, -30}, 1},
        {"Linear alone is not enough",
         {{0, -40.0, -31.5}, {0, -39.0, -31.0}}, {{0, -41.0, -31.0}, {0, -41.0, -32.0}},
         {1, 0, 2}, {2, 1, 0}, {-50, -40, -30}, 0},
        {"order 2 adopts the order of models[1]",
         {{0, -40.0, -29.0}, {0, -41.0, -30.0}}, {{0, -41.0, -30.0}, {0, -42.0, -31.0}},
         {1, 0, 2}, {1, 0, 2}, {-50, -40, -29}, 1},
    };
    for (const Case& c : cases) {
        motif_mcmc m = set2BestModel();
        m.crossLinearLL = c.crossL;
        m.crossCircleLL = c.crossC;
        EXPECT_EQ(m.set2Best(), c.result) << c.name;
        EXPECT_EQ(m.models[1].positionOrder, c.order1) << c.name;
        EXPECT_EQ(m.models[2].positionOrder, c.order2) << c.name;
        EXPECT_EQ(m.linearLL, c.linearLL) << c.name;
        // The working set always equals models[loadedOrder] afterwards, and scoring reads it.
        EXPECT_EQ(m.positionOrder, m.models[2].positionOrder) << c.name;
        EXPECT_EQ(m.letterTables, m.models[2].letterTables) << c.name;
        std::vector<double> v;
        ASSERT_EQ(m.score_mcmLinear(2, v, "aaa", 0), 3);
        // Order 0 = three letters 'a' from the working set's letter tables.
        EXPECT_EQ(v[0], 3 * m.models[2].letterTables[0].at('a')) << c.name;
        ASSERT_EQ(m.score_mcmLinear(1, v, "aaa", 0), 2);
        EXPECT_EQ(v[0], 3 * m.models[1].letterTables[0].at('a')) << c.name;
    }
}

TEST(MotifSelection, Set2BestNeedsOrdersAndCrossValues)
{
    motif_mcmc m = set2BestModel();
    EXPECT_EQ(m.set2Best(), 0);  // cross matrices left empty
    EXPECT_EQ(m.models[1].positionOrder, (std::vector<int>{1, 0, 2}));
    motif_mcmc zero = blankModel(2);
    zero.crossLinearLL = {{0.0, 100.0}};
    zero.crossCircleLL = {{0.0, 100.0}};
    EXPECT_EQ(zero.set2Best(), 0);
}
