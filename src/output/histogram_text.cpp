#include "output/histogram_text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <ios>
#include <locale>

namespace {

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

}  // namespace

HistogramLineWriter::HistogramLineWriter(std::ostream& out, bool wholeLabels) : out_(&out), whole_(wholeLabels) {
    const std::ios::fmtflags numeric = std::ios::floatfield | std::ios::basefield | std::ios::showpos |
                                       std::ios::showpoint | std::ios::showbase | std::ios::uppercase;
    const std::ios::fmtflags f = out.flags() & numeric;
    prec_ = static_cast<int>(out.precision());
    fast_ = (f == std::ios::dec || f == std::ios::fmtflags{}) && out.width() == 0 && prec_ >= 0 &&
            prec_ <= 40 && out.getloc() == std::locale::classic();
}

HistogramLineWriter::HistogramLineWriter(std::string& text, bool wholeLabels)
    : text_(&text), fast_(true), whole_(wholeLabels) {}

void HistogramLineWriter::lineSlow(double label, int32_t count) {
    if (!fast_) {
        if (whole_ && std::fabs(label) < 9.2e18)
            *out_ << (std::signbit(label) && label == 0 ? "-" : "") << static_cast<long long>(label) << '\t' << count
                  << '\n';
        else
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

void HistogramLineWriter::flush() {
    if (len_ && text_) text_->append(buf_, len_);
    else if (len_) out_->write(buf_, static_cast<std::streamsize>(len_));
    len_ = 0;
}
