// The printed lines of a histogram, "label<TAB>count", in a stream's default number format or
// with whole-number labels: formatted here and written in blocks, since a position histogram
// can span hundreds of millions of bins.
#pragma once
#include <cmath>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>

class HistogramLineWriter {
public:
    // Lines written to a stream as `out << label << '\t' << count << '\n'` writes them. A stream
    // in a format other than the default one (flags, width, locale) is written through its own
    // operators.
    // With wholeLabels every label is an integer printed in full ("4999998", not "5e+06"); a
    // negative zero keeps its sign ("-0"), as the stream prints it.
    explicit HistogramLineWriter(std::ostream& out, bool wholeLabels = false);
    // Lines appended to a text, as a stream in its default format writes them.
    explicit HistogramLineWriter(std::string& text, bool wholeLabels = false);
    ~HistogramLineWriter() { flush(); }
    HistogramLineWriter(const HistogramLineWriter&) = delete;
    HistogramLineWriter& operator=(const HistogramLineWriter&) = delete;

    __attribute__((always_inline)) void line(double label, int32_t count) {
        if (whole_) {
            lineWhole(label, count);
            return;
        }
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

    void flush();

private:
    // A whole-number label, formatted from the integer (labels outside the 64-bit integers,
    // which no histogram bin has, are left to the general form).
    __attribute__((always_inline)) void lineWhole(double label, int32_t count) {
        if (!fast_ || !(std::fabs(label) < 9.2e18)) {
            lineSlow(label, count);
            return;
        }
        if (len_ > sizeof(buf_) - 128) flush();
        const int64_t n = static_cast<int64_t>(label);
        char* p = buf_ + len_;
        if (n == 0 && std::signbit(label)) *p++ = '-';
        if (n >= 10000 && n <= UINT32_MAX) {
            // Consecutive coordinates share all but their last four digits: the text of the
            // leading ones is kept, the last four come from a table of digit pairs.
            const uint32_t high = static_cast<uint32_t>(n) / 10000, low = static_cast<uint32_t>(n) % 10000;
            if (high != wholeHigh_) {
                wholeHigh_ = high;
                wholeLen_ = static_cast<std::size_t>(std::to_chars(wholeText_, wholeText_ + 16, high).ptr - wholeText_);
            }
            std::memcpy(p, wholeText_, 16);
            p += wholeLen_;
            std::memcpy(p, kDigitPairs + 2 * (low / 100), 2);
            std::memcpy(p + 2, kDigitPairs + 2 * (low % 100), 2);
            p += 4;
        } else {
            p = std::to_chars(p, p + 24, n).ptr;
        }
        *p++ = '\t';
        if (static_cast<uint32_t>(count) < 10) {
            *p++ = static_cast<char>('0' + count);
        } else {
            p = std::to_chars(p, p + 16, count).ptr;
        }
        *p++ = '\n';
        len_ = static_cast<std::size_t>(p - buf_);
    }
    __attribute__((noinline)) void lineSlow(double label, int32_t count);

    std::ostream* out_ = nullptr;
    std::string* text_ = nullptr;
    bool fast_ = false;
    bool whole_ = false;
    int prec_ = 6;
    std::size_t len_ = 0;
    // Text of the last integral label and the integers [runLo_, runHi_] that print the same
    // (below 2^53, so exact as doubles); empty at first.
    double runLo_ = 1, runHi_ = 0;
    std::size_t runLen_ = 0;
    char run_[32] = {};
    // "00" to "99", and the text of the leading digits of the last whole-number label
    // (above its last four), which consecutive coordinates share.
    static constexpr char kDigitPairs[201] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    uint32_t wholeHigh_ = 0;  // 0: none yet (the leading digits of a label >= 10000 are not 0)
    std::size_t wholeLen_ = 0;
    char wholeText_[16] = {};
    char buf_[1 << 16];
};
