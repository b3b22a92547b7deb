// The printed lines of a histogram, "label<TAB>count", in a stream's default number format:
// formatted here and written in blocks, since a position histogram can span hundreds of
// millions of bins.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

class HistogramLineWriter {
public:
    // Lines written to a stream as `out << label << '\t' << count << '\n'` writes them. A stream
    // in a format other than the default one (flags, width, locale) is written through its own
    // operators.
    explicit HistogramLineWriter(std::ostream& out);
    // Lines appended to a text, as a stream in its default format writes them.
    explicit HistogramLineWriter(std::string& text);
    ~HistogramLineWriter() { flush(); }
    HistogramLineWriter(const HistogramLineWriter&) = delete;
    HistogramLineWriter& operator=(const HistogramLineWriter&) = delete;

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

    void flush();

private:
    __attribute__((noinline)) void lineSlow(double label, int32_t count);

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
