#include "seqio/readSeqFile.h"

#include <climits>
#include <cstring>
#include <iostream>

#include "base/alphabet.h"
#include "base/run_error.h"

namespace {

using alphabet::isSpace;

// Appends the non-blank characters of [p, e) to seq: the bytes are copied in one pass and
// the write position only advances past non-blank ones, without a branch per byte.
inline void appendPacked(std::string& seq, const char* p, const char* e) {
    const std::size_t old = seq.size();
    seq.resize(old + static_cast<std::size_t>(e - p));
    char* out = seq.data() + old;
    for (; p < e; ++p) {
        *out = *p;
        out += !isSpace(*p);
    }
    seq.resize(static_cast<std::size_t>(out - seq.data()));
}

}  // namespace

readSeqFile::readSeqFile() = default;

readSeqFile::readSeqFile(const char* name) : fileName(name ? name : "") {
    if (!inFile.open(fileName)) throw RunError("the file: " + fileName + " can not be opened");
    resetBuffer();
}

readSeqFile::~readSeqFile() {
    seqs.clear();
}

void readSeqFile::resetBuffer() {
    pos_ = end_ = 0;
    atEnd_ = false;
    failed_ = false;
}

int readSeqFile::reSetFile(const char* name) {
    resetBuffer();
    if (!inFile.open(name ? name : "")) {
        std::cerr << "the file: " << (name ? name : "") << " can not be opened";
        std::cerr.flush();
        return 0;
    }
    return 1;
}

bool readSeqFile::fill() {
    if (pos_ < end_) return true;
    if (atEnd_ || failed_) return false;
    if (buf_.size() < kBlock) buf_.resize(kBlock);
    const std::ptrdiff_t got = inFile.read(buf_.data(), buf_.size());
    if (got < 0) {
        // A read error or damaged compressed data ends the reading for good; the caller drops
        // the record in progress.
        failed_ = true;
        pos_ = end_ = 0;
        return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(got);
    if (end_ < buf_.size()) atEnd_ = true;  // short read: end of file
    return end_ > 0;
}

bool readSeqFile::checkOpen() const {
    if (!inFile.is_open()) {
        std::cerr << "There is not open file" << std::endl;
        return false;
    }
    return true;
}

bool readSeqFile::skipPast(char c) {
    while (fill()) {
        const char* b = buf_.data();
        const void* hit = std::memchr(b + pos_, c, end_ - pos_);
        if (hit) {
            pos_ = static_cast<std::size_t>(static_cast<const char*>(hit) - b) + 1;
            return true;
        }
        pos_ = end_;
    }
    return false;
}

bool readSeqFile::findHeader() { return skipPast('>'); }

bool readSeqFile::readLine(std::string& s) {
    s.clear();
    bool any = false;
    while (fill()) {
        any = true;
        const char* b = buf_.data();
        const void* hit = std::memchr(b + pos_, '\n', end_ - pos_);
        if (hit) {
            std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
            s.append(b + pos_, nl - pos_);
            pos_ = nl + 1;
            return true;
        }
        s.append(b + pos_, end_ - pos_);
        pos_ = end_;
    }
    return any;
}

void readSeqFile::skipLine() { skipPast('\n'); }

bool readSeqFile::skipSpace() {
    while (fill()) {
        if (!isSpace(buf_[pos_])) return true;
        ++pos_;
    }
    return false;
}

bool readSeqFile::readWord(std::string& s) {
    if (!skipSpace()) return false;
    s.clear();
    while (fill()) {
        std::size_t p = pos_;
        while (p < end_ && !isSpace(buf_[p])) ++p;
        s.append(buf_.data() + pos_, p - pos_);
        pos_ = p;
        if (p < end_) break;
    }
    return true;
}

int readSeqFile::readInt(int& v) {
    if (!skipSpace()) return 0;
    bool neg = false;
    char c = buf_[pos_];
    if (c == '+' || c == '-') {
        neg = (c == '-');
        ++pos_;
    }
    unsigned long long mag = 0;
    bool digits = false, overflow = false;
    const unsigned long long limit = neg ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
    while (fill()) {
        c = buf_[pos_];
        if (c < '0' || c > '9') break;
        digits = true;
        if (!overflow) {
            mag = mag * 10 + static_cast<unsigned long long>(c - '0');
            if (mag > limit) overflow = true;
        }
        ++pos_;
    }
    if (!digits) {
        v = 0;
        // A sign with nothing behind it at the end of the file counts as the end of the file.
        return (pos_ >= end_ && !fill()) ? 0 : -1;
    }
    if (overflow) {
        v = neg ? INT_MIN : INT_MAX;
        return -1;
    }
    v = neg ? static_cast<int>(-static_cast<long long>(mag)) : static_cast<int>(mag);
    return 1;
}

void readSeqFile::readRawLines(std::string& seq) {
    std::string line;
    while (fill() && buf_[pos_] != '>') {
        readLine(line);
        seq += line;
    }
}

void readSeqFile::readPackedSeq(std::string& seq) {
    // The record ends at a '>' that begins a line; whether the first byte of a block begins a
    // line is carried over from the block before.
    bool lineStart = true;
    while (fill()) {
        const char* b = buf_.data();
        std::size_t stop = end_;
        bool header = false;
        for (std::size_t q = pos_; q < end_;) {
            const void* hit = std::memchr(b + q, '>', end_ - q);
            if (!hit) break;
            std::size_t h = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
            if (h == pos_ ? lineStart : b[h - 1] == '\n') {
                stop = h;
                header = true;
                break;
            }
            q = h + 1;
        }
        appendPacked(seq, b + pos_, b + stop);
        if (stop > pos_) lineStart = b[stop - 1] == '\n';
        pos_ = stop;
        if (header) return;
    }
}

int readSeqFile::next_seq(std::string& name, std::string& seq) {
    if (!checkOpen()) return 0;
    seq.clear();
    do {
        if (!findHeader()) return 0;
        readLine(name);
        if (failed_) return 0;
    } while (name.empty());
    readPackedSeq(seq);
    return failed_ ? 0 : 1;
}

void readSeqFile::readPackedPieces(const LetterSink& sink) {
    // As readPackedSeq, with each block's letters handed on before the next block is read.
    std::string piece;
    bool lineStart = true;
    while (fill()) {
        const char* b = buf_.data();
        std::size_t stop = end_;
        bool header = false;
        for (std::size_t q = pos_; q < end_;) {
            const void* hit = std::memchr(b + q, '>', end_ - q);
            if (!hit) break;
            std::size_t h = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
            if (h == pos_ ? lineStart : b[h - 1] == '\n') {
                stop = h;
                header = true;
                break;
            }
            q = h + 1;
        }
        piece.clear();
        appendPacked(piece, b + pos_, b + stop);
        if (!piece.empty()) sink(piece.data(), piece.size());
        if (stop > pos_) lineStart = b[stop - 1] == '\n';
        pos_ = stop;
        if (header) return;
    }
}

int readSeqFile::next_seq_pieces(std::string& name, const LetterSink& sink) {
    if (!checkOpen()) return 0;
    do {
        if (!findHeader()) return 0;
        readLine(name);
        if (failed_) return 0;
    } while (name.empty());
    readPackedPieces(sink);
    return failed_ ? 0 : 1;
}

int readSeqFile::next_seq(std::string& name, int& number, std::string& seq) {
    if (!checkOpen()) return 0;
    seq.clear();
    if (!findHeader()) return 0;
    for (;;) {
        name.clear();
        readWord(name);
        readWord(name);
        if (readInt(number) < 0) {
            // A header number that does not parse stops the reading for good.
            failed_ = true;
            return 0;
        }
        skipLine();
        if (failed_) return 0;
        if (!name.empty()) break;
        if (!findHeader()) return 0;
    }
    readRawLines(seq);
    return failed_ ? 0 : 1;
}

int readSeqFile::next_seq(std::vector<std::string>& names, std::vector<std::string>& seqsOut, int n) {
    if (!checkOpen()) return 0;
    int count = 0;
    std::string name, seq;
    while (count < n) {
        do {
            if (!findHeader()) return count;
            readLine(name);
        } while (name.empty() && !failed_);
        seq.clear();
        readRawLines(seq);
        if (failed_) return count;
        seqsOut.push_back(seq);
        names.push_back(name);
        ++count;
    }
    return count;
}

int readSeqFile::next_seq(std::vector<std::string>& names, std::vector<std::string>& seqsOut) {
    return next_seq(names, seqsOut, 1);
}

int readSeqFile::readSeq_fasta(short reset) {
    if (!checkOpen()) return 0;
    if (reset == 1) {
        seqs.clear();
        seqNames.clear();
    }
    int count = 0;
    std::string name, seq;
    while (next_seq(name, seq)) {
        seqs.push_back(seq);
        seqNames.push_back(name);
        ++count;
    }
    return count;
}

int readSeqFile::readSeq(int len, short reset) {
    if (!checkOpen()) return 0;
    if (reset == 1) {
        seqs.clear();
        seqNames.clear();
    }
    int count = 0;
    std::string name, seq;
    while (findHeader()) {
        name.clear();
        seq.clear();
        readWord(name);
        readWord(seq);
        if (failed_) break;
        if (name.empty()) continue;
        if (len > 0 && static_cast<std::size_t>(len) > seq.size()) continue;
        if (len > 0) seq.erase(0, seq.size() - static_cast<std::size_t>(len));
        seqs.push_back(seq);
        seqNames.push_back(name);
        ++count;
    }
    return count;
}

int readSeqFile::readSeq() { return readSeq(0, 0); }
