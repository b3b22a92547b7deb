// The twelve filtered scans and the two unfiltered scans, on small trained models whose scores
// can be worked out by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "scan/mc_scan_B.h"
#include "scan/train_background.h"

namespace {

using Hits = std::vector<cisMotif>;
using ScanCall = int (*)(mc_scan&, Hits&, const motif_mcmc&, const motif_bg&);

struct ScanOp {
    const char* name;
    int way;
    bool linear;
    bool ratio;
    ScanCall call;
};

#define PROB_OP(fn, way, linear)                                                              \
    ScanOp {                                                                                  \
        #fn, way, linear, false,                                                              \
            [](mc_scan& s, Hits& h, const motif_mcmc& m, const motif_bg&) { return s.fn(h, m); } \
    }
#define RATIO_OP(fn, way, linear)                                                          \
    ScanOp {                                                                               \
        #fn, way, linear, true, [](mc_scan& s, Hits& h, const motif_mcmc& m, const motif_bg& b) { \
            return s.fn(h, m, b);                                                          \
        }                                                                                  \
    }

const ScanOp kScans[] = {
    PROB_OP(scanLgProbL, 1, true),         PROB_OP(scanLgProbC, 1, false),
    RATIO_OP(scanLgRatioL, 1, true),       RATIO_OP(scanLgRatioC, 1, false),
    PROB_OP(scan2WayLgProbL, 2, true),     PROB_OP(scan2WayLgProbC, 2, false),
    RATIO_OP(scan2WayLgRatioL, 2, true),   RATIO_OP(scan2WayLgRatioC, 2, false),
    PROB_OP(scan4WayLgProbL, 4, true),     PROB_OP(scan4WayLgProbC, 4, false),
    RATIO_OP(scan4WayLgRatioL, 4, true),   RATIO_OP(scan4WayLgRatioC, 4, false),
};

constexpr double kNoCutoff = -1e300;

// Test-side readings, built independently of the scanner.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
char complementOf(char c) {
    switch (c) {
        case 'a': return 't';
        case 'c': return 'g';
        case 'g': return 'c';
        case 't': return 'a';
        default: return '\0';
    }
}
std::string readingOf(const std::string& seq, int direction) {
    std::string fwd = lowerAscii(seq);
    std::string rev(fwd.rbegin(), fwd.rend());
    std::string out = (direction == 1 || direction == -2) ? fwd : rev;
    if (direction == 2 || direction == -2)
        for (char& c : out) c = complementOf(c);
    return out;
}
int startOf(int direction, int i, int n) { return (direction == 1 || direction == -2) ? i : n - i; }

// The scores a scan of this kind should record for one window of one text, taken from the
// models' own scoring operations.
std::vector<double> kindScores(const ScanOp& op, const motif_mcmc& m, const motif_bg& bg, int order,
                               const std::string& text, int start) {
    std::vector<double> a, b;
    int got = op.linear ? m.score_mcmLinear(order, a, text, start) : m.score_mcmCircle(order, a, text, start);
    EXPECT_EQ(got, order + 1);
    if (op.ratio) {
        if (op.linear)
            bg.score_mcmLinear(order, b, text, start);
        else
            bg.score_mcmCircle(order, b, text, start);
        for (std::size_t k = 0; k < a.size(); ++k) a[k] -= b[k];
    }
    return a;
}

cisMotif sentinel() {
    cisMotif h;
    h.pos = -7;
    h.direction = 9;
    return h;
}

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
std::string mixedCase(std::string s) {
    for (std::size_t k = 0; k < s.size(); k += 2)
        if (s[k] >= 'a' && s[k] <= 'z') s[k] = static_cast<char>(s[k] - 'a' + 'A');
    return s;
}

// One training site "actg" with prior 1 gives an order-0 model of four independent positions:
// N = 1, D = 1 + 1 = 2, A = 4, pseudocount 1/4. The site's letter at a position scores
// ln(1.25 / 2) = ln(0.625), any other letter ln(0.25 / 2) = ln(0.125). The site is not its own
// reverse complement (that is "cagt"), so the two strands can score differently.
// The background is "acgtacg": its four windows acgt, cgta, gtac, tacg show every letter once at
// every position, so with prior 1.1 (N = 4, T = 4 + 4.4 = 8.4, pseudocount 1.1) each of a, c, g, t
// scores ln(2.1 / 8.4) = ln(0.25) everywhere: a constant for a, c, g, t windows, which keeps the
// ranking of the motif scores for the ratio scans.
class SingleSiteScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::string> sites = {"actg"};
        model_ = std::make_unique<motif_mcmc>(sites, 0, 1.0);
        bg_ = trainBackground(0, 1.1, *model_, ">bg\nacgtacg\n");
    }
    static void TearDownTestSuite() {
        model_.reset();
        bg_.reset();
    }
    static std::unique_ptr<motif_mcmc> model_;
    static std::unique_ptr<motif_bg> bg_;
};
std::unique_ptr<motif_mcmc> SingleSiteScan::model_;
std::unique_ptr<motif_bg> SingleSiteScan::bg_;

TEST_F(SingleSiteScan, HandComputedScores) {
    ASSERT_EQ(model_->motifLen, 4);
    ASSERT_EQ(model_->depCount, 0);
    // "acgt" against "actg": a and c match, g and t do not.
    const double prob = 2 * std::log(0.625) + 2 * std::log(0.125);
    const double ratio = prob - 4 * std::log(0.25);
    for (bool isRatio : {false, true}) {
        mc_scan s("acgt");
        s.scanEnabled = true;
        s.order = 0;
        s.cutoff = kNoCutoff;
        Hits hits;
        int r = isRatio ? s.scan2WayLgRatioL(hits, *model_, *bg_) : s.scan2WayLgProbL(hits, *model_);
        ASSERT_EQ(r, 1);
        ASSERT_EQ(hits[0].scores.size(), 1u);
        EXPECT_NEAR(hits[0].scores[0], isRatio ? ratio : prob, 1e-12);
    }
}

// Match counts below are against "actg"; "n matches" orders the scores of every scan kind.
struct Scenario {
    const char* seq;
    const char* cutoffWindow;  // window whose own forward score is the cutoff; "" for none
    std::vector<std::pair<int, int>> oneWay, twoWay, fourWay;  // (pos, direction) per record
};

const Scenario kScenarios[] = {
    // Equal to its own reverse complement: both strands tie (2 matches), the forward one is kept.
    // Also a sequence exactly one motif long: i = 0, j = 0.
    {"acgt", "", {{0, 1}}, {{0, 1}}, {{0, 1}}},
    // Reverse complement "actg" scores 4, forward 0; cutoff equal to the 4-match score.
    {"cagt", "actg", {}, {{0, 2}}, {{0, 2}}},
    // Only the reverse reading "actg" reaches the cutoff.
    {"gtca", "actg", {}, {}, {{0, -1}}},
    // Only the complement reading "actg" reaches the cutoff.
    {"tgac", "actg", {}, {}, {{0, -2}}},
    // Forward 1 match exactly at the cutoff: recorded forward, although the reverse reading
    // "acta" scores 3 matches.
    {"atca", "aaaa", {{0, 1}}, {{0, 1}}, {{0, 1}}},
    // Cutoff at 2 matches: neither strand (1 and 0 matches) reaches it, the reverse reading does.
    {"atca", "acaa", {}, {}, {{0, -1}}},
    // Its own reverse complement with strands at 0 matches; reverse and complement are the same
    // string "ccgg" (2 matches): the tie keeps the reverse reading.
    {"ggcc", "aaaa", {}, {}, {{0, -1}}},
    // Forward site at 0 and reverse-complement site at 4 (found at j = 0 in that reading).
    {"actgcagt", "actg", {{0, 1}}, {{0, 1}, {4, 2}}, {{0, 1}, {4, 2}}},
    // Reverse reading "ttactg": window 0 is found there at j = 2.
    {"gtcatt", "actg", {}, {}, {{0, -1}}},
    // Complement reading "aaactg": window 2 is found there at i = 2.
    {"tttgac", "actg", {}, {}, {{2, -2}}},
    // Shorter than the motif: no window.
    {"acg", "", {}, {}, {}},
    // 'n' stays in the forward reading (3 matches); the reverse complement "c\0gt" has a NUL
    // and no match.
    {"acng", "", {{0, 1}}, {{0, 1}}, {{0, 1}}},
};

TEST_F(SingleSiteScan, DirectionsPositionsAndScoresInAnyCase) {
    for (const Scenario& sc : kScenarios) {
        const std::string lower = sc.seq;
        const int n = static_cast<int>(lower.size()) - 4;
        for (const std::string& variant : {lower, upperAscii(lower), mixedCase(lower)}) {
            for (const ScanOp& op : kScans) {
                SCOPED_TRACE(std::string(op.name) + " on \"" + variant + "\" cutoff at \"" +
                             sc.cutoffWindow + "\"");
                mc_scan s(variant);
                s.scanEnabled = true;
                s.order = 0;
                const std::string ref = sc.cutoffWindow;
                s.cutoff = ref.empty() ? kNoCutoff : kindScores(op, *model_, *bg_, 0, ref, 0)[0];
                Hits hits = {sentinel()};
                const int r = op.call(s, hits, *model_, *bg_);

                const auto& expected = op.way == 1 ? sc.oneWay : op.way == 2 ? sc.twoWay : sc.fourWay;
                EXPECT_EQ(r, static_cast<int>(expected.size()) + 1);
                ASSERT_EQ(hits.size(), expected.size() + 1);
                EXPECT_EQ(hits[0].pos, -7);
                EXPECT_EQ(s.motifLen, 4);
                for (std::size_t k = 0; k < expected.size(); ++k) {
                    const cisMotif& hit = hits[k + 1];
                    const auto [pos, dir] = expected[k];
                    EXPECT_EQ(hit.pos, pos);
                    EXPECT_EQ(hit.direction, dir);
                    EXPECT_EQ(hit.scores, kindScores(op, *model_, *bg_, 0, readingOf(lower, dir),
                                                     startOf(dir, pos, n)));
                    EXPECT_TRUE(hit.spareText.empty());
                    EXPECT_EQ(hit.spareInt, 0);
                }
            }
        }
    }
}

TEST_F(SingleSiteScan, GuardFlags) {
    for (const ScanOp& op : kScans) {
        SCOPED_TRACE(op.name);
        mc_scan s("actg");
        s.order = 0;
        s.cutoff = kNoCutoff;
        Hits hits = {sentinel()};
        EXPECT_EQ(op.call(s, hits, *model_, *bg_), 0);  // scanEnabled still false
        EXPECT_EQ(hits.size(), 1u);

        // Without the complement readings only the one-way scans run.
        s.scanEnabled = true;
        s.strandsReady = false;
        EXPECT_EQ(op.call(s, hits, *model_, *bg_), op.way == 1 ? 2 : 0);
        EXPECT_EQ(hits.size(), op.way == 1 ? 2u : 1u);
    }

    // The unfiltered scans only look at strandsReady, and leave motifLen alone.
    mc_scan s("actg");
    Hits hits = {sentinel()};
    EXPECT_EQ(s.scan_seq_2way(*model_, 0, hits), 2);
    EXPECT_EQ(s.scan_seq_4way(*model_, 0, hits), 3);
    EXPECT_EQ(s.motifLen, 0);
    s.strandsReady = false;
    s.scanEnabled = true;
    EXPECT_EQ(s.scan_seq_2way(*model_, 0, hits), 0);
    EXPECT_EQ(s.scan_seq_4way(*model_, 0, hits), 0);
    EXPECT_EQ(hits.size(), 3u);
}

TEST_F(SingleSiteScan, SecondCallAppendsAndReturnsTheCombinedCount) {
    mc_scan s("actgcagt");
    s.scanEnabled = true;
    s.order = 0;
    std::vector<double> v;
    model_->score_mcmLinear(0, v, "actg", 0);
    s.cutoff = v[0];
    Hits hits;
    EXPECT_EQ(s.scan2WayLgProbL(hits, *model_), 2);
    EXPECT_EQ(s.scan2WayLgProbL(hits, *model_), 4);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[2].pos, 0);
    EXPECT_EQ(hits[2].direction, 1);
    EXPECT_EQ(hits[3].pos, 4);
    EXPECT_EQ(hits[3].direction, 2);
}

// The model has order 0 only: asking for order 1 makes every scoring call report the order and
// return too few values. One-way scans try all five windows; the others stop at the first one.
// Ratio scans also ask the background, which reports the order as well.
TEST_F(SingleSiteScan, OrderAboveTheModelRecordsNothing) {
    for (const ScanOp& op : kScans) {
        SCOPED_TRACE(op.name);
        mc_scan s("actgcagt");
        s.scanEnabled = true;
        s.order = 1;
        s.cutoff = kNoCutoff;
        Hits hits = {sentinel()};
        std::ostringstream notes;
        model_->notes = &notes;
        bg_->notes = &notes;
        const int r = op.call(s, hits, *model_, *bg_);
        model_->notes = nullptr;
        bg_->notes = nullptr;
        const std::string err = notes.str();
        EXPECT_EQ(r, 1);
        EXPECT_EQ(hits.size(), 1u);
        int messages = 0;
        for (std::size_t at = err.find("Required order"); at != std::string::npos;
             at = err.find("Required order", at + 1))
            ++messages;
        EXPECT_EQ(messages, (op.way == 1 ? 5 : 1) * (op.ratio ? 2 : 1));
    }
}

// A negative order has no deciding score: nothing is recorded, whatever the scan.
TEST_F(SingleSiteScan, NegativeOrderRecordsNothing) {
    for (const ScanOp& op : kScans) {
        SCOPED_TRACE(op.name);
        mc_scan s("actgcagt");
        s.scanEnabled = true;
        s.order = -1;
        s.cutoff = kNoCutoff;
        Hits hits = {sentinel()};
        testing::internal::CaptureStderr();
        EXPECT_EQ(op.call(s, hits, *model_, *bg_), 1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(hits.size(), 1u);
    }
}

// Training sites with positions 0 and 1 dependent (ac x2, at x8, gc x8: chi-square about 11.5
// on 1 degree of freedom). Prior 1: N = 18, D = 36, A = 4, pseudocounts 18/4 = 4.5 for letters
// and 18/16 = 1.125 for pairs. The pair "gt" was never seen, so strict scoring of "gt" stops at
// order 0: one value, 2 ln(12.5/36) ~ -2.12. Strict scoring of "ac" gives two values, the second
// 2 ln(3.125/14.5) ~ -3.07, lower than the first one's but more of them.
// The background "aacagatccgctggtta" shows each of the 16 pairs once, so its scores are the same
// for every a, c, g, t window at either structure and order.
class DependentScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::string> sites;
        for (int k = 0; k < 2; ++k) sites.push_back("ac");
        for (int k = 0; k < 8; ++k) sites.push_back("at");
        for (int k = 0; k < 8; ++k) sites.push_back("gc");
        model_ = std::make_unique<motif_mcmc>(sites, 1, 1.0);
        bg_ = trainBackground(1, 1.1, *model_, ">bg\naacagatccgctggtta\n");
    }
    static void TearDownTestSuite() {
        model_.reset();
        bg_.reset();
    }
    static std::unique_ptr<motif_mcmc> model_;
    static std::unique_ptr<motif_bg> bg_;
};
std::unique_ptr<motif_mcmc> DependentScan::model_;
std::unique_ptr<motif_bg> DependentScan::bg_;

TEST_F(DependentScan, OrderOneScoresAndStrands) {
    ASSERT_EQ(model_->depCount, 2);
    ASSERT_EQ(model_->maxOrder, 1);
    for (const ScanOp& op : kScans) {
        SCOPED_TRACE(op.name);
        if (op.way == 1) {
            // Every window recorded with both orders' scores of the forward reading.
            const std::string seq = "acgtgcat";
            mc_scan s(seq);
            s.scanEnabled = true;
            s.order = 1;
            s.cutoff = kNoCutoff;
            Hits hits;
            ASSERT_EQ(op.call(s, hits, *model_, *bg_), 7);
            for (int i = 0; i < 7; ++i) {
                EXPECT_EQ(hits[i].pos, i);
                EXPECT_EQ(hits[i].direction, 1);
                EXPECT_EQ(hits[i].scores, kindScores(op, *model_, *bg_, 1, seq, i));
            }
            continue;
        }
        // "ac" outscores its reverse complement "gt" at order 1 in both structures:
        // Linear ln(3.125/36) against the unseen pair ln(1.125/36); Circle 2 ln(3.125/14.5)
        // against 2 ln(1.125/12.5).
        for (const auto& [seq, dir] : {std::pair<std::string, int>{"ac", 1}, {"gt", 2}}) {
            mc_scan s(seq);
            s.scanEnabled = true;
            s.order = 1;
            s.cutoff = kNoCutoff;
            Hits hits;
            ASSERT_EQ(op.call(s, hits, *model_, *bg_), 1);
            EXPECT_EQ(hits[0].direction, dir);
            EXPECT_EQ(hits[0].scores.size(), 2u);
            EXPECT_EQ(hits[0].scores, kindScores(op, *model_, *bg_, 1, "ac", 0));
        }
    }
}

// Which reading the unfiltered scans keep: more strict scores first, then a strictly greater
// last score; unscored readings never win; a window with no scored reading gives no record.
TEST_F(DependentScan, UnfilteredScansPreferMoreScores) {
    struct Case {
        const char* seq;
        int way;
        int direction;  // 0: no record
        const char* winner;
        std::size_t count;
    };
    const Case cases[] = {
        {"ac", 2, 1, "ac", 2},  // forward: 2 values; reverse complement "gt": 1 higher value
        {"gt", 2, 2, "ac", 2},
        // forward "ca" and reverse complement "tg" are refused ('c' and 't' never seen first);
        // reverse "ac" has 2 values, complement "gt" 1.
        {"ca", 4, -1, "ac", 2},
        {"aa", 2, 0, "", 0},  // 'a' never seen second, 't' never first
        {"aa", 4, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.seq) + " way " + std::to_string(c.way));
        mc_scan s(c.seq);
        Hits hits = {sentinel()};
        const int r = c.way == 2 ? s.scan_seq_2way(*model_, 1, hits) : s.scan_seq_4way(*model_, 1, hits);
        EXPECT_EQ(r, c.direction == 0 ? 1 : 2);
        if (c.direction == 0) continue;
        ASSERT_EQ(hits.size(), 2u);
        std::vector<double> expected;
        ASSERT_EQ(model_->score_mcm(1, expected, c.winner, 0), static_cast<int>(c.count));
        EXPECT_EQ(hits[1].pos, 0);
        EXPECT_EQ(hits[1].direction, c.direction);
        EXPECT_EQ(hits[1].scores, expected);
    }
}

// Independent positions only (ag x3, at x3, cg x1, ct x1: chi-square 0), prior 1: N = 8, D = 16,
// pseudocount 2. Position 0: a ln(8/16), c ln(4/16); position 1: g and t ln(6/16).
// So "ag" scores ln(0.5) + ln(0.375) > "ct" ln(0.25) + ln(0.375); "at" equals its own reverse
// complement. Letters never seen at a position make strict scoring refuse the reading.
TEST(UnfilteredScan, SameCountStrictlyGreaterAndWindowMapping) {
    std::vector<std::string> sites = {"ag", "ag", "ag", "at", "at", "at", "cg", "ct"};
    motif_mcmc model(sites, 0, 1.0);
    ASSERT_EQ(model.depCount, 0);
    struct Case {
        const char* seq;
        int way;
        int direction;
        const char* winner;
    };
    const Case cases[] = {
        {"ag", 2, 1, "ag"},   // reverse complement "ct" lower
        {"ct", 2, 2, "ag"},   // reverse complement "ag" higher
        {"at", 2, 1, "at"},   // tie keeps the forward reading
        {"ga", 4, -1, "ag"},  // forward, reverse complement refused; reverse "ag" > complement "ct"
        {"tc", 4, -2, "ag"},  // reverse "ct" < complement "ag"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.seq) + " way " + std::to_string(c.way));
        mc_scan s(c.seq);
        Hits hits;
        ASSERT_EQ(c.way == 2 ? s.scan_seq_2way(model, 0, hits) : s.scan_seq_4way(model, 0, hits), 1);
        std::vector<double> expected;
        ASSERT_EQ(model.score_mcm(0, expected, c.winner, 0), 1);
        EXPECT_EQ(hits[0].direction, c.direction);
        EXPECT_EQ(hits[0].scores, expected);
    }
    // Several windows of "ctga" (reverse complement "tcag", reverse "agtc", complement "gact"):
    // window 0 "ct" loses to "ag" at j = 2 of the reverse complement; window 1 has no scored
    // reading; window 2 "ga" is refused but the reverse reading has "ag" at j = 0, above the
    // complement's "ct".
    for (int way : {2, 4}) {
        SCOPED_TRACE(way);
        mc_scan s("ctga");
        Hits hits;
        const int r = way == 2 ? s.scan_seq_2way(model, 0, hits) : s.scan_seq_4way(model, 0, hits);
        const std::vector<std::pair<int, int>> expected =
            way == 2 ? std::vector<std::pair<int, int>>{{0, 2}} : std::vector<std::pair<int, int>>{{0, 2}, {2, -1}};
        ASSERT_EQ(r, static_cast<int>(expected.size()));
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(hits[k].pos, expected[k].first);
            EXPECT_EQ(hits[k].direction, expected[k].second);
        }
    }
    // Hand check of the winning value: ln(0.5) + ln(0.375).
    mc_scan s("ag");
    Hits hits;
    s.scan_seq_2way(model, 0, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].scores[0], std::log(0.5) + std::log(0.375), 1e-12);
}

}  // namespace
