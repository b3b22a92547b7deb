// The records of the sequence file, one after the other, each held whole in one buffer for the
// scanners. With read-ahead the next record is parsed on a thread of its own while the current
// one is scanned, into the front of the same buffer as the scan leaves it behind, so that memory
// stays within the largest record (and the buffer's growth) while reading and scanning overlap.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/page_buffer.h"
#include "seqio/readSeqFile.h"

class RecordStream {
public:
    // Opens seqFile; a file that cannot be opened throws a RunError, as the reader does.
    RecordStream(const std::string& seqFile, bool readAhead);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // Moves to the next record, leaving the current one; false at the end of the file or after
    // a read error (failed() tells), the record in progress then being dropped.
    bool next();

    const std::string& header() const { return header_; }
    const char* letters() const { return letters_; }
    std::size_t length() const { return length_; }

    // The letters of the current record before `position` are not read again.
    void release(std::size_t position);

    bool failed() const { return failed_; }
    // Once the file is read to its end: why it is no FASTA file at all, or nullptr.
    const char* notFastaReason() const { return reader_.notFastaReason(); }
    // Once next() has returned false: throws the RunError of a file that is no FASTA at all
    // ("Error: the sequence file <seqFile> is not a FASTA file: <why>") or of a read error
    // ("can't read file:<seqFile>"), which must not pass for a file read to its end.
    void requireReadWhole(const std::string& seqFile) const;

    // Bytes of the file taken in when the reading of the current record began and ended, and
    // the file's size (0: not known) and kind.
    std::uint64_t recordStart() const { return recordStart_; }
    std::uint64_t recordEnd() const { return recordEnd_; }
    std::uint64_t fileSize() const { return reader_.inFile.size(); }
    bool compressed() const { return reader_.inFile.compressed(); }

private:
    bool nextInline();
    bool nextFromReader();
    void readerLoop();
    // Parses one record into buffer_ (reader thread); false at the end or on a failure.
    bool readRecord(std::string& header, std::size_t& length);
    // Waits until buffer_ may be written below `limit` > at; grows it first when `at` is its
    // end. Returns the writable end.
    std::size_t waitForRoom(std::size_t at);

    readSeqFile reader_;
    const bool readAhead_;

    // The current record, as the scanning side sees it.
    std::string header_;
    const char* letters_ = nullptr;
    std::size_t length_ = 0;
    std::uint64_t recordStart_ = 0;
    std::uint64_t recordEnd_ = 0;
    bool failed_ = false;

    // Without read-ahead: the record as the reader gives it.
    PageBuffer inlineSeq_;

    // With read-ahead: one buffer shared by the record being scanned and the one being read
    // into its front. Guarded by mutex_ unless said otherwise.
    std::mutex mutex_;
    std::condition_variable changed_;
    PageBuffer buffer_;  // grown by the reader only while no record is held
    std::size_t released_ = 0;        // letters of the current record free to be overwritten
    bool holding_ = false;            // the scanning side holds a record
    bool ready_ = false;              // the reader has a record waiting to be taken
    bool finished_ = false;           // the reader has reached the end (or failed)
    bool stopping_ = false;           // the stream is being destroyed
    std::string readyHeader_;
    std::size_t readyLength_ = 0;
    std::uint64_t readyStart_ = 0, readyEnd_ = 0;
    bool readerFailed_ = false;
    bool outOfMemory_ = false;
    std::exception_ptr readerError_;  // anything else the reading threw
    std::thread thread_;
};
