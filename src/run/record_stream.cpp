#include "run/record_stream.h"

#include <algorithm>
#include <new>

#include "base/run_error.h"

namespace {

// The read-ahead buffer starts at this size and doubles whenever a record outgrows it.
constexpr std::size_t kFirstCapacity = std::size_t(1) << 20;

}  // namespace

RecordStream::RecordStream(const std::string& seqFile, bool readAhead)
    : reader_(seqFile.c_str()), readAhead_(readAhead) {
    if (readAhead_) thread_ = std::thread([this] { readerLoop(); });
}

RecordStream::~RecordStream() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RecordStream::requireReadWhole(const std::string& seqFile) const {
    if (const char* why = notFastaReason())
        throw RunError("Error: the sequence file " + seqFile + " is not a FASTA file: " + why + "\n");
    if (failed()) throw RunError("can't read file:" + seqFile + "\n");
}

bool RecordStream::next() { return readAhead_ ? nextFromReader() : nextInline(); }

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

bool RecordStream::nextFromReader() {
    std::unique_lock<std::mutex> lock(mutex_);
    holding_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return ready_ || finished_; });
    if (outOfMemory_) throw RunError("not enough memory to read the file: " + reader_.fileName + "\n");
    if (readerError_) std::rethrow_exception(readerError_);
    if (!ready_) {
        failed_ = readerFailed_;
        letters_ = nullptr;
        length_ = 0;
        return false;
    }
    header_.swap(readyHeader_);
    letters_ = buffer_.data();
    length_ = readyLength_;
    recordStart_ = readyStart_;
    recordEnd_ = readyEnd_;
    ready_ = false;
    holding_ = true;
    released_ = 0;
    changed_.notify_all();
    return true;
}

void RecordStream::release(std::size_t position) {
    if (!readAhead_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (position <= released_) return;
        released_ = position;
    }
    changed_.notify_all();
}

void RecordStream::readerLoop() {
    try {
        for (;;) {
            std::string header;
            std::size_t length = 0;
            const std::uint64_t start = reader_.inFile.consumed();
            const bool got = readRecord(header, length);
            std::unique_lock<std::mutex> lock(mutex_);
            if (stopping_) return;
            if (!got) {
                finished_ = true;
                readerFailed_ = reader_.failed();
                changed_.notify_all();
                return;
            }
            readyHeader_.swap(header);
            readyLength_ = length;
            readyStart_ = start;
            readyEnd_ = reader_.inFile.consumed();
            ready_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !ready_ || stopping_; });
            if (stopping_) return;
        }
    } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> lock(mutex_);
        outOfMemory_ = true;
        finished_ = true;
        changed_.notify_all();
    } catch (...) {
        // Passed on to the scanning side, which raises it in place of the next record.
        std::lock_guard<std::mutex> lock(mutex_);
        readerError_ = std::current_exception();
        finished_ = true;
        changed_.notify_all();
    }
}

bool RecordStream::readRecord(std::string& header, std::size_t& length) {
    if (!reader_.nextHeader(header)) return false;
    std::size_t at = 0;
    for (bool ended = false; !ended;) {
        const std::size_t limit = waitForRoom(at);
        if (limit == 0) return false;  // the stream is being destroyed
        at += reader_.nextLetters(buffer_.data() + at, limit - at, ended);
    }
    length = at;
    return !reader_.failed();
}

std::size_t RecordStream::waitForRoom(std::size_t at) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_) return 0;
        // The record being scanned still needs [released_, length_) of the buffer; the rest is
        // free.
        std::size_t limit = buffer_.capacity();
        if (holding_ && at < length_) limit = at < released_ ? released_ : at;
        if (limit > at) return limit;
        if (at == buffer_.capacity() && !holding_) {
            // Nobody reads the buffer now: the scanning side waits for this record.
            buffer_.grow(std::max(kFirstCapacity, buffer_.capacity() * 2));
            return buffer_.capacity();
        }
        changed_.wait(lock);
    }
}
