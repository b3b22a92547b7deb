#include "seqio/readSeqFile.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "base/alphabet.h"
#include "base/run_error.h"

namespace {

using alphabet::isSpace;

// Copies the non-blank characters of [p, e) to out and returns how many. Sequence lines hold
// dozens of letters between line ends, so eight bytes at a time are tested for any byte below
// '!' (every blank is one) and copied whole when there is none; the rest goes a byte at a time,
// the write position only advancing past non-blank ones, without a branch per byte.
inline std::size_t packInto(char* out, const char* p, const char* e) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    char* const first = out;
    while (e - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // Nonzero exactly when some byte is below 0x21 (bytes from 0x80 up never count).
        if (((word - kOnes * 0x21) & ~word & kHigh) == 0) {
            std::memcpy(out, p, 8);
            out += 8;
            p += 8;
            continue;
        }
        for (const char* stop = p + 8; p < stop; ++p) {
            *out = *p;
            out += !isSpace(*p);
        }
    }
    for (; p < e; ++p) {
        *out = *p;
        out += !isSpace(*p);
    }
    return static_cast<std::size_t>(out - first);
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
    sawNul_ = sawText_ = sawHeader_ = false;
}

int readSeqFile::reSetFile(const char* name) {
    resetBuffer();
    if (!inFile.open(name ? name : "")) {
        if (notes) {
            *notes << "the file: " << (name ? name : "") << " can not be opened";
            notes->flush();
        }
        return 0;
    }
    return 1;
}

bool readSeqFile::fill() {
    if (pos_ < end_) return true;
    if (atEnd_ || failed_) return false;
    // Pages of its own, huge where the system allows: a megabyte of fresh heap memory would
    // be cleared and faulted in page by page for every file read.
    if (buf_.capacity() < kBlock) buf_.grow(kBlock);
    const std::ptrdiff_t got = inFile.read(buf_.data(), kBlock);
    if (got < 0) {
        // A read error or damaged compressed data ends the reading for good; the caller drops
        // the record in progress.
        failed_ = true;
        pos_ = end_ = 0;
        return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(got);
    if (end_ < kBlock) atEnd_ = true;  // short read: end of file
    noteContent();
    return end_ > 0;
}

void readSeqFile::noteContent() {
    const char* b = buf_.data();
    if (!sawNul_ && std::memchr(b, '\0', end_)) sawNul_ = true;
    for (std::size_t i = 0; !sawText_ && i < end_; ++i)
        if (!std::isspace(static_cast<unsigned char>(b[i]))) sawText_ = true;
}

const char* readSeqFile::notFastaReason() const {
    if (sawNul_) return "it holds a NUL byte";
    if (sawText_ && !sawHeader_) return "it holds no '>' header line";
    return nullptr;
}

bool readSeqFile::checkOpen() const {
    if (!inFile.is_open()) {
        if (notes) *notes << "There is not open file" << std::endl;
        return false;
    }
    return true;
}

bool readSeqFile::skipPast(char c) {
    while (fill()) {
        const char* b = buf_.data();
        const void* hit = std::memchr(b + pos_, c, end_ - pos_);
        if (hit) {
            sawHeader_ = true;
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
        if (!isSpace(buf_.data()[pos_])) return true;
        ++pos_;
    }
    return false;
}

bool readSeqFile::readWord(std::string& s) {
    if (!skipSpace()) return false;
    s.clear();
    while (fill()) {
        std::size_t p = pos_;
        while (p < end_ && !isSpace(buf_.data()[p])) ++p;
        s.append(buf_.data() + pos_, p - pos_);
        pos_ = p;
        if (p < end_) break;
    }
    return true;
}

int readSeqFile::readInt(int& v) {
    if (!skipSpace()) return 0;
    bool neg = false;
    char c = buf_.data()[pos_];
    if (c == '+' || c == '-') {
        neg = (c == '-');
        ++pos_;
    }
    unsigned long long mag = 0;
    bool digits = false, overflow = false;
    const unsigned long long limit = neg ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
    while (fill()) {
        c = buf_.data()[pos_];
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
    while (fill() && buf_.data()[pos_] != '>') {
        readLine(line);
        seq += line;
    }
}

std::size_t readSeqFile::packBlock(char* out, std::size_t room, bool& ended) {
    // The record ends at a '>' that begins a line; whether the first byte of a block begins a
    // line is carried over from the block before.
    const char* b = buf_.data();
    const std::size_t limit = end_ - pos_ > room ? pos_ + room : end_;
    std::size_t stop = limit;
    ended = false;
    for (std::size_t q = pos_; q < limit;) {
        const void* hit = std::memchr(b + q, '>', limit - q);
        if (!hit) break;
        const std::size_t h = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
        if (h == pos_ ? lineStart_ : b[h - 1] == '\n') {
            stop = h;
            ended = true;
            break;
        }
        q = h + 1;
    }
    const std::size_t written = packInto(out, b + pos_, b + stop);
    if (stop > pos_) lineStart_ = b[stop - 1] == '\n';
    pos_ = stop;
    return written;
}

void readSeqFile::readPackedSeq(std::string& seq) {
    lineStart_ = true;
    bool ended = false;
    while (!ended && fill()) {
        const std::size_t old = seq.size();
        seq.resize(old + (end_ - pos_));
        seq.resize(old + packBlock(seq.data() + old, end_ - pos_, ended));
    }
}

bool readSeqFile::nextHeader(std::string& name) {
    if (!checkOpen()) return false;
    do {
        if (!findHeader()) return false;
        readLine(name);
        if (failed_) return false;
    } while (name.empty());
    lineStart_ = true;
    return true;
}

std::size_t readSeqFile::nextLetters(char* dest, std::size_t room, bool& ended) {
    std::size_t done = 0;
    ended = false;
    while (done < room && !ended) {
        if (!fill()) {
            ended = true;  // the end of the file (or a failure) ends the record
            break;
        }
        done += packBlock(dest + done, room - done, ended);
    }
    otherLetters_ += alphabet::countNotNucleotide(dest, done);
    return done;
}

int readSeqFile::next_seq(std::string& name, std::string& seq) {
    seq.clear();
    if (!nextHeader(name)) return 0;
    readPackedSeq(seq);
    return failed_ ? 0 : 1;
}

int readSeqFile::next_seq_pieces(std::string& name, const LetterSink& sink) {
    if (!nextHeader(name)) return 0;
    // As next_seq, with each block's letters handed on before the next block is read.
    std::string piece;
    bool ended = false;
    while (!ended && fill()) {
        piece.resize(end_ - pos_);
        piece.resize(packBlock(piece.data(), piece.size(), ended));
        if (!piece.empty()) sink(piece.data(), piece.size());
    }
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
