#include <algorithm>
// Pearson's test of two letter columns and the p-value matrix of a site set.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dependence/contingency.h"

namespace {

std::vector<char> column(const std::string& s) { return std::vector<char>(s.begin(), s.end()); }

// Upper tail of the chi-square distribution: 1 df -> erfc(sqrt(x/2)), 2 df -> exp(-x/2).
double upper1(double x) { return std::erfc(std::sqrt(x / 2)); }
double upper2(double x) { return std::exp(-x / 2); }

struct ColumnCase {
    const char* name;
    std::string a, b;
    int df;
    double x;
    double p;
};

TEST(ChiSquareColumns, TableOfCases) {
    const ColumnCase cases[] = {
        // (a,g)=2, (c,t)=2, every E = 2*2/4 = 1, four cells (O-E)^2/E = 1 -> x = 4.
        {"perfect 2x2", "AACC", "GGTT", 1, 4.0, upper1(4.0)},
        // Case is folded: the same table as AACC against AACC.
        {"case folding", "AACC", "aacc", 1, 4.0, upper1(4.0)},
        // '-' and 'n' are letters of their own; N folds to n: (a,n)=2, (-,c)=2 -> x = 4.
        {"other letters", "Aa--", "nNcc", 1, 4.0, upper1(4.0)},
        // One row letter: df = 0 * 3 = 0, no statistic.
        {"single letter", "AAAA", "ACGT", 0, 0.0, 1.0},
        // The blank pair is skipped: (a,g), (c,t), n = 2, every E = 1*1/2 = 0.5,
        // each cell 0.25/0.5 = 0.5 -> x = 2.
        {"blank skipped", "a c", "ggt", 1, 2.0, upper1(2.0)},
        // Nothing counted: no letters, df = (-1)*(-1) = 1, x stays 0.
        {"all blank", "a b", " x ", 1, 0.0, 1.0},
        // Rows a:2 c:1 g:1, columns a:2 t:2, n = 4. E(a,.) = 1, E(c,.) = E(g,.) = 0.5.
        // (a,a) 0 -> 1, (a,t) 2 -> 1, (c,a) 1 -> 0.5, (c,t) 0 -> 0.5, g likewise -> x = 4, df = 2.
        {"3x2", "aacg", "ttaa", 2, 4.0, upper2(4.0)},
        // Rows a:2 c:4, columns g:2 t:4, n = 6; E = 4/6, 8/6, 8/6, 16/6 against O = 1, 1, 1, 3:
        // (1/3)^2 / E = 1/6 + 1/12 + 1/12 + 1/24 = 9/24.
        {"uneven", "aacccc", "gtgttt", 1, 0.375, upper1(0.375)},
    };
    contingency c;
    for (const ColumnCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<char> a = column(k.a), b = column(k.b);
        int df = -7;
        double x = -7;
        const double p = c.chiSquare(a, b, df, x);
        EXPECT_EQ(df, k.df);
        EXPECT_NEAR(x, k.x, 1e-12);
        EXPECT_NEAR(p, k.p, 1e-12);
    }
}

// 100,000 pairs split evenly over (a,a) and (c,c): every marginal total is 50,000, so each
// product of totals (2.5e9) exceeds a 32-bit int. E = 2.5e9 / 1e5 = 25,000 for all four cells;
// x = 2 * (25,000^2 / 25,000) + 2 * (25,000^2 / 25,000) = 100,000 with df = 1.
TEST(ChiSquareColumns, LargeSetsDoNotOverflowExpectedCounts) {
    contingency c;
    std::vector<char> a(100000, 'a'), b(100000, 'a');
    std::fill(a.begin() + 50000, a.end(), 'c');
    std::fill(b.begin() + 50000, b.end(), 'c');
    int df = -1;
    double x = -1;
    const double p = c.chiSquare(a, b, df, x);
    EXPECT_EQ(df, 1);
    EXPECT_EQ(x, 100000.0);
    EXPECT_EQ(p, 0.0);
}

TEST(ChiSquareColumns, UnequalLengthsGiveANoteForTheCaller) {
    contingency c;
    std::vector<char> a = column("acgt"), b = column("acg");
    int df = 5;
    double x = 5;
    std::ostringstream notes;
    testing::internal::CaptureStdout();
    const double p = c.chiSquare(a, b, df, x, &notes);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(notes.str(), "error: two vector length is not equal\n");
    EXPECT_EQ(p, 1.0);
    EXPECT_EQ(df, 0);
    EXPECT_EQ(x, 0.0);
}

TEST(ChiSquareSites, FillsSymmetricMatrix) {
    // Column 0 = a,a,c,c and column 1 = g,g,t,t form the perfect 2x2 table (x = 4);
    // column 2 = a,c,a,c against either gives four cells of O = E = 1 (x = 0, p = 1).
    std::vector<std::string> sites = {"aga", "AGC", "cta", "ctc"};
    contingency c;
    ASSERT_TRUE(c.chiSquare(sites));
    EXPECT_TRUE(c.pvalReady);
    ASSERT_EQ(c.pvalMatrix.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(c.pvalMatrix[i].size(), 3u);
        EXPECT_EQ(c.pvalMatrix[i][i], 0.0);
    }
    EXPECT_NEAR(c.pvalMatrix[0][1], 0.0455002638963584, 1e-13);
    EXPECT_EQ(c.pvalMatrix[1][0], c.pvalMatrix[0][1]);
    EXPECT_EQ(c.pvalMatrix[0][2], 1.0);
    EXPECT_EQ(c.pvalMatrix[2][1], 1.0);
}

TEST(ChiSquareSites, TooFewSitesChangeNothing) {
    contingency c;
    c.pvalMatrix = matrix<double>(2, 2);
    c.pvalMatrix[0][1] = 0.25;
    std::vector<std::string> one = {"acgt"};
    EXPECT_FALSE(c.chiSquare(one));
    EXPECT_FALSE(c.pvalReady);
    ASSERT_EQ(c.pvalMatrix.size(), 2u);
    EXPECT_EQ(c.pvalMatrix[0][1], 0.25);

    std::vector<std::string> none;
    EXPECT_FALSE(c.chiSquare(none));
    EXPECT_FALSE(c.pvalReady);

    // Once set, pvalReady survives a later failure.
    std::vector<std::string> two = {"ac", "gt"};
    ASSERT_TRUE(c.chiSquare(two));
    EXPECT_FALSE(c.chiSquare(one));
    EXPECT_TRUE(c.pvalReady);
}

TEST(ChiSquareSites, RejectsSitesShorterThanTheFirst) {
    contingency c;
    std::vector<std::string> ragged = {"acg", "ac", "acg"};
    EXPECT_FALSE(c.chiSquare(ragged));
    std::vector<std::string> empty = {"", ""};
    EXPECT_FALSE(c.chiSquare(empty));
    EXPECT_FALSE(c.pvalReady);
    EXPECT_EQ(c.pvalMatrix.size(), 0u);
}

TEST(ChiSquareSites, ResizesToTheFirstSiteLength) {
    contingency c;
    std::vector<std::string> wide = {"aaca", "ccgt", "agtt"};
    ASSERT_TRUE(c.chiSquare(wide));
    ASSERT_EQ(c.pvalMatrix.size(), 4u);

    // Length-1 sites: no pair, a 1 x 1 matrix holding 0. Longer later sites are cut to the first.
    std::vector<std::string> narrow = {"a", "cgt", "g"};
    ASSERT_TRUE(c.chiSquare(narrow));
    ASSERT_EQ(c.pvalMatrix.size(), 1u);
    ASSERT_EQ(c.pvalMatrix[0].size(), 1u);
    EXPECT_EQ(c.pvalMatrix[0][0], 0.0);

    std::vector<std::string> two = {"ag", "ct", "ag", "ct"};
    ASSERT_TRUE(c.chiSquare(two));
    ASSERT_EQ(c.pvalMatrix.size(), 2u);
    ASSERT_EQ(c.pvalMatrix[1].size(), 2u);
    EXPECT_EQ(c.pvalMatrix[1][1], 0.0);
    EXPECT_NEAR(c.pvalMatrix[0][1], 0.0455002638963584, 1e-13);
}

// The matrix must hold, bit for bit, the p-value the two-column test gives for each pair of
// columns: same letters, same blanks, same summation order (letters beyond ASCII included).
TEST(ChiSquareSites, MatchesTheTwoColumnTestExactly) {
    const std::string alphabet = std::string("aAcCgGtT n-N") + '\xe9' + '\x80' + "z";
    std::mt19937 rng(12345);
    for (int round = 0; round < 4; ++round) {
        const int width = 7, count = 60 + 150 * round;
        std::vector<std::string> sites(count, std::string(width, 'a'));
        for (std::string& s : sites) {
            // Columns 0 and 1 share a letter most of the time, so some pairs are dependent.
            for (int i = 0; i < width; ++i) {
                const std::size_t span = i < 3 ? 4 : alphabet.size();
                s[i] = alphabet[rng() % span];
            }
            if (rng() % 4 != 0) s[1] = s[0];
        }
        contingency c;
        ASSERT_TRUE(c.chiSquare(sites));
        bool sawDependent = false;
        for (int i = 0; i < width; ++i) {
            for (int j = i + 1; j < width; ++j) {
                std::vector<char> a, b;
                for (const std::string& s : sites) {
                    a.push_back(s[i]);
                    b.push_back(s[j]);
                }
                int df = 0;
                double x = 0;
                const double p = c.chiSquare(a, b, df, x);
                EXPECT_EQ(c.pvalMatrix[i][j], p) << "pair " << i << "," << j;
                EXPECT_EQ(c.pvalMatrix[j][i], p);
                sawDependent = sawDependent || p < 0.05;
            }
        }
        EXPECT_TRUE(sawDependent);
    }
}

}  // namespace
