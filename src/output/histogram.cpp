#include "output/histogram.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <ios>
#include <locale>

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

constexpr uint64_t kPow10[] = {1ULL,
                               10ULL,
                               100ULL,
                               1000ULL,
                               10000ULL,
                               100000ULL,
                               1000000ULL,
                               10000000ULL,
                               100000000ULL,
                               1000000000ULL,
                               10000000000ULL,
                               100000000000ULL,
                               1000000000000ULL,
                               10000000000000ULL,
                               100000000000000ULL,
                               1000000000000000ULL,
                               10000000000000000ULL,
                               100000000000000000ULL};

// An integral label (bin width 1 over coordinates) in the shortest "%.*g" form with P
// significant digits, 1 <= P <= 17, from integer arithmetic: the value is exact, so rounding
// to P digits is round-half-to-even on its decimal digits. Returns nullptr for any other value.
// For a non-negative value, [runLo, runHi] receives the integers that print the same text
// (empty for a negative one): above P digits one text covers a whole run of coordinates.
char* writeIntegral(char* p, double v, int P, uint64_t& runLo, uint64_t& runHi) {
    runLo = 1;
    runHi = 0;
    if (!(std::fabs(v) < 9007199254740992.0) || v != std::trunc(v)) return nullptr;
    const bool negative = std::signbit(v);
    if (negative) {
        *p++ = '-';
        v = -v;
    }
    uint64_t n = static_cast<uint64_t>(v);
    int D = 1;
    while (D < 17 && n >= kPow10[D]) ++D;
    if (D <= P) {
        if (!negative) runLo = runHi = n;
        return std::to_chars(p, p + 20, n).ptr;
    }
    const uint64_t unit = kPow10[D - P];
    uint64_t q = n / unit;
    const uint64_t rem = n % unit, half = unit / 2;
    if (rem > half || (rem == half && (q & 1))) ++q;
    if (!negative) {
        // q * unit -/+ half is a tie, rounded towards the even one of q-1, q, q+1; the run
        // stays within the D-digit numbers.
        const bool even = (q & 1) == 0;
        runLo = std::max(q * unit - half + (even ? 0 : 1), kPow10[D - 1]);
        runHi = std::min(q * unit + half - (even ? 0 : 1), D < 17 ? kPow10[D] - 1 : UINT64_MAX);
    }
    int exp10 = D - 1;
    if (q == kPow10[P]) {
        q /= 10;
        ++exp10;
    }
    char digits[20] = {};
    char* end = std::to_chars(digits, digits + sizeof(digits), q).ptr;
    while (end > digits + 1 && end[-1] == '0') --end;
    *p++ = digits[0];
    if (end > digits + 1) {
        *p++ = '.';
        for (const char* d = digits + 1; d < end; ++d) *p++ = *d;
    }
    *p++ = 'e';
    *p++ = '+';
    if (exp10 < 10) *p++ = '0';
    return std::to_chars(p, p + 4, exp10).ptr;
}

// Writes "label<TAB>count<LF>" lines. In the stream's default number format the lines are
// formatted here and written in blocks (a position histogram can span hundreds of millions of
// bins); any other format goes through the stream's own operators.
class LineSink {
public:
    explicit LineSink(std::ostream& out) : out_(&out) {
        const std::ios::fmtflags numeric = std::ios::floatfield | std::ios::basefield | std::ios::showpos |
                                           std::ios::showpoint | std::ios::showbase | std::ios::uppercase;
        const std::ios::fmtflags f = out.flags() & numeric;
        prec_ = static_cast<int>(out.precision());
        fast_ = (f == std::ios::dec || f == std::ios::fmtflags{}) && out.width() == 0 && prec_ >= 0 &&
                prec_ <= 40 && out.getloc() == std::locale::classic();
    }
    // Lines appended to a text, as a stream in its default format writes them.
    explicit LineSink(std::string& text) : text_(&text), fast_(true) {}
    ~LineSink() { flush(); }
    LineSink(const LineSink&) = delete;
    LineSink& operator=(const LineSink&) = delete;

    void line(double label, int32_t count) {
        if (fast_ && len_ <= sizeof(buf_) - 128 && label >= runLo_ && label <= runHi_ && !std::signbit(label) &&
            static_cast<double>(static_cast<int64_t>(label)) == label && static_cast<uint32_t>(count) < 10) {
            // The common line of a position histogram: an integral label of the run whose text
            // was formatted last, and a one-digit count. The whole text buffer is copied (the
            // line buffer keeps that much room) and the end is set by the text's length.
            char* p = buf_ + len_;
            std::memcpy(p, run_, sizeof(run_));
            p += runLen_;
            p[0] = '\t';
            p[1] = static_cast<char>('0' + count);
            p[2] = '\n';
            len_ = static_cast<std::size_t>(p + 3 - buf_);
            return;
        }
        lineSlow(label, count);
    }

    __attribute__((noinline)) void lineSlow(double label, int32_t count) {
        if (!fast_) {
            *out_ << label << '\t' << count << '\n';
            return;
        }
        if (len_ > sizeof(buf_) - 128) flush();
        char* p = buf_ + len_;
        char* const e = buf_ + sizeof(buf_);
        // The general form with the stream's precision is exactly what the stream writes; an
        // integral label also gives the run of labels that share its text.
        uint64_t lo = 1, hi = 0;
        char* q = prec_ <= 17 ? writeIntegral(p, label, prec_ == 0 ? 1 : prec_, lo, hi) : nullptr;
        if (q && lo <= hi) {
            runLo_ = static_cast<double>(lo);
            runHi_ = static_cast<double>(hi);
            runLen_ = static_cast<std::size_t>(q - p);
            std::memcpy(run_, p, runLen_);
        }
        p = q ? q : std::to_chars(p, e, label, std::chars_format::general, prec_).ptr;
        *p++ = '\t';
        p = std::to_chars(p, e, count).ptr;
        *p++ = '\n';
        len_ = static_cast<std::size_t>(p - buf_);
    }

    void flush() {
        if (len_ && text_) text_->append(buf_, len_);
        else if (len_) out_->write(buf_, static_cast<std::streamsize>(len_));
        len_ = 0;
    }

private:
    std::ostream* out_ = nullptr;
    std::string* text_ = nullptr;
    bool fast_ = false;
    int prec_ = 6;
    std::size_t len_ = 0;
    // Text of the last integral label and the integers [runLo_, runHi_] that print the same
    // (below 2^53, so exact as doubles); empty at first.
    double runLo_ = 1, runHi_ = 0;
    std::size_t runLen_ = 0;
    char run_[32] = {};
    char buf_[1 << 16];
};

using Bins = SparseBins;

// Bins lo..hi in ascending order, absent bins as zero counts.
template <class Label>
void printUp(LineSink& sink, const Bins& bins, int64_t lo, int64_t hi, Label label) {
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
void printDown(LineSink& sink, const Bins& bins, int64_t hi, int64_t lo, Label label) {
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
    LineSink sink(out);
    forEachRun([&sink](const Bins& bins, int64_t from, int64_t to, bool down, auto label) {
        if (down)
            printDown(sink, bins, from, to, label);
        else
            printUp(sink, bins, from, to, label);
    });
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
    LineSink sink(text);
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
