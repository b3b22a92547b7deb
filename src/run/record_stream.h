// The records of the sequence file, one after the other, each held whole in one buffer for the
// scanners. With read-ahead the next record is parsed into the front of the same buffer as the
// scan leaves the current one behind, so that memory stays within the largest record (and the
// buffer's growth) while reading and scanning overlap. The scanning pass does that reading
// itself, a share at a time alongside its scanning threads (readAhead), rather than on a thread
// of its own: a reader thread woken for every block took a processor from a scanning thread
// each time, and the other threads waited for the one held up. Only the first record, read
// while the motifs are trained, is read on a thread of its own.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

#include "base/page_buffer.h"
#include "seqio/readSeqFile.h"

class RecordStream {
public:
    // Opens seqFile; a file that cannot be opened throws a RunError, as the reader does. With
    // readAhead the first record is read at once on a thread of its own.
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

    // With read-ahead: reads as much of the next record as the released letters make room for.
    // Called on the thread that calls next() and release(), while other threads may scan the
    // current record's letters from the last released position on.
    void readAhead();

    bool failed() const { return failed_; }
    // Once next() has returned false: the letters of the file that are not a, c, g, t or n.
    std::uint64_t otherLetters() const { return reader_.otherLetters(); }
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
    // The record being read ahead into the front of buffer_.
    struct Pending {
        bool started = false;  // its header is read
        bool complete = false;  // read to its end, or the file ended or failed (then !found)
        bool found = false;     // a record was there
        std::string header;
        std::size_t length = 0;  // letters read so far
        std::uint64_t start = 0, end = 0;
    };

    bool nextInline();
    bool nextFromReadAhead();
    // Reads the pending record on as far as the buffer allows: below the released letters of
    // a held record, anywhere in the buffer (growing it when mayGrow) when none is held, at
    // most `step` letters per call of the reader. Stops early once the stream is being
    // destroyed.
    void readPending(bool mayGrow, std::size_t step);
    // The first record, on its own thread.
    void readFirst();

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
    // into its front.
    PageBuffer buffer_;
    bool holding_ = false;       // the scanning side holds a record in buffer_
    std::size_t released_ = 0;   // letters of the held record free to be overwritten
    Pending pending_;

    // The first record's thread; until it is joined only it touches the reader and the buffer.
    std::thread first_;
    std::atomic<bool> stopping_{false};
    std::exception_ptr firstError_;
};
