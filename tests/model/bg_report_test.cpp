// Model selection by AIC/BIC and the text report of the background model.
#include "model/motif_bg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// selectModel runs here on fields filled by hand, without any training, so the expected numbers
// depend on nothing but these counts and the parameter formulas.
TEST(BgSelect, ParameterCountsUseOneAlphabetSize) {
    // L 3, S 2, A 4, K 1: base = (3-2)(4-1) = 3; q(0) = 3, q(1) = 15;
    // pL(0) = pC(0) = 3 + 2*3 = 9; pL(1) = 3 + 1*15 = 18; pC(1) = 3 + 2*15 = 33.
    // With all log-likelihoods 0: AIC = 2p, BIC = ln(2) p for N = 2.
    motif_bg bg;
    bg.motifLen = 3;
    bg.depCount = 2;
    bg.alphabetSize = 4;
    bg.maxOrder = 1;
    bg.numWindows = 2;
    // One entry per order, 0 to maxOrder. Zeros remove the fit term, so each criterion shows its
    // penalty alone.
    bg.linearLL = {0.0, 0.0};
    bg.circleLL = {0.0, 0.0};
    bg.selectModel();
    // AIC is twice the parameter count: 2*9 and 2*18 here, 2*9 and 2*33 for Circle. The structures
    // part at order 1 because Linear counts one set of 15 string parameters and Circle, which
    // wraps round, counts one for each of the 2 dependent positions.
    EXPECT_EQ(bg.aicLinear, (std::vector<double>{18, 36}));
    EXPECT_EQ(bg.aicCircle, (std::vector<double>{18, 66}));
    // The size must hold before the entries are indexed, hence an ASSERT.
    ASSERT_EQ(bg.bicLinear.size(), 2u);
    EXPECT_DOUBLE_EQ(bg.bicLinear[0], 9 * std::log(2.0));
    EXPECT_DOUBLE_EQ(bg.bicLinear[1], 18 * std::log(2.0));
    EXPECT_DOUBLE_EQ(bg.bicCircle[0], 9 * std::log(2.0));
    EXPECT_DOUBLE_EQ(bg.bicCircle[1], 33 * std::log(2.0));
    // Equal minima at order 0 in both structures: Linear.
    EXPECT_EQ(bg.aicOrder, 0);
    EXPECT_TRUE(bg.aicIsLinear);
    EXPECT_EQ(bg.bicOrder, 0);
    EXPECT_TRUE(bg.bicIsLinear);
}

TEST(BgSelect, Choice) {
    // A = 1 makes every parameter count 0 and N = 1 makes ln(N) = 0: AIC = BIC = -2 LL.
    struct Case {
        const char* what;
        std::vector<double> linear, circle;
        int order;
        bool isLinear;
    };
    // Traced as -2 LL. First case: Linear gives 10, 8, 8 and picks order 1, Circle gives 10, 6, 2
    // and wins with 2 at order 2. Second case: Linear reaches 8 at order 1 and Circle 8 at order
    // 0; the tie goes to Linear, although its order is the higher one. Third case: Linear's 2
    // beats Circle's 4.
    const std::vector<Case> cases = {
        {"lowest order among equal values; smaller Circle wins", {-5, -4, -4}, {-5, -3, -1}, 2, false},
        {"equal minima: Linear", {-5, -4}, {-4, -5}, 1, true},
        {"Linear strictly smaller", {-6, -1}, {-5, -2}, 1, true},
        {"single order", {-3}, {-3}, 0, true},
    };
    for (const auto& c : cases) {
        // maxOrder keeps its default although the lists hold one to three orders, so the picks
        // have to follow the list lengths.
        motif_bg bg;
        bg.motifLen = 3;
        bg.depCount = 2;
        bg.alphabetSize = 1;
        bg.numWindows = 1;
        bg.linearLL = c.linear;
        bg.circleLL = c.circle;
        bg.selectModel();
        EXPECT_EQ(bg.aicOrder, c.order) << c.what;
        EXPECT_EQ(bg.aicIsLinear, c.isLinear) << c.what;
        EXPECT_EQ(bg.bicOrder, c.order) << c.what;
        EXPECT_EQ(bg.bicIsLinear, c.isLinear) << c.what;
    }
}

// The leading line end leaves a blank line above the rule, since each section's text already ends
// its own line.
const std::string kSep = "\n" + std::string(84, '-') + "\n";

// The values need not agree with each other, because print_Model reports the stored fields and
// selects nothing itself.
TEST(BgReport, FullText) {
    motif_bg bg;
    bg.numWindows = 7;
    bg.motifLen = 3;
    bg.maxOrder = 1;
    bg.indepPositions = {0};
    // Deliberately not ascending: the report must keep the stored order.
    bg.positionOrder = {2, 1};
    bg.linearLL = {-1.5, -2.25};
    bg.circleLL = {-1.5, -3};
    bg.aicLinear = {1, 2};
    bg.aicCircle = {3, 4.5};
    // Both extremes pin the stream's default six-digit format: 1234567 prints as 1.23457e+06.
    bg.bicLinear = {1e-05, 1234567};
    bg.bicCircle = {0.1, 2e6};
    bg.aicOrder = 1;
    bg.aicIsLinear = false;
    bg.bicOrder = 0;
    bg.bicIsLinear = false;
    std::ostringstream out;
    bg.print_Model(out);
    // With Circle chosen by BIC, two blank lines precede the log likelihoods; with Linear, checked
    // below, there is one.
    const std::string expected = kSep +
                                 "1) About Training data\n"
                                 "\tThe number of motifs in the training set: 7\n"
                                 "\tMotif length: 3\n" +
                                 kSep +
                                 "2) The optimized position order for 1st order Markov model\n"
                                 "\tThe order of independent positions:\t0\t\n"
                                 "\tThe order of dependent positions:\t2\t1\t\n" +
                                 kSep +
                                 "3) Model Selection\n"
                                 "\tAIC selection\n"
                                 "\t\tMarkov order: 1\n"
                                 "\t\tMarkov structure: Circle\n"
                                 "\n\tBIC selection\n"
                                 "\t\tMarkov order: 0\n"
                                 "\t\tMarkov structure: Circle\n\n"
                                 "\n\tLog likelihood of models\n"
                                 "\t\tlinear:\t-1.5\t-2.25\t\n"
                                 "\t\tcircle:\t-1.5\t-3\t\n"
                                 "\n\tAkaike information criterion (AIC)\n"
                                 "\t\tlinear:\t1\t2\t\n"
                                 "\t\tcircle:\t3\t4.5\t\n"
                                 "\n\tBayesian information criterion (BIC)\n"
                                 "\t\tlinear:\t1e-05\t1.23457e+06\t\n"
                                 "\t\tcircle:\t0.1\t2e+06\t\n" +
                                 kSep;
    EXPECT_EQ(out.str(), expected);

    // Linear choices: a single line end after either structure line.
    bg.aicIsLinear = true;
    bg.bicIsLinear = true;
    std::ostringstream linear;
    bg.print_Model(linear);
    EXPECT_NE(linear.str().find("\t\tMarkov order: 1\n\t\tMarkov structure: Linear\n\n\tBIC selection\n"),
              std::string::npos);
    EXPECT_NE(linear.str().find("\t\tMarkov order: 0\n\t\tMarkov structure: Linear\n\n\tLog likelihood"),
              std::string::npos);
}

// The suffix goes by the whole number, not its last digit: 0 has none, 1 and 2 have their own, and
// 21 takes the same one as 11.
TEST(BgReport, HeadingSuffix) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "for 0 order"}, {1, "for 1st order"}, {2, "for 2nd order"},
        {3, "for 3th order"}, {11, "for 11th order"}, {21, "for 21th order"},
    };
    for (const auto& [K, text] : cases) {
        motif_bg bg;
        bg.maxOrder = K;
        std::ostringstream out;
        bg.print_Model(out);
        // The search text runs from the section number to the line end, so a stray character
        // around the suffix fails too.
        EXPECT_NE(out.str().find("2) The optimized position order " + text + " Markov model\n"), std::string::npos)
            << K;
    }
}

}  // namespace
