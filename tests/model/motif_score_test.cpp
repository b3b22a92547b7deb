// Scoring of windows with hand-set tables: the Linear, Circle and strict formulas for three
// dependent positions, the table choice by order, the fallbacks and the messages.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/window_score.h"
#include "model/motif_mcmc.h"

namespace {

// Motif width 4: positions 2, 0, 3 are chained in this order, position 1 is independent. The
// window "bgac" has the ordered letters a, b, c and g at the independent position. All table
// values are small binary fractions, so every sum below is exact.
motif_mcmc handModel()
{
    std::vector<std::string> one = {"acgt"};
    testing::internal::CaptureStdout();
    motif_mcmc m(one, 0, 0.05);
    testing::internal::GetCapturedStdout();
    m.maxOrder = 2;
    m.loadedOrder = 2;
    m.depCount = 3;
    m.positionOrder = {2, 0, 3};
    m.indepPositions = {1};
    m.indepTables = {{{'g', -0.5}}};
    m.letterTables = {{{'a', -1.0}}, {{'b', -2.0}}, {{'c', -4.0}}};
    m.stringTables = {{{"ab", -3.0}, {"abc", -5.0}},
                      {{"bc", -6.5}, {"bca", -7.0}},
                      {{"ca", -8.0}, {"cab", -9.0}}};
    m.unseenLogProb = {-10.0, -20.0, -30.0};
    motif_mcmc::PModel working{{}, m.positionOrder, m.letterTables, m.stringTables};
    m.models = {motif_mcmc::PModel{{}, m.positionOrder, m.letterTables, {}}, working, working};
    m.recompile();
    return m;
}

const std::string kWindow = "bgac";

}  // namespace

TEST(MotifScoring, ThreePositionFormulas)
{
    const motif_mcmc m = handModel();
    std::vector<double> v;
    // I = -0.5.
    // Linear: order 0 = I + P(0,a) + P(1,b) + P(2,c) = -0.5 - 1 - 2 - 4 = -7.5;
    // order 1 = I + P(0,ab) + P(1,bc) - P(1,b) = -0.5 - 3 - 6.5 + 2 = -8;
    // order 2 = I + P(0,abc) = -0.5 - 5 = -5.5.
    ASSERT_EQ(m.score_mcmLinear(2, v, kWindow, 0), 3);
    EXPECT_EQ(v, (std::vector<double>{-7.5, -8.0, -5.5}));
    // Circle: order 1 = I + (P(0,ab)-P(0,a)) + (P(1,bc)-P(1,b)) + (P(2,ca)-P(2,c))
    //   = -0.5 + (-3+1) + (-6.5+2) + (-8+4) = -11;
    // order 2 = I + (P(0,abc)-P(0,ab)) + (P(1,bca)-P(1,bc)) + (P(2,cab)-P(2,ca))
    //   = -0.5 + (-5+3) + (-7+6.5) + (-9+8) = -4.
    ASSERT_EQ(m.score_mcmCircle(2, v, kWindow, 0), 3);
    EXPECT_EQ(v, (std::vector<double>{-7.5, -11.0, -4.0}));
    // Every table key is present, so the strict form agrees with Circle.
    ASSERT_EQ(m.score_mcm(2, v, kWindow, 0), 3);
    EXPECT_EQ(v, (std::vector<double>{-7.5, -11.0, -4.0}));
    // Lower orders give the prefixes; the window may start inside a longer text.
    ASSERT_EQ(m.score_mcmLinear(1, v, "xx" + kWindow + "yy", 2), 2);
    EXPECT_EQ(v, (std::vector<double>{-7.5, -8.0}));

    // The window score gives the same values through a raw pointer.
    for (int order = 0; order <= 2; ++order) {
        const WindowScore linear(m, nullptr, order, true), circle(m, nullptr, order, false);
        ASSERT_TRUE(linear.scoresWindows());
        EXPECT_EQ(linear.width(), 4);
        double out[3], scratch[3];
        std::vector<double> expected;
        m.score_mcmLinear(order, expected, kWindow, 0);
        linear.score(kWindow.data(), out, scratch);
        EXPECT_EQ(std::vector<double>(out, out + order + 1), expected);
        m.score_mcmCircle(order, expected, kWindow, 0);
        circle.score(kWindow.data(), out, scratch);
        EXPECT_EQ(std::vector<double>(out, out + order + 1), expected);
    }
    EXPECT_FALSE(WindowScore(m, nullptr, 3, true).scoresWindows());
    EXPECT_FALSE(WindowScore(m, nullptr, -1, true).scoresWindows());
}

TEST(MotifScoring, UnseenLettersAndStrings)
{
    const motif_mcmc m = handModel();
    std::vector<double> v;
    // Upper-case A at ordered index 0: P(0,A) = -10 and every string starting or passing
    // through it is unseen. Linear: order 0 = -0.5 - 10 - 2 - 4 = -16.5;
    // order 1 = I + P(0,Ab) + P(1,bc) - P(1,b) = -0.5 - 20 - 6.5 + 2 = -25;
    // order 2 = I + P(0,Abc) = -0.5 - 30 = -30.5.
    ASSERT_EQ(m.score_mcmLinear(2, v, "bgAc", 0), 3);
    EXPECT_EQ(v, (std::vector<double>{-16.5, -25.0, -30.5}));
    // Unseen independent letter 'G': I = -10, so every order drops by 9.5.
    ASSERT_EQ(m.score_mcmCircle(2, v, "bGac", 0), 3);
    EXPECT_EQ(v, (std::vector<double>{-17.0, -20.5, -13.5}));
    // The strict form refuses both windows.
    EXPECT_EQ(m.score_mcm(2, v, "bgAc", 0), 0);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(m.score_mcm(0, v, "bGac", 0), 0);
    EXPECT_TRUE(v.empty());
}

TEST(MotifScoring, StrictScoringStopsAtTheFirstMissingString)
{
    motif_mcmc m = handModel();
    m.stringTables[1].erase("bca");
    m.recompile();
    std::vector<double> v;
    // The length-3 string at ordered index 1 is missing: orders 0 and 1 only.
    ASSERT_EQ(m.score_mcm(2, v, kWindow, 0), 2);
    EXPECT_EQ(v, (std::vector<double>{-7.5, -11.0}));
    // Circle falls back to the unseen value -30 instead:
    // order 2 = -0.5 + (-5+3) + (-30+6.5) + (-9+8) = -27.
    ASSERT_EQ(m.score_mcmCircle(2, v, kWindow, 0), 3);
    EXPECT_EQ(v[2], -27.0);
}

TEST(MotifScoring, NoDependentPositionsGiveTheIndependentPart)
{
    motif_mcmc m = handModel();
    m.positionOrder.clear();
    m.letterTables.clear();
    m.stringTables.clear();
    m.depCount = 0;
    for (auto& model : m.models) model = motif_mcmc::PModel{};
    m.recompile();
    std::vector<double> v;
    ASSERT_EQ(m.score_mcmLinear(2, v, kWindow, 0), 3);
    EXPECT_EQ(v, (std::vector<double>{-0.5, -0.5, -0.5}));
    ASSERT_EQ(m.score_mcmCircle(2, v, kWindow, 0), 3);
    EXPECT_EQ(v, (std::vector<double>{-0.5, -0.5, -0.5}));
}

TEST(MotifScoring, TablesFollowTheRequestedOrder)
{
    motif_mcmc m = handModel();
    // models[1] differs from the working set in P(0,a) (-1.5 instead of -1) and in its copy of
    // models[2] (which scoring never reads: order 2 = loadedOrder reads the working set).
    m.models[1].letterTables[0]['a'] = -1.5;
    m.models[2].letterTables[0]['a'] = -100.0;
    m.recompile();
    std::vector<double> v;
    // Order 1 reads models[1]: order 0 = -0.5 - 1.5 - 2 - 4 = -8; order 1 does not use P(0,a).
    ASSERT_EQ(m.score_mcmLinear(1, v, kWindow, 0), 2);
    EXPECT_EQ(v, (std::vector<double>{-8.0, -8.0}));
    // Circle order 1 from models[1]: -0.5 + (-3+1.5) + (-6.5+2) + (-8+4) = -10.5.
    ASSERT_EQ(m.score_mcmCircle(1, v, kWindow, 0), 2);
    EXPECT_EQ(v, (std::vector<double>{-8.0, -10.5}));
    // Order 0 and order 2 read the working set, whatever was asked before.
    ASSERT_EQ(m.score_mcmLinear(0, v, kWindow, 0), 1);
    EXPECT_EQ(v, (std::vector<double>{-7.5}));
    ASSERT_EQ(m.score_mcmLinear(2, v, kWindow, 0), 3);
    EXPECT_EQ(v, (std::vector<double>{-7.5, -8.0, -5.5}));
}

TEST(MotifScoring, TooHighOrderIsClampedOrRefused)
{
    motif_mcmc m = handModel();
    std::ostringstream notes;
    m.notes = &notes;
    struct Case {
        const char* name;
        int (motif_mcmc::*op)(int, std::vector<double>&, const std::string&, int) const;
        int expectedResult;
        const char* message;
    } cases[] = {
        {"linear", &motif_mcmc::score_mcmLinear, 3,
         "Error: Required order of chain 3 is larger than the maximum order: 2\n"},
        {"circle", &motif_mcmc::score_mcmCircle, 3,
         "Warning: Required order of chain 3 is larger than the maximum order: 2\n"},
        {"strict", &motif_mcmc::score_mcm, 0,
         "Error: Required order of chain:3 larger than  maximum Markov Chain defined: 2\n"},
    };
    for (const Case& c : cases) {
        std::vector<double> v = {1.0};
        notes.str("");
        testing::internal::CaptureStderr();
        const int n = (m.*c.op)(3, v, kWindow, 0);
        // Told to the notes stream, never printed by the model itself.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(notes.str(), c.message) << c.name;
        EXPECT_EQ(n, c.expectedResult) << c.name;
        EXPECT_EQ(static_cast<int>(v.size()), c.expectedResult) << c.name;
    }
}

TEST(MotifScoring, WindowsThatDoNotFit)
{
    const motif_mcmc m = handModel();
    for (auto op : {&motif_mcmc::score_mcmLinear, &motif_mcmc::score_mcmCircle, &motif_mcmc::score_mcm}) {
        std::vector<double> v = {1.0, 2.0};
        testing::internal::CaptureStderr();
        EXPECT_EQ((m.*op)(1, v, "bga", 0), 0);       // one letter short
        EXPECT_EQ((m.*op)(1, v, "xbgac", 2), 0);     // runs past the end
        EXPECT_EQ((m.*op)(1, v, kWindow, -1), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(v.empty());
        EXPECT_EQ((m.*op)(1, v, "xbgac", 1), 2);     // exactly fits
    }
}

TEST(MotifScoring, BestModelDispatch)
{
    motif_mcmc m = handModel();
    m.aicOrder = 2;
    m.aicIsLinear = false;
    m.bicOrder = 1;
    m.bicIsLinear = true;
    std::vector<double> v;
    EXPECT_EQ(m.score_BestModel('B', v, kWindow, 0), 2);
    EXPECT_EQ(v, (std::vector<double>{-7.5, -8.0}));  // BIC: Linear order 1
    for (char criterion : {'A', 'b', 'x'}) {
        EXPECT_EQ(m.score_BestModel(criterion, v, kWindow, 0), 3);
        EXPECT_EQ(v, (std::vector<double>{-7.5, -11.0, -4.0}));  // AIC: Circle order 2
    }
}

TEST(MotifScoring, TablesTooLargeForDenseRowsUseTrees)
{
    motif_mcmc m = handModel();
    // The 128 bytes 128..255 as further letters at ordered index 2 make 132 letters plus the
    // unseen code: 3 x 133^3 strings of length 3 exceed the bound of dense rows, so order 2 (and
    // order 0, which reads the same working set) is scored through prefix trees; models[1] stays
    // dense.
    for (int b = 128; b < 256; ++b) m.letterTables[2][static_cast<char>(b)] = -50.0;
    m.recompile();
    ASSERT_NE(m.chainFor(2), nullptr);
    EXPECT_FALSE(m.chainFor(2)->dense());
    EXPECT_FALSE(m.chainFor(0)->dense());
    EXPECT_TRUE(m.chainFor(1)->dense());
    std::vector<double> v;
    ASSERT_EQ(m.score_mcmLinear(2, v, kWindow, 0), 3);
    EXPECT_EQ(v, (std::vector<double>{-7.5, -8.0, -5.5}));
    ASSERT_EQ(m.score_mcmCircle(2, v, kWindow, 0), 3);
    EXPECT_EQ(v, (std::vector<double>{-7.5, -11.0, -4.0}));
    double out[3], scratch[3];
    WindowScore(m, nullptr, 2, false).score(kWindow.data(), out, scratch);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{-7.5, -11.0, -4.0}));
}
