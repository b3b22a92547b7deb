// The motif model's text outputs: the dependence text, the report and the random-order file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "model/motif_mcmc.h"
#include "expect_run_error.h"
#include "model/paired_sites.h"

namespace {

// Takes the sites by value because the constructor lower-cases the motif width of each string in
// place; the caller's vector keeps its own text.
motif_mcmc train(std::vector<std::string> sites, int maxOrder, double prior)
{
    // Capturing must end before another capture starts, as the test framework allows one stdout
    // capturer at a time.
    testing::internal::CaptureStdout();
    motif_mcmc m(sites, maxOrder, prior);
    testing::internal::GetCapturedStdout();
    return m;
}

// A file that can't be opened yields an empty string, so a missing output shows up as a failed
// comparison in the caller.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string tempDir()
{
    // mkdtemp overwrites the six X characters with the chosen name, so this has to be a writable
    // array and not a pointer to a literal. It returns null on failure, and the files then go
    // directly into /tmp.
    char pattern[] = "/tmp/tivra_motif_XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

const std::string kSep = "\n" + std::string(84, '-') + "\n";

}  // namespace

// Training serves only to obtain an object here: each case replaces the p-value matrix by hand
// before paraNum turns an order into text.
TEST(MotifReport, DependenceText)
{
    // Each triple is two positions and their p-value. In the third case the ring is 4, 7, 2 with k
    // = 2: before 7 come 2 then 4, and only 4 is significant, giving 7(4); before 2 come 4 then 7,
    // giving 2(4).
    struct Case {
        std::vector<std::tuple<int, int, double>> pvalues;
        std::vector<int> order;
        int k;
        std::string expected;
    } cases[] = {
        // Only p(7,4) is significant; the entry before 4 in the ring is 2.
        {{{7, 4, 0.01}}, {4, 7, 2}, 1, "\t4\t7(4)\t2"},
        {{{7, 4, 0.01}, {2, 7, 0.05}}, {4, 7, 2}, 1, "\t4\t7(4)\t2"},  // 0.05 is not significant
        // k = 2 looks two entries back, the farthest first: before 4 come 7 then 2.
        {{{4, 7, 0.01}, {4, 2, 0.001}}, {4, 7, 2}, 2, "\t4(7,2)\t7(4)\t2(4)"},
        {{{4, 7, 0.01}}, {4, 7, 2}, 0, "\t4\t7\t2"},
        {{}, {}, 1, ""},
    };
    motif_mcmc m = train({"acgt"}, 0, 0.05);
    for (const Case& c : cases) {
        // Size 8 covers the highest position number used, 7. A fresh matrix per case, filled with
        // 1.0, keeps p-values of the previous case from leaking in.
        m.dependence.pvalMatrix = matrix<double>(8, 8);
        for (auto& row : m.dependence.pvalMatrix.rows)
            for (double& p : row) p = 1.0;
        // Both halves are written, so the result does not depend on which of the two positions
        // paraNum uses as the row.
        for (auto [a, b, p] : c.pvalues) m.dependence.pvalMatrix[a][b] = m.dependence.pvalMatrix[b][a] = p;
        // The old text proves that paraNum replaces its output; the last case, with an empty
        // order, must leave an empty string.
        std::string out = "old";
        std::vector<int> order = c.order;
        m.paraNum(order, out, c.k, true);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(MotifReport, OrderZeroWidthOne)
{
    // Three sites a, c, a with prior 0: LL = 2 ln(2/3) + ln(1/3) = -1.90954; one letter
    // position with two letters: df 1, AIC = 3.81909 + 2 = 5.81909, BIC = ln 3 + 3.81909 = 4.9177.
    motif_mcmc m = train({"a", "c", "a"}, 0, 0.0);
    std::ostringstream out;
    m.print_Model(out);
    // Order 0 looks at no neighbours, so Linear and Circle have equal values and the tie goes to
    // Linear. With one position the matrix has a column heading and a row label but no p-value.
    // The whole text is compared, so the tabs before line ends count too.
    const std::string expected =
        kSep +
        "1) About Training data\n"
        "\tThe number of motifs in the training set: 3\n"
        "\tMotif length: 1\n"
        "\tThe p-values of pairwise Chi-square tests of motif positions: \n"
        "\t\t0\n"
        "\t0\n" +
        kSep +
        "2) The optimized position order for Markov models of different orders\n"
        "\tThe arrangement of independent positions:\t0\t\n"
        "\tThe arrangement of dependent positions:\n" +
        kSep +
        "3) Model Selection\n"
        "\tAIC selection\n"
        "\t\tMarkov order: 0\n"
        "\t\tMarkov structure: Linear\n"
        "\n\tBIC selection\n"
        "\t\tMarkov order: 0\n"
        "\t\tMarkov structure: Linear\n"
        "\n\tLog likelihood of models\n"
        "\t\tlinear:\t-1.90954\t\n"
        "\t\tcircle:\t-1.90954\t\n"
        "\n\tAkaike information criterion (AIC)\n"
        "\t\tlinear:\t5.81909\t\n"
        "\t\tcircle:\t5.81909\t\n"
        "\n\tBayesian information criterion (BIC)\n"
        "\t\tlinear:\t4.9177\t\n"
        "\t\tcircle:\t4.9177\t\n" +
        kSep + "\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(MotifReport, SingleSiteHasNoMatrix)
{
    motif_mcmc m = train({"ac"}, 0, 0.05);
    std::ostringstream out;
    m.print_Model(out);
    // Ten characters of the separator, a newline and nine dashes, are enough to show that it
    // follows the empty matrix at once, with no column heading.
    EXPECT_NE(out.str().find("motif positions: \n\t\n" + kSep.substr(0, 10)), std::string::npos);
}

TEST(MotifReport, CircleChoicesMatrixAndArrangements)
{
    motif_mcmc m = train(pairedSites(), 1, 0.0);
    // The stream's precision comes back and the notation flag is cleared.
    std::ostringstream tuned;
    // Precision 3 and fixed notation differ from the stream defaults, so a report that merely
    // reset the precision to 6 would be noticed.
    tuned.precision(3);
    tuned.setf(std::ios_base::fixed, std::ios_base::floatfield);
    m.print_Model(tuned);
    EXPECT_EQ(tuned.precision(), 3);
    EXPECT_FALSE(tuned.flags() & std::ios_base::floatfield);

    // A new stream with default settings is needed for the text checks, since the likelihoods
    // below are expected with six significant digits.
    std::ostringstream out;
    m.print_Model(out);
    const std::string text = out.str();
    auto has = [&](const std::string& s) { return text.find(s) != std::string::npos; };
    // Only the part below the diagonal is printed: row 0 is just its label and row 1 has one
    // value.
    EXPECT_TRUE(has("positions: \n\t\t0\t1\t2\n\t0\n\t1\t"));
    // p-values of the balanced pairs are exactly 1; the row of position 1 holds a tiny p-value.
    EXPECT_TRUE(has("\n\t2\t1.00e+00\t1.00e+00\n"));
    EXPECT_TRUE(has("e-"));
    // In a ring of two positions each one is the other's predecessor, hence 0(1) and 1(0).
    // Position 2 is independent and stays out of the arrangement.
    EXPECT_TRUE(has("\tThe arrangement of independent positions:\t2\t\n"
                    "\tThe arrangement of dependent positions:\n"
                    "\t\t1st\tArrangement:\t0\t1\t\n"
                    "\t\t\tDependence:\t0(1)\t1(0)\n" + kSep));
    EXPECT_TRUE(has("\t\tMarkov order: 1\n\t\tMarkov structure: Circle\n\n\tBIC selection\n"));
    // The totals over the 32 sites are -160 ln 2 for order 0, -96 ln 2 for Linear order 1 and -32
    // ln 2 for Circle order 1.
    EXPECT_TRUE(has("\t\tMarkov structure: Circle\n\n\n\tLog likelihood of models\n"
                    "\t\tlinear:\t-110.904\t-66.5421\t\n"
                    "\t\tcircle:\t-110.904\t-22.1807\t\n"));
}

TEST(MotifRandomOrders, OneOrderLayout)
{
    const std::vector<std::string> sites = pairedSites();
    motif_mcmc m = train(sites, 1, 0.0);
    const std::string path = tempDir() + "/rand.txt";
    std::vector<std::string> copy = sites;
    // The single permutation is random, but 0 1 and 1 0 have equal likelihoods, so the L and C
    // values can be fixed in advance.
    m.ScoreRandOrder(copy, 1, path);
    EXPECT_EQ(readFile(path),
              "L\t-66.5421\n"
              "C\t-22.1807\n"
              "The best position range different order Markov models from 1 random permutation\n"
              "1st (Linear)\t-66.5421\n"
              "\t0\t1\n"
              "1st (Circle)\t-22.1807\n"
              "\t0\t1\n"
              "\n");
}

TEST(MotifRandomOrders, SeveralOrdersLeaveTheModelAsItWas)
{
    std::vector<std::string> sites = pairedSites();
    motif_mcmc m = train(sites, 1, 0.0);
    // The snapshot covers the tables, and the score taken below covers what scoring derives from
    // them; both must come before ScoreRandOrder.
    const motif_mcmc before = m;
    std::vector<double> expected, v;
    m.score_mcmLinear(1, expected, "gga", 0);
    const std::string path = tempDir() + "/rand.txt";
    m.ScoreRandOrder(sites, 4, path);
    // With two positions a swap gives 0 1 or 1 0, which score the same: every line repeats.
    const std::string text = readFile(path);
    std::string expectedHead;
    // Each permutation writes one L line and one C line, so four of them give eight lines ahead of
    // the summary.
    for (int i = 0; i < 4; ++i) expectedHead += "L\t-66.5421\nC\t-22.1807\n";
    EXPECT_EQ(text.substr(0, expectedHead.size()), expectedHead);
    EXPECT_NE(text.find("from 4 random permutation\n1st (Linear)\t-66.5421\n\t0\t1\n"), std::string::npos);
    EXPECT_EQ(m.positionOrder, before.positionOrder);
    EXPECT_EQ(m.letterTables, before.letterTables);
    EXPECT_EQ(m.stringTables, before.stringTables);
    EXPECT_EQ(m.indepTables, before.indepTables);
    EXPECT_EQ(m.unseenLogProb, before.unseenLogProb);
    // Equal tables alone would not reveal scoring data left over from the last permutation, so the
    // same window is scored again and must match exactly.
    m.score_mcmLinear(1, v, "gga", 0);
    EXPECT_EQ(v, expected);
}

TEST(MotifRandomOrders, OrderZeroWritesOnlyTheLetters)
{
    std::vector<std::string> sites = {"a", "c", "a"};
    motif_mcmc m = train(sites, 0, 0.0);
    const std::string path = tempDir() + "/rand.txt";
    m.ScoreRandOrder(sites, 2, path);
    // Likelihoods are listed from order 1 upwards, so at order 0 the L and C lines hold the letter
    // alone and the summary has no entry for any order.
    EXPECT_EQ(readFile(path),
              "L\nC\nL\nC\nThe best position range different order Markov models from 2 random "
              "permutation\n\n");
}

TEST(MotifRandomOrdersDeathTest, UnwritableFile)
{
    std::vector<std::string> sites = {"a", "c", "a"};
    motif_mcmc m = train(sites, 0, 0.0);
    // Opening a file for writing does not create its parent directory, so this path fails and the
    // message must name it in full.
    EXPECT_RUN_ERROR(1, "can't open file:/nonexistent_dir_tivra/rand.txt", m.ScoreRandOrder(sites, 1, "/nonexistent_dir_tivra/rand.txt"));
}
