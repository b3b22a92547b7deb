// Scoring with the background model: the compiled chain and the map-based reference on a
// hand-built model, the refusals, and a randomized bit-for-bit comparison of the two.
#include "model/motif_bg.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Motif length 4: independent position 1, position order (2, 0, 3), K = 2. Every table value is
// a power of two, so every sum below is exact whatever its order.
motif_bg handModel() {
    motif_bg bg;
    bg.motifLen = 4;
    bg.maxOrder = 2;
    bg.depCount = 3;
    bg.indepPositions = {1};
    bg.positionOrder = {2, 0, 3};
    bg.unseenLogProb = {-10, -20, -40};
    bg.indepTables = {{{'x', -0.5}}};
    bg.letterTables = {{{'a', -1}}, {{'b', -2}}, {{'c', -4}}};
    bg.stringTables = {{{"ab", -8}, {"abc", -16}}, {{"bc", -32}, {"bca", -64}}, {{"ca", -128}, {"cab", -256}}};
    bg.compileTables();
    return bg;
}

enum class Kind { Linear, Circle, Strict };

int score(const motif_bg& bg, Kind kind, bool byMaps, int k, std::vector<double>& v, const std::string& seq,
          int start) {
    switch (kind) {
        case Kind::Linear:
            return byMaps ? bg.scoreLinearByMaps(k, v, seq, start) : bg.score_mcmLinear(k, v, seq, start);
        case Kind::Circle:
            return byMaps ? bg.scoreCircleByMaps(k, v, seq, start) : bg.score_mcmCircle(k, v, seq, start);
        default:
            return byMaps ? bg.scoreStrictByMaps(k, v, seq, start) : bg.score_mcm(k, v, seq, start);
    }
}

struct ScoreCase {
    const char* what;
    Kind kind;
    int k;
    std::string seq;
    int start;
    std::vector<double> expected;  // empty: result 0 and the list untouched
};

// Window "bxac": I = P(x) = -0.5; ordered letters a, b, c.
//   order 0:   I + P(0,a) + P(1,b) + P(2,c)                    = -0.5 - 1 - 2 - 4        = -7.5
//   Linear 1:  I + P(0,ab) + P(1,bc) - P(1,b)                  = -0.5 - 8 - 32 + 2       = -38.5
//   Linear 2:  I + P(0,abc)                                    = -0.5 - 16               = -16.5
//   Circle 1:  I + (P(0,ab)-P(0,a)) + (P(1,bc)-P(1,b)) + (P(2,ca)-P(2,c))
//                                                              = -0.5 - 7 - 30 - 124     = -161.5
//   Circle 2:  I + (P(0,abc)-P(0,ab)) + (P(1,bca)-P(1,bc)) + (P(2,cab)-P(2,ca))
//                                                              = -0.5 - 8 - 32 - 128     = -168.5
// Window "bxAc": 'A' is no key, so P(0,A) = -10 and every string holding it is unseen:
//   order 0:   -0.5 - 10 - 2 - 4 = -16.5;  Linear 1: -0.5 - 20 - 32 + 2 = -50.5;
//   Linear 2:  -0.5 - 40 = -40.5;          Circle 1: -0.5 + (-20+10) + (-32+2) + (-20+4) = -56.5;
//   Circle 2:  -0.5 + (-40+20) + (-40+32) + (-40+20) = -48.5.
// Window "byac": 'y' is no key at the independent position: I = -10, so every value is 9.5 lower.
const std::vector<ScoreCase> kCases = {
    {"linear order 0", Kind::Linear, 0, "bxac", 0, {-7.5}},
    {"linear order 2", Kind::Linear, 2, "bxac", 0, {-7.5, -38.5, -16.5}},
    {"circle order 2", Kind::Circle, 2, "bxac", 0, {-7.5, -161.5, -168.5}},
    {"circle order 1 at an offset", Kind::Circle, 1, "zzbxac", 2, {-7.5, -161.5}},
    {"strict order 2", Kind::Strict, 2, "bxac", 0, {-7.5, -161.5, -168.5}},
    {"linear, upper case", Kind::Linear, 2, "bxAc", 0, {-16.5, -50.5, -40.5}},
    {"circle, upper case", Kind::Circle, 2, "bxAc", 0, {-16.5, -56.5, -48.5}},
    {"strict refuses an upper-case letter", Kind::Strict, 2, "bxAc", 0, {}},
    {"linear, unknown independent letter", Kind::Linear, 1, "byac", 0, {-17.0, -48.0}},
    {"strict refuses an unknown independent letter", Kind::Strict, 1, "byac", 0, {}},
    {"window one letter short", Kind::Linear, 0, "bxa", 0, {}},
    {"window one letter short at an offset", Kind::Circle, 0, "zzbxac", 3, {}},
    {"strict window one letter short", Kind::Strict, 0, "bxa", 0, {}},
};

TEST(BgScoring, HandModelBothTableForms) {
    const motif_bg bg = handModel();
    ASSERT_TRUE(bg.hasCompiledTables());
    for (bool byMaps : {false, true})
        for (const auto& c : kCases) {
            std::vector<double> v = {42.0, 43.0};
            testing::internal::CaptureStderr();
            const int r = score(bg, c.kind, byMaps, c.k, v, c.seq, c.start);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
            if (c.expected.empty()) {
                EXPECT_EQ(r, 0) << c.what;
                EXPECT_EQ(v, (std::vector<double>{42.0, 43.0})) << c.what << " (list left as it was)";
            } else {
                EXPECT_EQ(r, static_cast<int>(c.expected.size())) << c.what;
                EXPECT_EQ(v, c.expected) << c.what << (byMaps ? " (maps)" : " (flat)");
            }
        }
}

TEST(BgScoring, StrictStopsAtTheFirstMissingString) {
    // Without "bca" at ordered index 1, no order-2 value exists: orders 0 and 1 are returned.
    motif_bg bg = handModel();
    bg.stringTables[1].erase("bca");
    bg.compileTables();
    for (bool byMaps : {false, true}) {
        std::vector<double> v;
        EXPECT_EQ(score(bg, Kind::Strict, byMaps, 2, v, "bxac", 0), 2);
        EXPECT_EQ(v, (std::vector<double>{-7.5, -161.5}));
    }
}

TEST(BgScoring, KeyWhosePrefixIsNoKey) {
    // "abc" stays a key while "ab" goes: Linear 1 falls back to unseen (-20), Linear 2 still
    // finds -16; strict stops at order 1 at ordered index 0.
    motif_bg bg = handModel();
    bg.stringTables[0].erase("ab");
    bg.compileTables();
    for (bool byMaps : {false, true}) {
        std::vector<double> v;
        EXPECT_EQ(score(bg, Kind::Linear, byMaps, 2, v, "bxac", 0), 3);
        EXPECT_EQ(v, (std::vector<double>{-7.5, -50.5, -16.5}));
        EXPECT_EQ(score(bg, Kind::Strict, byMaps, 2, v, "bxac", 0), 1);
        EXPECT_EQ(v, (std::vector<double>{-7.5}));
    }
}

TEST(BgScoring, OrderAboveTheMaximum) {
    motif_bg bg = handModel();
    std::ostringstream notes;
    bg.notes = &notes;
    const std::vector<std::pair<Kind, std::string>> cases = {
        {Kind::Linear, "Error: Required order of chain:3 larger than  maximum Markov Chain defined: 2\n"},
        {Kind::Circle, "Error: Required order of chain: 3 larger than  maximum Markov Chain defined: 2\n"},
        {Kind::Strict, "Error: Required order of chain:3 larger than  maximum Markov Chain defined: 2\n"},
    };
    for (bool byMaps : {false, true})
        for (const auto& [kind, message] : cases) {
            std::vector<double> v = {1.0, 2.0, 3.0};
            notes.str("");
            testing::internal::CaptureStderr();
            EXPECT_EQ(score(bg, kind, byMaps, 3, v, "bxac", 0), 0);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(notes.str(), message);
            EXPECT_EQ(v, (std::vector<double>{1.0, 2.0, 3.0}));
        }
}

TEST(BgScoring, NoDependentPositionsGivesTheIndependentPart) {
    motif_bg bg;
    bg.motifLen = 2;
    bg.indepPositions = {0, 1};
    bg.unseenLogProb = {-3};
    bg.indepTables = {{{'a', -0.25}}, {{'c', -0.5}}};
    bg.compileTables();
    for (Kind kind : {Kind::Linear, Kind::Circle, Kind::Strict}) {
        std::vector<double> v;
        EXPECT_EQ(score(bg, kind, false, 0, v, "ac", 0), 1);
        EXPECT_EQ(v, std::vector<double>{-0.75});
    }
}

TEST(BgScoring, BestModelFollowsTheCriterion) {
    motif_bg bg = handModel();
    std::vector<double> v;
    // Before any selection: order 0, Circle.
    EXPECT_EQ(bg.score_BestModel('B', v, "bxac", 0), 1);
    EXPECT_EQ(v, std::vector<double>{-7.5});
    bg.aicOrder = 2;
    bg.aicIsLinear = true;
    bg.bicOrder = 1;
    bg.bicIsLinear = false;
    EXPECT_EQ(bg.score_BestModel('B', v, "bxac", 0), 2);
    EXPECT_EQ(v, (std::vector<double>{-7.5, -161.5}));
    for (char c : {'b', 'A', 'x'}) {
        EXPECT_EQ(bg.score_BestModel(c, v, "bxac", 0), 3) << c;
        EXPECT_EQ(v, (std::vector<double>{-7.5, -38.5, -16.5})) << c;
    }
}

// Trained tables scored on windows of every byte value: the compiled chain must reproduce the
// map-based values bit for bit, for every order and all three scorings. Training on DNA letters
// keeps the code space small enough for flat string arrays at every order; training on every
// byte value leaves the higher orders to the prefix trees.
void compareWithMaps(int trainingBytePercent, bool flatStringsUpToFour) {
    std::mt19937 rng(4242);
    const std::string common = "acgtACGTnN-";
    auto randomByte = [&](int commonPercent) {
        if (static_cast<int>(rng() % 100) < commonPercent) return common[rng() % common.size()];
        return static_cast<char>(rng() % 256);
    };
    const std::vector<int> indep = {1, 5};
    const std::vector<int> order = {3, 0, 6, 2, 4};
    const int L = 7;
    std::vector<std::string> base;
    for (int w = 0; w < 300; ++w) {
        std::string x;
        for (int p = 0; p < L; ++p) x += randomByte(100 - trainingBytePercent);
        base.push_back(x);
    }
    auto sameBits = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    for (int K = 0; K <= 4; ++K) {
        std::vector<std::string> windows = base;
        motif_bg bg;
        bg.initial(windows, K, 0.4, indep, order);
        ASSERT_TRUE(bg.hasCompiledTables());
        if (K >= 1) {
            const bool flatHere = flatStringsUpToFour || K == 1;
            ASSERT_EQ(bg.chain().dense(), flatHere) << "K " << K;
        }
        // Scored texts: the (lower-cased) training windows, and fresh random text.
        std::vector<std::string> texts(windows.begin(), windows.begin() + 100);
        for (int t = 0; t < 200; ++t) {
            std::string s;
            for (int p = 0; p < L + 3; ++p) s += randomByte(70);
            texts.push_back(s);
        }
        for (const auto& text : texts)
            for (int start = 0; start + L <= static_cast<int>(text.size()); ++start)
                for (int k = 0; k <= K; ++k)
                    for (Kind kind : {Kind::Linear, Kind::Circle, Kind::Strict}) {
                        std::vector<double> flat, maps;
                        const int rf = score(bg, kind, false, k, flat, text, start);
                        const int rm = score(bg, kind, true, k, maps, text, start);
                        ASSERT_EQ(rf, rm);
                        ASSERT_EQ(flat.size(), maps.size());
                        for (std::size_t m = 0; m < flat.size(); ++m)
                            ASSERT_TRUE(sameBits(flat[m], maps[m]))
                                << "K " << K << " k " << k << " order " << m << ": " << flat[m] << " vs "
                                << maps[m];
                    }
    }
}

TEST(BgScoring, FlatTablesMatchMapsBitForBit) {
    compareWithMaps(0, true);
    compareWithMaps(10, false);
}

}  // namespace
