#include "output/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

namespace {

std::string printed(const histogram& h) {
    std::ostringstream out;
    h.print(out);
    return out.str();
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Histogram, SignedModePrintsNegativeAndPositiveBins) {
    histogram h(0.01);
    EXPECT_EQ(printed(h), "0\t0\n");  // empty: the single bin 0..0
    EXPECT_TRUE(h.add_w_none(0.005));
    EXPECT_TRUE(h.add(0.015));
    EXPECT_TRUE(h.add_w_none(-0.005));
    EXPECT_EQ(h.total, 3u);
    EXPECT_EQ(h.minVal, -0.005);
    EXPECT_EQ(h.maxVal, 0.015);
    // -0.005 -> negative bin 0 (label 0), 0.005 -> bin 0, 0.015 -> trunc(1.4999..) = bin 1.
    EXPECT_EQ(printed(h), "0\t1\n0\t1\n0.01\t1\n");

    // Only values <= 0: the negative bins alone; the value 0 is counted but not printed.
    histogram g(1.0);
    g.add(-0.5);
    g.add(-2.5);
    g.add(0.0);
    EXPECT_EQ(printed(g), "-2\t1\n-1\t0\n0\t1\n");
    EXPECT_EQ(g.total, 3u);
}

TEST(Histogram, SignedModeUpperQuantiles) {
    histogram h(1.0);
    for (int i = 0; i < 40; ++i) h.add(i + 0.5);
    int n = -7;
    EXPECT_EQ(h.qUP(0.025, n), 39.0);  // n = ceil(0.025 * 40) = 1: the bin of 39.5
    EXPECT_EQ(n, 1);
    h.add(40.5);
    EXPECT_EQ(h.qUP(0.025, n), 39.0);  // n = ceil(1.025) = 2: bins 40 and 39
    EXPECT_EQ(n, 2);
    EXPECT_EQ(h.qUP(0.25, n), 30.0);  // n = ceil(10.25) = 11: bins 40 down to 30
    EXPECT_EQ(n, 11);

    n = -7;
    EXPECT_EQ(h.qUP(1.0, n), 0.0);  // minVal, n untouched
    EXPECT_EQ(h.qUP(0.0, n), 40.5);  // maxVal
    EXPECT_EQ(h.qUP(-1.0, n), 40.5);
    EXPECT_EQ(n, -7);

    histogram empty(0.5);
    EXPECT_EQ(empty.qUP(0.1, n), 0.0);
    EXPECT_EQ(n, 0);

    // The walk goes on from the non-negative bins into the negative ones.
    histogram s(1.0);
    for (double x : {2.5, -0.5, -1.5, -2.5}) s.add(x);
    // n = ceil(0.75 * 4) = 3: bin 2 leaves 2, negative bin 0 leaves 1, negative bin 1 ends it
    // at its edge -(1 + 1).
    EXPECT_EQ(s.qUP(0.75, n), -2.0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(s.qUP(0.25, n), 2.0);

    // maxVal = 0: the walk starts in the negative bins; the zero is counted in total only, so
    // n = ceil(0.9 * 3) = 3 is not reached and the lowest bin's edge -(1 + 1) comes back.
    histogram z(1.0);
    for (double x : {-0.5, -1.5, 0.0}) z.add(x);
    EXPECT_EQ(z.qUP(0.5, n), -2.0);  // n = 2: negative bins 0 and 1
    EXPECT_EQ(n, 2);
    EXPECT_EQ(z.qUP(0.9, n), -2.0);
    EXPECT_EQ(n, 3);
}

TEST(Histogram, LowerBoundMode) {
    histogram h(0.5, 1.0, '1');
    EXPECT_EQ(h.mode, '1');
    EXPECT_FALSE(h.add(0.9));
    EXPECT_EQ(h.total, 0u);
    EXPECT_TRUE(h.add_w_min(1.0));  // bin 0
    EXPECT_TRUE(h.add(2.2));        // (2.2 - 1) / 0.5 = 2.4.. -> bin 2
    EXPECT_TRUE(h.add(1.4));        // 0.3999.. / 0.5 -> bin 0
    EXPECT_EQ(h.maxVal, 2.2);
    EXPECT_EQ(printed(h), "1\t2\n1.5\t0\n2\t1\n");
    int n = 0;
    EXPECT_EQ(h.qUP(0.3, n), 2.0);  // n = ceil(0.9) = 1: bin 2 -> 1 + 2 * 0.5
    EXPECT_EQ(h.qUP(0.5, n), 1.0);  // n = 2: bin 2, bin 0
    EXPECT_EQ(n, 2);

    histogram x(1.0, 5.0, 'x');  // any other mode character acts as '1'
    EXPECT_EQ(x.mode, '1');
    EXPECT_FALSE(x.add(4.0));
    EXPECT_TRUE(x.add(5.5));
    EXPECT_EQ(printed(x), "5\t1\n");
}

TEST(Histogram, UpperBoundMode) {
    histogram h(0.5, 3.0, '2');
    EXPECT_FALSE(h.add(3.1));
    EXPECT_TRUE(h.add_w_max(3.0));  // bin 0
    EXPECT_TRUE(h.add(2.4));        // 0.6000..1 / 0.5 -> bin 1
    EXPECT_TRUE(h.add(1.9));        // 1.1 / 0.5 = 2.2 -> bin 2
    EXPECT_EQ(h.minVal, 1.9);
    // Bins 0 .. trunc((3 - 1.9) / 0.5) = 2, labels counting down from the bound.
    EXPECT_EQ(printed(h), "3\t1\n2.5\t1\n2\t1\n");
    int n = 0;
    EXPECT_EQ(h.qUP(0.5, n), 2.5);  // n = 2: bins 0 and 1 -> 3 - 1 * 0.5
}

TEST(Histogram, FixedRangeMode) {
    histogram h(1.0, 0.0, 3.5);  // trunc(3.5) + 1 = 4 bins
    EXPECT_EQ(h.mode, '3');
    EXPECT_EQ(printed(h), "0\t0\n1\t0\n2\t0\n3\t0\n");
    EXPECT_FALSE(h.add(-0.1));
    EXPECT_FALSE(h.add(3.6));
    EXPECT_FALSE(h.add_w_both(kNaN));
    EXPECT_TRUE(h.add(3.5));
    EXPECT_TRUE(h.add(0.0));
    EXPECT_EQ(h.total, 2u);
    EXPECT_EQ(printed(h), "0\t1\n1\t0\n2\t0\n3\t1\n");
    int n = 0;
    EXPECT_EQ(h.qUP(0.5, n), 3.0);  // n = 1: the top bin
    EXPECT_EQ(h.qUP(0.6, n), 0.0);  // n = 2: bins 3 and 0

    h.mode = 'z';
    EXPECT_FALSE(h.add(1.0));
    EXPECT_EQ(h.total, 2u);
}

// Values without a 32-bit bin are counted in total only and move no bound; the quantile walk
// then ends at the lowest bin.
TEST(Histogram, UnbinnableValues) {
    histogram h(1.0);
    for (double x : {kInf, -kInf, kNaN, 1e300, -1e300}) EXPECT_TRUE(h.add(x));
    EXPECT_EQ(h.total, 5u);
    EXPECT_EQ(h.minVal, 0.0);
    EXPECT_EQ(h.maxVal, 0.0);
    EXPECT_EQ(printed(h), "0\t0\n");
    h.add(2.5);
    int n = 0;
    EXPECT_EQ(h.qUP(0.1, n), 2.0);   // n = ceil(0.6) = 1
    EXPECT_EQ(h.qUP(0.5, n), -1.0);  // n = 3, only one binned value: edge of negative bin 0
    EXPECT_EQ(h.qUP(kNaN, n), 2.5);  // a NaN fraction selects nothing: maxVal
    EXPECT_EQ(n, 0);

    histogram m(1.0, 0.0, '1');
    EXPECT_TRUE(m.add(kInf));
    EXPECT_TRUE(m.add(kNaN));
    EXPECT_FALSE(m.add(-kInf));
    EXPECT_TRUE(m.add(5.5));
    EXPECT_EQ(m.maxVal, 5.5);
    EXPECT_EQ(m.total, 3u);
    EXPECT_EQ(m.qUP(0.9, n), 0.0);  // n = 3 > 1 binned value: the lowest bin, minVal + 0

    histogram d(1.0, 0.0, '2');
    EXPECT_TRUE(d.add(-kInf));
    EXPECT_FALSE(d.add(kInf));
    EXPECT_EQ(d.minVal, 0.0);
    EXPECT_EQ(printed(d), "0\t0\n");
}

// Position histograms span long ranges with few values: every bin of the range is printed.
TEST(Histogram, LongSparseRangeAndStreamFormat) {
    histogram h(1.0);
    h.add(3.0);
    h.add(1234567.0);
    std::string s = printed(h);
    std::size_t lines = 0;
    for (char c : s) lines += c == '\n';
    EXPECT_EQ(lines, 1234568u);  // bins 0 .. 1234567
    EXPECT_EQ(s.substr(0, 16), "0\t0\n1\t0\n2\t0\n3\t1\n");
    // Six significant digits: 1234567 -> 1.23457e+06, 999999 stays fixed.
    EXPECT_NE(s.find("\n999999\t0\n1e+06\t0\n"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 15), "\n1.23457e+06\t1\n");

    // Labels follow the stream's current format.
    histogram g(0.5, 1.0, '1');
    g.add(1.7);
    std::ostringstream out;
    out << std::fixed << std::setprecision(2);
    g.print(out);
    EXPECT_EQ(out.str(), "1.00\t0\n1.50\t1\n");
    std::ostringstream sci;
    sci << std::setprecision(3);
    histogram k(0.001234, 0.0, '1');
    k.add(0.0025);  // bin trunc(2.03) = 2
    k.print(sci);
    EXPECT_EQ(sci.str(), "0\t0\n0.00123\t0\n0.00247\t1\n");
}

// Labels are written as the stream writes the double: six significant digits by default,
// rounding half to even on the exact value.
TEST(Histogram, LabelsRoundLikeTheStream) {
    histogram h(10.0, 1234565.0, '1');
    h.add(1234595.5);  // bin trunc(30.5 / 10) = 3
    // 1234565 -> 1.23456|5, tie, 6 even: down; 1234575 -> 1.23457|5, tie, 7 odd: up;
    // 1234585 -> 1.23458|5 stays; 1234595 -> 1.23459|5 up to 1.23460, trailing zero dropped.
    EXPECT_EQ(printed(h), "1.23456e+06\t0\n1.23458e+06\t0\n1.23458e+06\t0\n1.2346e+06\t1\n");

    const double labels[] = {0.0,         -0.0,       7.0,         -7.0,      999999.0,
                             1000000.0,   -1000000.0, 1200000.0,   9999994.0, 9999995.0,
                             99999950.0,  1234500.0,  123456789012345.0,      9007199254740991.0,
                             -9007199254740991.0,     9007199254740992.0,     2.5,
                             1e20,        0.0001,     -123.0};
    for (int prec : {6, 0, 1, 3, 15, 17, 20}) {
        for (double v : labels) {
            histogram one(1.0, v, '2');  // a single bin labelled v - 0 * 1
            std::ostringstream got, want;
            got.precision(prec);
            want.precision(prec);
            one.print(got);
            want << v << "\t0\n";
            EXPECT_EQ(got.str(), want.str()) << "precision " << prec;
        }
    }
}

// Consecutive integral labels share one text over long runs above six digits; every line must
// still be what the stream writes for that label, across rounding ties, digit-count changes and
// the carry into the next power of ten, ascending and descending.
TEST(Histogram, RunsOfCoordinateLabelsMatchTheStream) {
    struct Span {
        double from;
        double to;
    };
    const Span spans[] = {{999000, 1001000},       {1234400, 1234700},           {9999900, 10000100},
                          {99998000, 100002000},   {2147481000, 2147484000},     {999999999990000, 1000000000010000}};
    for (int prec : {6, 1, 3, 7}) {
        for (const Span& s : spans) {
            histogram up(1.0, s.from, '1');
            up.add(s.to);
            histogram down(1.0, s.to, '2');
            down.add(s.from);
            std::ostringstream gotUp, gotDown, wantUp, wantDown;
            for (std::ostringstream* o : {&gotUp, &gotDown, &wantUp, &wantDown}) o->precision(prec);
            up.print(gotUp);
            down.print(gotDown);
            for (double v = s.from; v <= s.to; ++v) wantUp << v << (v == s.to ? "\t1\n" : "\t0\n");
            for (double v = s.to; v >= s.from; --v) wantDown << v << (v == s.from ? "\t1\n" : "\t0\n");
            EXPECT_EQ(gotUp.str(), wantUp.str()) << "precision " << prec << " from " << s.from;
            EXPECT_EQ(gotDown.str(), wantDown.str()) << "precision " << prec << " from " << s.from;
        }
    }
    // Negative and positive labels in one print: the signed ones are never taken from a run.
    histogram h(1.0);
    for (double v : {-1000003.0, 1000002.0}) h.add(v);
    std::ostringstream got, want;
    h.print(got);
    for (double b = -1000003; b <= 0; ++b) want << b << (b == -1000003 ? "\t1\n" : "\t0\n");
    for (double b = 0; b <= 1000002; ++b) want << b << (b == 1000002 ? "\t1\n" : "\t0\n");
    EXPECT_EQ(got.str(), want.str());
}

// The printed form in pieces: any split of the lines, concatenated, is what print writes, in
// every mode, including runs of negative bins, labels past six digits and bins added out of
// order.
TEST(Histogram, LinesInPiecesMatchThePrint) {
    std::mt19937_64 rng(20261215);
    struct Case {
        histogram h;
        double from, to;  // values drawn uniformly from [from, to)
    };
    std::vector<Case> cases = {{histogram(1.0), -60, 60},          {histogram(0.25), -60, 60},
                               {histogram(1.0), -60, -1},          {histogram(1.0), 999000, 1003000},
                               {histogram(3.0, 2.5, '1'), -60, 60}, {histogram(0.5, 40.0, '2'), -60, 60},
                               {histogram(2.0, -7.0, 51.0), -60, 60}};
    // Position histograms (whole-number labels) across the million mark, both signs.
    for (double from : {999000.0, -1003000.0}) {
        cases.push_back({histogram(1.0), from, from + 4000});
        cases.back().h.wholeLabels = true;
    }
    for (std::size_t c = 0; c < cases.size(); ++c) {
        histogram& h = cases[c].h;
        std::uniform_real_distribution<double> value(cases[c].from, cases[c].to);
        for (int k = 0; k < 5000; ++k) h.add(value(rng));
        std::ostringstream out;
        h.print(out);
        const std::string whole = out.str();
        const uint64_t lines = h.lineCount();
        EXPECT_EQ(lines, static_cast<uint64_t>(std::count(whole.begin(), whole.end(), '\n'))) << c;
        for (int split = 0; split < 20; ++split) {
            std::vector<uint64_t> cuts = {0, lines};
            for (int k = 0; k < split % 5; ++k) cuts.push_back(rng() % (lines + 1));
            std::sort(cuts.begin(), cuts.end());
            std::string pieces;
            for (std::size_t k = 0; k + 1 < cuts.size(); ++k) h.printLines(cuts[k], cuts[k + 1], pieces);
            ASSERT_EQ(pieces, whole) << "case " << c << " split " << split;
        }
        std::string beyond;
        h.printLines(lines, lines + 10, beyond);
        EXPECT_TRUE(beyond.empty());
    }
}

// A position histogram (bin width 1 over coordinates) prints every edge as a whole number at
// any magnitude, where the default format would print 1e+06; printNonZero keeps only the lines
// with hits, in the same order.
TEST(Histogram, PositionLabelsAreWholeNumbers) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::string fullTail;  // the last lines of print
        std::string nonZero;
    };
    const std::vector<Case> cases = {
        {"no values", {}, "0\t0\n", "0\t0\n"},
        {"above a million", {4999998, 5000001, 5000001, 7},
         "4999998\t1\n4999999\t0\n5000000\t0\n5000001\t2\n", "7\t1\n4999998\t1\n5000001\t2\n"},
        // Both signs: the edge 0 twice (the bin just below zero, then the one from zero up).
        {"negative and positive", {-1000001, -3, 2}, "-1\t0\n0\t0\n0\t0\n1\t0\n2\t1\n",
         "-1000001\t1\n-3\t1\n2\t1\n"},
        {"negative only", {-2000000, -1}, "-2\t0\n-1\t1\n0\t0\n", "-2000000\t1\n-1\t1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        histogram h(1.0);
        h.wholeLabels = true;
        for (double v : c.values) h.add(v);
        const std::string full = printed(h);
        ASSERT_GE(full.size(), c.fullTail.size());
        EXPECT_EQ(c.fullTail, full.substr(full.size() - c.fullTail.size()));
        EXPECT_EQ(std::string::npos, full.find('e'));
        std::ostringstream nonZero;
        h.printNonZero(nonZero);
        EXPECT_EQ(c.nonZero, nonZero.str());
    }
    // Every label of a span across changes of digit count, against the integer's own text.
    histogram g(1.0);
    g.wholeLabels = true;
    g.add(-20001);
    g.add(120001);
    std::string expected;
    for (long i = -20001; i <= 120001; ++i) {
        expected += std::to_string(i) + (i == -20001 || i == 120001 ? "\t1\n" : "\t0\n");
        if (i == 0) expected += "0\t0\n";  // the bin just below zero, then the one from zero up
    }
    EXPECT_EQ(expected, printed(g));

    // The first line of a histogram reaching below a million.
    histogram h(1.0);
    h.wholeLabels = true;
    h.add(-1000001);
    h.add(5);
    EXPECT_EQ("-1000001\t1\n-1000000\t0\n", printed(h).substr(0, 22));
}

}  // namespace

// Many bins arriving out of order are merged in batches: every bin keeps its exact count and
// the quantile walk sees the same bins as with ordered input.
TEST(Histogram, ManyBinsInAnyOrder) {
    constexpr int kN = 300000;  // above one merge batch; labels below 1e6 print as integers
    histogram h(1.0);
    // Two passes over 0..kN-1 in a scrambled order (7919 is prime, coprime with kN), then the
    // value -3.5 (negative bin 3): bins 0..kN-1 count 2, negative bins 3..0 count 1, 0, 0, 0.
    for (int pass = 0; pass < 2; ++pass)
        for (long long i = 0; i < kN; ++i) h.add_w_none(static_cast<double>(i * 7919 % kN));
    h.add_w_none(-3.5);
    EXPECT_EQ(h.posBins.size(), std::size_t(kN));

    std::string want = "-3\t1\n-2\t0\n-1\t0\n0\t0\n";
    for (int i = 0; i < kN; ++i) want += std::to_string(i) + "\t2\n";
    EXPECT_EQ(printed(h), want);

    // Top 5 of 600001 values: 299999, 299999, 299998, 299998, 299997 -> bin 299997 edge.
    int n = 0;
    EXPECT_EQ(h.qUP(5.0 / 600001.0, n), 299997.0);
    EXPECT_EQ(n, 5);
    // Everything but the one negative value: reached at bin 0.
    EXPECT_EQ(h.qUP(600000.0 / 600001.0, n), 0.0);
    EXPECT_EQ(n, 600000);
}

namespace {

struct Occupied {
    double low, high;
    uint32_t count;
};

void expectOccupied(const histogram& h, const std::vector<Occupied>& want) {
    const std::vector<histogram::OccupiedBin> got = h.occupiedBins();
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].low, got[i].low) << i;
        EXPECT_EQ(want[i].high, got[i].high) << i;
        EXPECT_EQ(want[i].count, got[i].count) << i;
    }
}

// The bins holding values, lowest values first, in every mode: empty bins are left out.
TEST(Histogram, OccupiedBinsLowestFirst) {
    histogram signedMode(0.5);
    for (double x : {1.2, -0.3, -1.1, 0.2, -0.4}) signedMode.add(x);
    // -1.1 in (-1.5, -1], -0.3 and -0.4 in (-0.5, 0], 0.2 in [0, 0.5), 1.2 in [1, 1.5).
    expectOccupied(signedMode, {{-1.5, -1.0, 1}, {-0.5, 0.0, 2}, {0.0, 0.5, 1}, {1.0, 1.5, 1}});

    histogram lower(0.5, 1.0, '1');
    for (double x : {2.6, 1.2, 1.4}) lower.add(x);
    expectOccupied(lower, {{1.0, 1.5, 2}, {2.5, 3.0, 1}});

    histogram upper(0.5, 3.0, '2');
    for (double x : {3.0, 1.2}) upper.add(x);  // bins 3 and 0, counted down from 3
    expectOccupied(upper, {{1.0, 1.5, 1}, {2.5, 3.0, 1}});

    histogram range(1.0, 0.0, 3.5);
    for (double x : {3.5, 0.0, 0.5}) range.add(x);
    expectOccupied(range, {{0.0, 1.0, 2}, {3.0, 4.0, 1}});
}

}  // namespace
