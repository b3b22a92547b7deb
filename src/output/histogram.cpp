#include "output/histogram.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

#include "output/histogram_text.h"

namespace {

// Truncated quotient as a bin number. Values whose bin number is not a 32-bit integer
// (infinities, NaN, huge magnitudes) have no bin; the range is kept symmetric so that the
// magnitude of a negative bin number fits as well.
bool binOf(double q, int32_t& b) {
    const double t = std::trunc(q);
    if (!(t >= -double(INT32_MAX) && t <= double(INT32_MAX))) return false;
    b = static_cast<int32_t>(t);
    return true;
}

// Counters wrap instead of overflowing.
inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline void bump(SparseBins& bins, int32_t b) { bins.bump(b); }

bool binLess(const SparseBins::value_type& e, int32_t b) { return e.first < b; }
bool lessBin(int32_t b, const SparseBins::value_type& e) { return b < e.first; }

// Up to this many bins the sorted array is searched and updated in place (score histograms
// have few bins, hit in any order); a larger one takes out-of-order bins in batches of at least
// kMinBatch, or of its own size when larger, so that merging costs little per bin.
constexpr std::size_t kInPlaceBins = 4096;
constexpr std::size_t kMinBatch = std::size_t(1) << 18;

using Bins = SparseBins;

// Bins lo..hi in ascending order, absent bins as zero counts.
template <class Label>
void printUp(HistogramLineWriter& sink, const Bins& bins, int64_t lo, int64_t hi, Label label) {
    auto it = bins.lower_bound(static_cast<int32_t>(lo < INT32_MIN ? INT32_MIN : lo));
    const auto end = bins.end();
    for (int64_t i = lo; i <= hi; ++i) {
        int32_t c = 0;
        if (it != end && it->first == i) {
            c = it->second;
            ++it;
        }
        sink.line(label(i), c);
    }
}

// Bins hi down to lo.
template <class Label>
void printDown(HistogramLineWriter& sink, const Bins& bins, int64_t hi, int64_t lo, Label label) {
    Bins::const_reverse_iterator it(bins.upper_bound(static_cast<int32_t>(hi)));
    const auto rend = bins.rend();
    for (int64_t i = hi; i >= lo; --i) {
        int32_t c = 0;
        if (it != rend && it->first == i) {
            c = it->second;
            ++it;
        }
        sink.line(label(i), c);
    }
}

}  // namespace

void SparseBins::bump(int32_t b) {
    if (pending_.empty()) {
        if (sorted_.empty() || sorted_.back().first < b) {
            sorted_.emplace_back(b, 1);
            return;
        }
        if (sorted_.back().first == b) {
            sorted_.back().second = wrapAdd(sorted_.back().second, 1);
            return;
        }
    }
    if (sorted_.size() <= kInPlaceBins) {
        const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), b, binLess);
        if (it != sorted_.end() && it->first == b) {
            it->second = wrapAdd(it->second, 1);
            return;
        }
        if (pending_.empty()) {
            sorted_.insert(it, value_type(b, 1));
            return;
        }
    }
    pending_.push_back(b);
    if (pending_.size() >= std::max(kMinBatch, sorted_.size())) settle();
}

// Merges the pending bins into the sorted array, in place from the back, so that no second
// copy of the array is ever held.
void SparseBins::settle() const {
    if (pending_.empty()) return;
    std::sort(pending_.begin(), pending_.end());
    // The array grows by the number of distinct pending bins it does not hold yet.
    std::size_t fresh = 0;
    {
        auto s = sorted_.cbegin();
        for (std::size_t i = 0; i < pending_.size();) {
            const int32_t b = pending_[i];
            while (i < pending_.size() && pending_[i] == b) ++i;
            s = std::lower_bound(s, sorted_.cend(), b, binLess);
            if (s == sorted_.cend() || s->first != b) ++fresh;
        }
    }
    std::size_t a = sorted_.size();  // unmerged old entries: [0, a)
    sorted_.resize(a + fresh);
    std::size_t out = sorted_.size();
    std::size_t p = pending_.size();  // unmerged pending bins: [0, p)
    while (p > 0) {
        const int32_t b = pending_[p - 1];
        int32_t n = 0;
        while (p > 0 && pending_[p - 1] == b) {
            n = wrapAdd(n, 1);
            --p;
        }
        while (a > 0 && sorted_[a - 1].first > b) sorted_[--out] = sorted_[--a];
        if (a > 0 && sorted_[a - 1].first == b)
            sorted_[--out] = value_type(b, wrapAdd(sorted_[--a].second, n));
        else
            sorted_[--out] = value_type(b, n);
    }
    // The old entries below every pending bin are already in place (out == a).
    pending_.clear();
    if (pending_.capacity() > kMinBatch) pending_.shrink_to_fit();
}

SparseBins::const_iterator SparseBins::begin() const {
    settle();
    return sorted_.cbegin();
}

SparseBins::const_iterator SparseBins::end() const {
    settle();
    return sorted_.cend();
}

SparseBins::const_reverse_iterator SparseBins::rend() const {
    settle();
    return sorted_.crend();
}

SparseBins::const_iterator SparseBins::lower_bound(int32_t b) const {
    settle();
    return std::lower_bound(sorted_.cbegin(), sorted_.cend(), b, binLess);
}

SparseBins::const_iterator SparseBins::upper_bound(int32_t b) const {
    settle();
    return std::upper_bound(sorted_.cbegin(), sorted_.cend(), b, lessBin);
}

std::size_t SparseBins::size() const {
    settle();
    return sorted_.size();
}

int32_t SparseBins::count(int32_t b) const {
    const auto it = lower_bound(b);
    return it != sorted_.cend() && it->first == b ? it->second : 0;
}

histogram::histogram(double interval_) : interval(interval_), mode('0') {}

histogram::histogram(double interval_, double min, double max)
    : interval(interval_), minVal(min), maxVal(max), mode('3') {
    // One bin per width step of [min, max]; a range without a representable bin count gets none.
    int32_t last;
    if (binOf((max - min) / interval_, last) && last >= 0)
        rangeBinCount = last == INT32_MAX ? INT32_MAX : last + 1;
    else
        rangeBinCount = 0;
}

histogram::histogram(double interval_, double bound, char mode_)
    : interval(interval_), minVal(bound), maxVal(bound), mode(mode_ == '2' ? '2' : '1') {}

bool histogram::add_w_none(double x) {
    int32_t b;
    if (binOf(x / interval, b)) {
        if (x > maxVal) maxVal = x;
        if (x < minVal) minVal = x;
        if (x >= 0)
            bump(posBins, b);
        else
            bump(negBins, -b);
    }
    ++total;
    return true;
}

bool histogram::add_w_min(double x) {
    if (x < minVal) return false;
    int32_t i;
    if (binOf((x - minVal) / interval, i) && i >= 0) {
        if (x > maxVal) maxVal = x;
        bump(rangeBins, i);
    }
    ++total;
    return true;
}

bool histogram::add_w_max(double x) {
    if (x > maxVal) return false;
    int32_t i;
    if (binOf((maxVal - x) / interval, i) && i >= 0) {
        if (x < minVal) minVal = x;
        bump(rangeBins, i);
    }
    ++total;
    return true;
}

bool histogram::add_w_both(double x) {
    if (x < minVal || x > maxVal || std::isnan(x)) return false;
    int32_t i;
    if (binOf((x - minVal) / interval, i) && i >= 0 && i < rangeBinCount) bump(rangeBins, i);
    ++total;
    return true;
}

bool histogram::addFinite(double x) {
    int32_t b;
    if (std::isfinite(x) && !binOf(x / interval, b)) return false;
    return add_w_none(x);
}

bool histogram::add(double x) {
    switch (mode) {
        case '0': return add_w_none(x);
        case '1': return add_w_min(x);
        case '2': return add_w_max(x);
        case '3': return add_w_both(x);
        default: return false;
    }
}

double histogram::qUP(double q, int& n) const {
    if (q >= 1) return minVal;
    if (q <= 0) return maxVal;
    // A NaN fraction selects nothing.
    const double want = std::isnan(q) ? 0.0 : std::ceil(q * static_cast<double>(total));
    n = want >= double(INT_MAX) ? INT_MAX : static_cast<int>(want);
    if (n == 0) return maxVal;
    int64_t left = n;

    // The walk visits bins from the highest values down; empty bins do not change the count
    // still wanted, so only the stored ones are visited. When the wanted tail is not reached
    // inside the walked bins, the result is the edge of the last (lowest) bin walked.
    if (mode == '0') {
        int32_t bMin, bMax;
        if (!binOf(minVal / interval, bMin) || !binOf(maxVal / interval, bMax)) return minVal;
        int64_t negFrom = 0;
        if (maxVal > 0) {
            for (Bins::const_reverse_iterator it(posBins.upper_bound(bMax)); it != posBins.rend(); ++it) {
                if (it->first < 0) break;
                left -= it->second;
                if (left <= 0) return static_cast<double>(it->first) * interval;
            }
        } else {
            negFrom = -static_cast<int64_t>(bMax);
        }
        const int64_t negTo = -static_cast<int64_t>(bMin);
        for (auto it = negBins.lower_bound(static_cast<int32_t>(negFrom)); it != negBins.end() && it->first <= negTo;
             ++it) {
            left -= it->second;
            if (left <= 0) return -(static_cast<double>(it->first) + 1.0) * interval;
        }
        return -(static_cast<double>(negTo < negFrom ? negFrom : negTo) + 1.0) * interval;
    }

    int32_t top;
    if (!binOf((maxVal - minVal) / interval, top) || top < 0) return mode == '2' ? maxVal : minVal;
    if (mode == '3' && top >= rangeBinCount) top = rangeBinCount - 1;
    if (mode == '2') {
        for (auto it = rangeBins.begin(); it != rangeBins.end() && it->first <= top; ++it) {
            left -= it->second;
            if (left <= 0) return maxVal - static_cast<double>(it->first) * interval;
        }
        return maxVal - static_cast<double>(top) * interval;
    }
    for (Bins::const_reverse_iterator it(rangeBins.upper_bound(top)); it != rangeBins.rend(); ++it) {
        if (it->first < 0) break;
        left -= it->second;
        if (left <= 0) return minVal + static_cast<double>(it->first) * interval;
    }
    return minVal + 0.0 * interval;
}

std::vector<histogram::OccupiedBin> histogram::occupiedBins() const {
    std::vector<OccupiedBin> bins;
    const double w = interval;
    auto count = [](int32_t c) { return static_cast<uint32_t>(c); };
    switch (mode) {
        case '0':
            // Negative values: bin m holds (-(m+1)w, -mw]; the highest m holds the lowest values.
            for (Bins::const_reverse_iterator it(negBins.end()); it != negBins.rend(); ++it)
                bins.push_back({-(static_cast<double>(it->first) + 1.0) * w, -static_cast<double>(it->first) * w,
                                count(it->second)});
            for (const auto& [b, c] : posBins)
                bins.push_back({static_cast<double>(b) * w, (static_cast<double>(b) + 1.0) * w, count(c)});
            break;
        case '2':
            for (Bins::const_reverse_iterator it(rangeBins.end()); it != rangeBins.rend(); ++it)
                bins.push_back({maxVal - (static_cast<double>(it->first) + 1.0) * w,
                                maxVal - static_cast<double>(it->first) * w, count(it->second)});
            break;
        default:
            for (const auto& [i, c] : rangeBins)
                bins.push_back({minVal + static_cast<double>(i) * w, minVal + (static_cast<double>(i) + 1.0) * w,
                                count(c)});
            break;
    }
    return bins;
}

// The lines of the printed form as runs of bins: visit(bins, from, to, down, label) for each
// run, in print order; the run holds bins from..to (from down to `to` when `down` is set) and
// label(b) is the label of bin b.
template <class Visit>
void histogram::forEachRun(Visit visit) const {
    const double w = interval;
    auto edge = [w](int64_t b) { return static_cast<double>(b) * w; };
    auto negEdge = [w](int64_t m) { return static_cast<double>(-m) * w; };
    const double lo = minVal, hi = maxVal;
    auto fromMin = [lo, w](int64_t i) { return lo + static_cast<double>(i) * w; };
    auto fromMax = [hi, w](int64_t i) { return hi - static_cast<double>(i) * w; };

    switch (mode) {
        case '3':
            visit(rangeBins, 0, int64_t(rangeBinCount) - 1, false, fromMin);
            return;
        case '1':
        case '2': {
            int32_t top;
            if (!binOf((maxVal - minVal) / interval, top)) return;
            if (mode == '1')
                visit(rangeBins, 0, top, false, fromMin);
            else
                visit(rangeBins, 0, top, false, fromMax);
            return;
        }
        case '0': {
            int32_t bMin, bMax;
            if (!binOf(minVal / interval, bMin) || !binOf(maxVal / interval, bMax)) return;
            if (minVal >= 0) {
                visit(posBins, bMin, bMax, false, edge);
            } else if (maxVal > 0) {
                // Label 0 twice: the negative values above -interval, then [0, interval).
                visit(negBins, -int64_t(bMin), 0, true, negEdge);
                visit(posBins, 0, bMax, false, edge);
            } else {
                visit(negBins, -int64_t(bMin), -int64_t(bMax), true, negEdge);
            }
            return;
        }
        default:
            return;
    }
}

void histogram::print(std::ostream& out) const {
    HistogramLineWriter sink(out, wholeLabels);
    forEachRun([&sink](const Bins& bins, int64_t from, int64_t to, bool down, auto label) {
        if (down)
            printDown(sink, bins, from, to, label);
        else
            printUp(sink, bins, from, to, label);
    });
}

void histogram::printNonZero(std::ostream& out) const {
    HistogramLineWriter sink(out, wholeLabels);
    bool any = false;
    // Only the stored bins of each run are visited: a sparse file costs its hits, not its span.
    forEachRun([&](const Bins& bins, int64_t from, int64_t to, bool down, auto label) {
        auto put = [&](const Bins::value_type& bin) {
            if (bin.second == 0) return;
            sink.line(label(bin.first), bin.second);
            any = true;
        };
        if (down) {
            if (from < to) return;
            Bins::const_reverse_iterator it(bins.upper_bound(static_cast<int32_t>(from)));
            for (; it != bins.rend() && it->first >= to; ++it) put(*it);
        } else {
            if (to < from) return;
            for (auto it = bins.lower_bound(static_cast<int32_t>(from)); it != bins.end() && it->first <= to; ++it)
                put(*it);
        }
    });
    if (!any) sink.line(0.0, 0);
}

uint64_t histogram::lineCount() const {
    uint64_t lines = 0;
    forEachRun([&lines](const Bins& bins, int64_t from, int64_t to, bool down, auto) {
        bins.size();  // merges pending bins now, so that later reads change nothing
        const int64_t n = down ? from - to + 1 : to - from + 1;
        if (n > 0) lines += static_cast<uint64_t>(n);
    });
    return lines;
}

void histogram::printLines(uint64_t first, uint64_t last, std::string& text) const {
    HistogramLineWriter sink(text, wholeLabels);
    uint64_t at = 0;  // index of the run's first line
    forEachRun([&](const Bins& bins, int64_t from, int64_t to, bool down, auto label) {
        const int64_t n = down ? from - to + 1 : to - from + 1;
        if (n <= 0) return;
        const uint64_t begin = std::max(first, at), end = std::min(last, at + static_cast<uint64_t>(n));
        if (begin < end) {
            const int64_t skip = static_cast<int64_t>(begin - at), take = static_cast<int64_t>(end - begin);
            if (down)
                printDown(sink, bins, from - skip, from - skip - take + 1, label);
            else
                printUp(sink, bins, from + skip, from + skip + take - 1, label);
        }
        at += static_cast<uint64_t>(n);
    });
}
