// Training of the background model: the list path (readMotif + initial + cal_prob) against
// hand-computed tables, the streaming constructor against the list path, and the error paths.
#include "model/motif_bg.h"
#include "model/packed_background.h"
#include "expect_run_error.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class BgTraining : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string dir = scratch.path();

    std::string write(const std::string& content, const std::string& name = "bg.fa") {
        return scratch.write(name, content);
    }
};

// Trains on a list of windows through the list-based entry points.
motif_bg fromWindows(std::vector<std::string> windows, int K, double prior, std::vector<int> indep,
                     std::vector<int> order) {
    motif_bg bg;
    bg.initial(windows, K, prior, indep, order);
    return bg;
}

// Trains through readMotif + initial, as the list-based path reads a file.
motif_bg fromFileByList(const std::string& file, int K, double prior, std::vector<int> indep,
                        std::vector<int> order, std::ostream* notes = nullptr) {
    motif_bg bg;
    std::vector<std::string> windows;
    bg.readMotif(file, indep.size() + order.size(), windows);
    bg.initial(windows, K, prior, indep, order, notes);
    return bg;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
    return true;
}

void expectSameModel(const motif_bg& a, const motif_bg& b) {
    EXPECT_EQ(a.numWindows, b.numWindows);
    EXPECT_EQ(a.motifLen, b.motifLen);
    EXPECT_EQ(a.maxOrder, b.maxOrder);
    EXPECT_EQ(a.alphabetSize, b.alphabetSize);
    EXPECT_EQ(a.depCount, b.depCount);
    EXPECT_EQ(a.indepPositions, b.indepPositions);
    EXPECT_EQ(a.positionOrder, b.positionOrder);
    EXPECT_TRUE(sameBits(a.unseenLogProb, b.unseenLogProb));
    EXPECT_EQ(a.indepTables, b.indepTables);
    EXPECT_EQ(a.letterTables, b.letterTables);
    EXPECT_EQ(a.stringTables, b.stringTables);
    EXPECT_TRUE(sameBits(a.linearLL, b.linearLL));
    EXPECT_TRUE(sameBits(a.circleLL, b.circleLL));
}

TEST(BgTables, TwoWindowsAcAg) {
    // N = 2, prior 0.15: T = 2 + 0.3 = 2.3; A = 3 (a, c, g): pc[0] = 0.3 / 3 = 0.1.
    motif_bg bg = fromWindows({"ac", "ag"}, 0, 0.15, {0}, {1});
    EXPECT_EQ(bg.alphabetSize, 3);
    EXPECT_EQ(bg.numWindows, 2);
    EXPECT_EQ(bg.motifLen, 2);
    EXPECT_EQ(bg.maxOrder, 0);
    ASSERT_EQ(bg.unseenLogProb.size(), 1u);
    EXPECT_NEAR(bg.unseenLogProb[0], std::log(0.1 / 2.3), 1e-12);
    ASSERT_EQ(bg.indepTables.size(), 1u);
    ASSERT_EQ(bg.indepTables[0].size(), 1u);
    EXPECT_NEAR(bg.indepTables[0].at('a'), std::log(2.1 / 2.3), 1e-12);
    ASSERT_EQ(bg.letterTables.size(), 1u);
    ASSERT_EQ(bg.letterTables[0].size(), 2u);
    EXPECT_NEAR(bg.letterTables[0].at('c'), std::log(1.1 / 2.3), 1e-12);
    EXPECT_NEAR(bg.letterTables[0].at('g'), std::log(1.1 / 2.3), 1e-12);
    ASSERT_EQ(bg.stringTables.size(), 1u);
    EXPECT_TRUE(bg.stringTables[0].empty());
    // Each window: a at the independent position plus its letter.
    const double ll = 2 * std::log(2.1 / 2.3) + 2 * std::log(1.1 / 2.3);
    ASSERT_EQ(bg.linearLL.size(), 1u);
    EXPECT_NEAR(bg.linearLL[0], ll, 1e-12);
    EXPECT_NEAR(bg.circleLL[0], ll, 1e-12);
    EXPECT_TRUE(bg.bicLinear.empty());
    EXPECT_FALSE(bg.bicIsLinear);
}

// Windows acg and aca, independent position 1, position order (0, 2), K = 1, prior 0.3:
// N = 2, T = 2.6, N*prior = 0.6, A = 3: pc[0] = 0.2, pc[1] = 0.6 / 9.
// indep: c 2; letters at index 0: a 2; at index 1: g 1, a 1.
// strings at index 0: ag, aa; at index 1 (wrapping): ga, aa; each seen once.
struct OrderOneExpect {
    double p = std::log(2.2 / 2.6);            // count 2
    double q = std::log(1.2 / 2.6);            // count 1, letter
    double r = std::log((1 + 0.6 / 9) / 2.6);  // count 1, string
};

void checkOrderOneTables(const motif_bg& bg) {
    const OrderOneExpect e;
    EXPECT_EQ(bg.alphabetSize, 3);
    EXPECT_EQ(bg.maxOrder, 1);
    ASSERT_EQ(bg.unseenLogProb.size(), 2u);
    EXPECT_NEAR(bg.unseenLogProb[0], std::log(0.2 / 2.6), 1e-12);
    EXPECT_NEAR(bg.unseenLogProb[1], std::log(0.6 / 9 / 2.6), 1e-12);
    EXPECT_NEAR(bg.indepTables[0].at('c'), e.p, 1e-12);
    EXPECT_NEAR(bg.letterTables[0].at('a'), e.p, 1e-12);
    EXPECT_NEAR(bg.letterTables[1].at('g'), e.q, 1e-12);
    EXPECT_NEAR(bg.letterTables[1].at('a'), e.q, 1e-12);
    ASSERT_EQ(bg.stringTables[0].size(), 2u);
    ASSERT_EQ(bg.stringTables[1].size(), 2u);
    EXPECT_NEAR(bg.stringTables[0].at("ag"), e.r, 1e-12);
    EXPECT_NEAR(bg.stringTables[0].at("aa"), e.r, 1e-12);
    EXPECT_NEAR(bg.stringTables[1].at("ga"), e.r, 1e-12);
    EXPECT_NEAR(bg.stringTables[1].at("aa"), e.r, 1e-12);
    // Per window: order 0 = I + P(0,a) + P(1,x) = p + p + q; Linear order 1 = I + P(0, w(0,1))
    // = p + r; Circle order 1 = I + [P(0,..) - P(0,a)] + [P(1,..) - P(1,x)] = p + (r-p) + (r-q).
    ASSERT_EQ(bg.linearLL.size(), 2u);
    EXPECT_NEAR(bg.linearLL[0], 2 * (2 * e.p + e.q), 1e-12);
    EXPECT_NEAR(bg.circleLL[0], 2 * (2 * e.p + e.q), 1e-12);
    EXPECT_NEAR(bg.linearLL[1], 2 * (e.p + e.r), 1e-12);
    EXPECT_NEAR(bg.circleLL[1], 2 * (2 * e.r - e.q), 1e-12);
}

TEST(BgTables, OrderOneByList) {
    checkOrderOneTables(fromWindows({"acg", "aca"}, 1, 0.3, {1}, {0, 2}));
}

TEST_F(BgTraining, OrderOneStreamingFoldsCaseAndMatchesList) {
    // Upper-case letters in the file count as the lower-case ones.
    const std::string file = write(">one\nACG\n>two\naCa\n");
    motif_bg streamed(1, 0.3, {1}, {0, 2}, file);
    checkOrderOneTables(streamed);
    expectSameModel(streamed, fromFileByList(file, 1, 0.3, {1}, {0, 2}));
}

TEST_F(BgTraining, WindowCounts) {
    struct Case {
        const char* what;
        std::string content;
        int windows;
    };
    const std::vector<Case> cases = {
        {"exact length", ">a\nACGTA\n", 1},
        {"three letters longer", ">a\nACGTACGT\n", 4},
        {"a shorter record is skipped", ">a\nACGT\n>b\nACGTAC\n", 2},
        {"records add up, lines are joined", ">a\nACG\nTAC\n>b\nTTTTT\n", 3},
    };
    for (const auto& c : cases) {
        const std::string file = write(c.content);
        motif_bg bg(1, 0.5, {0, 2}, {4, 1, 3}, file);
        EXPECT_EQ(bg.numWindows, c.windows) << c.what;
        EXPECT_EQ(bg.motifLen, 5) << c.what;
        std::vector<std::string> windows;
        EXPECT_EQ(motif_bg().readMotif(file, 5, windows), static_cast<std::size_t>(c.windows)) << c.what;
    }
}

TEST_F(BgTraining, ReadMotifAppendsWindowsAsRead) {
    const std::string file = write(">a\nACgTa\n>b\nAC\n");
    std::vector<std::string> windows = {"keep"};
    EXPECT_EQ(motif_bg().readMotif(file, 3, windows), 4u);
    EXPECT_EQ(windows, (std::vector<std::string>{"keep", "ACg", "CgT", "gTa"}));
}

TEST_F(BgTraining, NAndDashAgainstAlphabetSize) {
    // Positions: independent 0, order (1, 2); prior 1: T = 2N, unseen[0] = ln(N / A / 2N) = ln(1 / 2A).
    struct Case {
        const char* what;
        std::string content;
        int alphabet;
    };
    const std::vector<Case> cases = {
        {"a, c, g, t", ">a\nACGTA\n", 4},
        {"n is a letter", ">a\nACGTN\n", 5},
        {"- is counted but no letter", ">a\nACGT-\n", 4},
    };
    for (const auto& c : cases) {
        motif_bg bg(0, 1.0, {0}, {1, 2}, write(c.content));
        EXPECT_EQ(bg.alphabetSize, c.alphabet) << c.what;
        EXPECT_NEAR(bg.unseenLogProb[0], std::log(1.0 / (2 * c.alphabet)), 1e-12) << c.what;
    }
    // '-' still gets table entries. Windows ac- and c-t: N = 2, T = 4, A = 3, pc = 2/3; '-' is
    // seen once at ordered index 0 (window c-t) and once at 1 (window ac-).
    motif_bg bg(0, 1.0, {0}, {1, 2}, write(">a\nAC-T\n"));
    EXPECT_NEAR(bg.letterTables[0].at('-'), std::log((1 + 2.0 / 3) / 4), 1e-12);
    EXPECT_NEAR(bg.letterTables[1].at('-'), std::log((1 + 2.0 / 3) / 4), 1e-12);
}

TEST(BgTables, TinyPriorGivesFixedUnseen) {
    // prior 1e-9 < 1e-08: every unseen entry is -100; seen strings keep ln((c + pc) / T).
    motif_bg bg = fromWindows({"acg", "acg", "tca"}, 2, 1e-9, {}, {0, 1, 2});
    ASSERT_EQ(bg.unseenLogProb.size(), 3u);
    for (double u : bg.unseenLogProb) EXPECT_EQ(u, -100);
    // A = 4 (a, c, g, t): a at index 0 twice of 3: ln((2 + 3e-9/4) / (3 + 3e-9)).
    EXPECT_NEAR(bg.letterTables[0].at('a'), std::log((2 + 3e-9 / 4) / (3 + 3e-9)), 1e-12);
    EXPECT_NEAR(bg.stringTables[0].at("acg"), std::log((2 + 3e-9 / 64) / (3 + 3e-9)), 1e-12);
}

TEST(BgTables, LargeOrderPseudocountsDoNotOverflow) {
    // 12 dependent positions with 16 letters seen: K = 11 needs 16^12 = 2^48, beyond 32 bits.
    // With prior 1: pc[j] = N / 16^(j+1), T = 2N, so unseen[j] = ln(1 / (2 * 16^(j+1))).
    std::vector<std::string> windows;
    const std::string letters = "abcdefghijklmnop";
    for (int w = 0; w < 16; ++w) {
        std::string x;
        for (int p = 0; p < 12; ++p) x += letters[(w + p) % 16];
        windows.push_back(x);
    }
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    motif_bg bg = fromWindows(windows, 11, 1.0, {}, order);
    ASSERT_EQ(bg.alphabetSize, 16);
    ASSERT_EQ(bg.unseenLogProb.size(), 12u);
    for (int j = 0; j < 12; ++j)
        EXPECT_NEAR(bg.unseenLogProb[j], -std::log(2.0) - (j + 1) * std::log(16.0), 1e-9) << j;
}

TEST_F(BgTraining, OrderResetWarning) {
    struct Case {
        const char* what;
        int requested;
        std::vector<int> indep, order;
        std::string message;
        int K;
    };
    const std::vector<Case> cases = {
        {"S = 2, K = 2", 2, {0}, {1, 2}, "Warning: The maximum Markov order is reset to 1 to fit the data\n", 1},
        {"negative request counts by its size", -5, {0}, {1, 2},
         "Warning: The maximum Markov order is reset to 1 to fit the data\n", 1},
        {"S = 0 warns even at K = 0", 0, {0, 1, 2}, {}, "Warning: The maximum Markov order is reset to 0 to fit the data\n", 0},
        {"K < S: no warning", -1, {0}, {1, 2}, "", 1},
    };
    const std::string file = write(">a\nACGTT\n");
    for (const auto& c : cases) {
        // The model hands the warning to the caller and prints nothing itself.
        std::ostringstream notes, listNotes;
        testing::internal::CaptureStdout();
        motif_bg streamed(c.requested, 0.5, c.indep, c.order, file, &notes);
        motif_bg listed = fromFileByList(file, c.requested, 0.5, c.indep, c.order, &listNotes);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        EXPECT_EQ(notes.str(), c.message) << c.what;
        EXPECT_EQ(streamed.maxOrder, c.K) << c.what;
        EXPECT_EQ(listNotes.str(), c.message) << c.what;
        expectSameModel(streamed, listed);
    }
}

TEST_F(BgTraining, WidthZeroGivesEmptyWindows) {
    // No positions at all: every record of length n gives n + 1 empty windows, nothing is counted.
    const std::string file = write(">a\nACG\n>b\nT\n");
    std::ostringstream notes;
    motif_bg streamed(2, 0.5, {}, {}, file, &notes);
    EXPECT_EQ(notes.str(), "Warning: The maximum Markov order is reset to 0 to fit the data\n");
    EXPECT_EQ(streamed.numWindows, 6);
    EXPECT_EQ(streamed.motifLen, 0);
    EXPECT_EQ(streamed.alphabetSize, 0);
    EXPECT_TRUE(streamed.unseenLogProb.empty());
    EXPECT_EQ(streamed.linearLL, std::vector<double>{0.0});
    testing::internal::CaptureStdout();
    motif_bg listed = fromFileByList(file, 2, 0.5, {}, {});
    testing::internal::GetCapturedStdout();
    expectSameModel(streamed, listed);
    std::vector<double> v;
    EXPECT_EQ(streamed.score_mcmLinear(0, v, "", 0), 1);
    EXPECT_EQ(v, std::vector<double>{0.0});
}

// Random background files: several records (some shorter than the motif), upper and lower case,
// 'n' and '-'. The streaming constructor must give the list path's tables and sums bit for bit.
std::string randomFasta(std::mt19937& rng, const std::string& letters, int records, int maxLen) {
    std::string out;
    std::uniform_int_distribution<int> len(0, maxLen), pick(0, static_cast<int>(letters.size()) - 1);
    for (int r = 0; r < records; ++r) {
        out += ">rec" + std::to_string(r) + "\n";
        const int n = len(rng);
        for (int j = 0; j < n; ++j) {
            out += letters[pick(rng)];
            if (j % 60 == 59) out += '\n';
        }
        out += '\n';
    }
    return out;
}

TEST_F(BgTraining, StreamingMatchesListPath) {
    std::mt19937 rng(20240611);
    const std::vector<int> indep = {1, 4, 7};
    const std::vector<int> order = {5, 0, 8, 2, 6, 3};
    const std::string dna = "acgtACGTacgtnN-";
    // Orders up to 4 have their own fixed-order sums; 5 takes the general form.
    for (int K = 0; K <= 5; ++K) {
        const std::string file = write(randomFasta(rng, dna, 12, 400));
        motif_bg streamed(K, 0.37, indep, order, file);
        expectSameModel(streamed, fromFileByList(file, K, 0.37, indep, order));
        EXPECT_EQ(streamed.maxOrder, K);
    }
}

TEST_F(BgTraining, StreamingMatchesListPathWhenTheAlphabetGrows) {
    // Records bring new letters one after the other; with 40 letters at K = 4 the flat counts
    // would need 40^5 entries per ordered index and move to hash maps on the way.
    std::mt19937 rng(77);
    std::string content = ">first\naaaaaaaaaaaaAAAAAAAAAAAa\n>second\nacacacacCACAGGTGTGTGTGT\n";
    std::string many;
    for (int b = 33; b < 127; ++b)
        if (b != '>' && !(b >= 'A' && b <= 'Z')) many += static_cast<char>(b);
    many.resize(40);
    content += randomFasta(rng, many, 6, 300);
    const std::string file = write(content);
    const std::vector<int> indep = {2};
    const std::vector<int> order = {4, 1, 5, 0, 3, 6};
    // At K = 5 the strings of 41 codes leave dense rows for prefix trees, summed in the general
    // form; at K = 0 the 41 codes are too many for the tables held in vector registers.
    for (int K : {0, 1, 4, 5}) {
        motif_bg streamed(K, 0.2, indep, order, file);
        expectSameModel(streamed, fromFileByList(file, K, 0.2, indep, order));
        if (K == 5) {
            EXPECT_FALSE(streamed.chain().dense());
        }
    }
}

// Long records are counted by several threads, one ordered index each, and summed slice by
// slice: the tables and sums must be the one thread's (and the list path's) bit for bit, at
// every order with fixed-order sums, with a record that is no whole number of slices and a
// short one between.
TEST_F(BgTraining, ThreadsShareTheSumsOfLongRecords) {
    std::mt19937 rng(5150);
    std::string content = ">long\n";
    std::uniform_int_distribution<int> pick(0, 9);
    const std::string letters = "acgtACGTnN";
    for (int j = 0; j < 70001; ++j) content += letters[pick(rng)];
    content += "\n>short\nACGTTGCA\n>second\n";
    for (int j = 0; j < 40000; ++j) content += letters[pick(rng) % 4];
    content += "\n";
    const std::string file = write(content);
    const PackedBackground records(file);
    const std::vector<int> indep = {3, 0};
    const std::vector<int> order = {1, 5, 2, 4};
    for (int K = 0; K <= 3; ++K) {
        const motif_bg one(K, 0.4, indep, order, records, nullptr, PriorKind::Even, 1);
        for (unsigned threads : {2u, 3u}) {
            const motif_bg shared(K, 0.4, indep, order, records, nullptr, PriorKind::Even, threads);
            expectSameModel(shared, one);
        }
        if (K == 0 || K == 3) expectSameModel(one, fromFileByList(file, K, 0.4, indep, order));
    }
}

// ------------------------------------------------------------------------------------------
// Fatal paths

using BgTrainingDeath = BgTraining;

TEST_F(BgTrainingDeath, NoWindowFound) {
    const std::string shortOnly = write(">a\nACG\n>b\nAC\n", "short.fa");
    const std::string empty = write("", "empty.fa");
    for (const auto& file : {shortOnly, empty}) {
        EXPECT_RUN_ERROR(1, "^Error: No background sequnces found!\n$", motif_bg(1, 0.5, {0}, {1, 2, 3}, file));
        EXPECT_RUN_ERROR(1, "^Error: No background sequnces found!\n$", fromFileByList(file, 1, 0.5, {0}, {1, 2, 3}));
    }
}

TEST_F(BgTrainingDeath, UnreadableFileEndsWithStatusOne) {
    const std::string missing = dir + "/missing.fa";
    EXPECT_RUN_ERROR(1, "the file: " + missing + " can not be opened", motif_bg(1, 0.5, {0}, {1, 2}, missing));
    std::vector<std::string> windows;
    EXPECT_RUN_ERROR(1, "can not be opened", motif_bg().readMotif(missing, 3, windows));
}

TEST_F(BgTrainingDeath, OnlyDashesHaveNoAlphabet) {
    const std::string file = write(">a\n----\n");
    const std::string message = "^Error: the background file " + file +
                                " has no letter other than '-' at the motif positions!\n$";
    EXPECT_RUN_ERROR(1, message, motif_bg(0, 0.5, {0}, {1, 2}, file));
    EXPECT_RUN_ERROR(1, message, fromFileByList(file, 0, 0.5, {0}, {1, 2}));
}

TEST(BgTablesDeath, ListPathRefusals) {
    EXPECT_RUN_ERROR(1, "^Error: No background sequnces found!\n$", fromWindows({}, 1, 0.5, {0}, {1}));
    EXPECT_RUN_ERROR(1, "^Error: the length of motif is not same as length of positions!\n$", fromWindows({"acg", "act"}, 1, 0.5, {0}, {1}));
    EXPECT_RUN_ERROR(1, "^Error: the length of motif is not same as length of positions!\n$", fromWindows({"acg", "ac"}, 1, 0.5, {0}, {1, 2}));
    EXPECT_RUN_ERROR(1, "^Error: the motif position 3 lies outside the window length 3!\n$", fromWindows({"acg"}, 0, 0.5, {0}, {1, 3}));
}

TEST_F(BgTrainingDeath, ReadErrorIsNoSuccess) {
    // A directory opens but cannot be read.
    EXPECT_RUN_ERROR(1, "^Error: reading the background file " + dir + " failed!\n$", motif_bg(1, 0.5, {0}, {1, 2}, dir));
}

// A pipe can be read only once: its records are kept for the second pass, and the model is the
// one the same content in a regular file gives. Runs in a child process whose alarm ends it
// should the training wait for a second writer that never comes.
TEST_F(BgTrainingDeath, PipeTrainsLikeARegularFile) {
    const std::string content = ">a x\nACGTACgtnacg\nTTGA\n>short\nAC\n>b\nggcatNNacgtaccgt\n";
    const std::string file = write(content);
    const std::string fifo = dir + "/bg.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            alarm(30);
            std::thread writer([fifo, content] {
                std::ofstream out(fifo, std::ios::binary);
                out << content;
            });
            writer.detach();
            const motif_bg piped(2, 0.5, {0}, {3, 1, 2}, fifo);
            const motif_bg regular(2, 0.5, {0}, {3, 1, 2}, file);
            // 13 windows of width 4 in each 16-letter record, none in the short one.
            const bool same = piped.numWindows == regular.numWindows && piped.numWindows == 26 &&
                              piped.indepTables == regular.indepTables &&
                              piped.letterTables == regular.letterTables &&
                              piped.stringTables == regular.stringTables &&
                              sameBits(piped.unseenLogProb, regular.unseenLogProb) &&
                              sameBits(piped.linearLL, regular.linearLL) && sameBits(piped.circleLL, regular.circleLL);
            std::exit(same ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(BgTrainingDeath, PositionOutsideTheWindow) {
    const std::string file = write(">a\nACGT\n");
    EXPECT_RUN_ERROR(1, "^Error: the motif position -1 lies outside the window length 3!\n$", motif_bg(0, 0.5, {0}, {1, -1}, file));
}

}  // namespace
