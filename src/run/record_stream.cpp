#include "run/record_stream.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "base/run_error.h"

namespace {

// The read-ahead buffer starts at this size and doubles whenever a record outgrows it.
constexpr std::size_t kFirstCapacity = std::size_t(1) << 20;

// The first record's thread reads at most this many letters at a time, so that a stream given
// up during training stops it soon.
constexpr std::size_t kFirstStep = std::size_t(1) << 22;

}  // namespace

RecordStream::RecordStream(const std::string& seqFile, bool readAhead)
    : reader_(seqFile.c_str()), readAhead_(readAhead) {
    if (readAhead_) first_ = std::thread([this] { readFirst(); });
}

RecordStream::~RecordStream() {
    stopping_.store(true);
    if (first_.joinable()) first_.join();
}

void RecordStream::requireReadWhole(const std::string& seqFile) const {
    if (const char* why = notFastaReason())
        throw RunError("Error: the sequence file " + seqFile + " is not a FASTA file: " + why + "\n");
    if (failed()) throw RunError("can't read file:" + seqFile + "\n");
}

bool RecordStream::next() { return readAhead_ ? nextFromReadAhead() : nextInline(); }

bool RecordStream::nextInline() {
    recordStart_ = reader_.inFile.consumed();
    std::size_t at = 0;
    bool read = reader_.nextHeader(header_);
    for (bool ended = !read; !ended;) {
        if (at == inlineSeq_.capacity()) inlineSeq_.grow(std::max(kFirstCapacity, inlineSeq_.capacity() * 2));
        at += reader_.nextLetters(inlineSeq_.data() + at, inlineSeq_.capacity() - at, ended);
    }
    if (!read || reader_.failed()) {
        failed_ = reader_.failed();
        letters_ = nullptr;
        length_ = 0;
        return false;
    }
    recordEnd_ = reader_.inFile.consumed();
    letters_ = inlineSeq_.data();
    length_ = at;
    return true;
}

void RecordStream::readFirst() {
    try {
        readPending(true, kFirstStep);
    } catch (...) {
        firstError_ = std::current_exception();
    }
}

bool RecordStream::nextFromReadAhead() {
    try {
        if (first_.joinable()) {
            first_.join();
            if (firstError_) {
                pending_.complete = true;
                std::rethrow_exception(std::exchange(firstError_, nullptr));
            }
        }
        // The current record is left: the rest of the next one is read here, into a buffer
        // that may now grow.
        holding_ = false;
        readPending(true, SIZE_MAX);
    } catch (const std::bad_alloc&) {
        throw RunError("not enough memory to read the file: " + reader_.fileName + "\n");
    }
    if (!pending_.found) {
        failed_ = reader_.failed();
        letters_ = nullptr;
        length_ = 0;
        return false;
    }
    header_.swap(pending_.header);
    letters_ = buffer_.data();
    length_ = pending_.length;
    recordStart_ = pending_.start;
    recordEnd_ = pending_.end;
    pending_ = Pending();
    holding_ = true;
    released_ = 0;
    return true;
}

void RecordStream::release(std::size_t position) {
    if (readAhead_ && position > released_) released_ = position;
}

void RecordStream::readAhead() {
    if (!readAhead_ || first_.joinable()) return;
    try {
        readPending(false, SIZE_MAX);
    } catch (const std::bad_alloc&) {
        throw RunError("not enough memory to read the file: " + reader_.fileName + "\n");
    }
}

void RecordStream::readPending(bool mayGrow, std::size_t step) {
    Pending& p = pending_;
    if (p.complete) return;
    if (!p.started) {
        p.start = reader_.inFile.consumed();
        p.started = true;
        if (!reader_.nextHeader(p.header)) {
            p.complete = true;
            return;
        }
    }
    for (;;) {
        if (stopping_.load(std::memory_order_relaxed)) return;
        // The held record still needs [released_, length_) of the buffer; the rest is free.
        std::size_t limit = buffer_.capacity();
        if (holding_ && p.length < length_) limit = std::max(p.length, released_);
        if (limit == p.length) {
            if (!mayGrow || holding_) return;  // no room before more of the held record is released
            buffer_.grow(std::max(kFirstCapacity, buffer_.capacity() * 2));
            continue;
        }
        limit = std::min(limit, p.length + std::min(step, limit - p.length));
        bool ended = false;
        p.length += reader_.nextLetters(buffer_.data() + p.length, limit - p.length, ended);
        if (ended) {
            p.complete = true;
            p.found = !reader_.failed();
            p.end = reader_.inFile.consumed();
            return;
        }
    }
}
