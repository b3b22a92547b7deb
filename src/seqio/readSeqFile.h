// Reader of FASTA-style sequence files: one record per header line starting with '>'. The file
// may be gzip- or BGZF-compressed, and "-" reads standard input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/page_buffer.h"
#include "seqio/byte_source.h"

class readSeqFile {
public:
    std::string fileName;               // name passed to the constructor (kept for messages)
    ByteSource inFile;                  // the open file, if any; read in large blocks into the
                                        // reader's own buffer, so its position runs ahead of the
                                        // record position
    std::vector<std::string> seqs;      // filled by readSeq_fasta / readSeq
    std::vector<std::string> seqNames;  // index for index with seqs
    // Where reSetFile tells of a file it cannot open, and a reading call of a reader without
    // a file tells of that; nothing is said when null (the return value says it too).
    std::ostream* notes = nullptr;

    readSeqFile();
    // Opens the file; a file that cannot be opened throws a RunError (status 1).
    explicit readSeqFile(const char* name);
    ~readSeqFile();
    readSeqFile(const readSeqFile&) = delete;
    readSeqFile& operator=(const readSeqFile&) = delete;

    int reSetFile(const char* name);

    // The operation the program uses: header text behind '>' and the record's sequence.
    int next_seq(std::string& name, std::string& seq);
    int next_seq(std::string& name, int& number, std::string& seq);
    // The same records as next_seq(name, seq), with the sequence handed to `sink` in pieces of
    // at most a block's letters instead of being stored, so that a record of any length passes
    // through a fixed amount of memory. The pieces, joined, are the sequence next_seq gives.
    using LetterSink = std::function<void(const char* letters, std::size_t count)>;
    int next_seq_pieces(std::string& name, const LetterSink& sink);
    int next_seq(std::vector<std::string>& names, std::vector<std::string>& seqs, int n);
    int next_seq(std::vector<std::string>& names, std::vector<std::string>& seqs);

    // The record of next_seq(name, seq) in pieces, for a caller that keeps the letters in its
    // own storage: nextHeader reads the header text of the next record (false at the end of the
    // file or on a failure), then every nextLetters call copies up to `room` further letters
    // of its sequence to dest and returns how many; `ended` is set once the record is complete.
    bool nextHeader(std::string& name);
    std::size_t nextLetters(char* dest, std::size_t room, bool& ended);
    // Of the letters nextLetters has given so far, those that are not a, c, g, t or n (any case).
    std::uint64_t otherLetters() const { return otherLetters_; }

    int readSeq_fasta(short reset);
    int readSeq(int len, short reset);
    int readSeq();

    // True once a read error or an unparsable header number has stopped the reading; every
    // reading call then returns 0 until reSetFile opens a file again.
    bool failed() const { return failed_; }

    // Once the file is read to its end: why it is not FASTA at all, or nullptr. A NUL byte
    // anywhere, or text other than white space without a single '>', is no FASTA; a file of
    // nothing or of white space only is an empty one.
    const char* notFastaReason() const;

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 20;

    PageBuffer buf_;          // block of the file not yet consumed: [pos_, end_)
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;      // the file has no more bytes behind end_
    bool failed_ = false;     // sticky: read error or parse failure
    bool lineStart_ = true;   // the sequence read next begins a line
    bool sawNul_ = false;     // a NUL byte was read
    std::uint64_t otherLetters_ = 0;
    bool sawText_ = false;    // a byte other than white space was read
    bool sawHeader_ = false;  // a '>' was found

    void resetBuffer();
    bool fill();                         // makes pos_ < end_ unless the file is exhausted
    void noteContent();                  // what the block just read says about the format
    bool checkOpen() const;
    bool skipPast(char c);               // consumes everything up to and including the next c
    bool findHeader();                   // consumes everything up to and including the next '>'
    bool readLine(std::string& s);       // rest of the line, '\n' consumed and not stored
    bool skipSpace();                    // false when the file ends first
    bool readWord(std::string& s);       // white-space-delimited word; s unchanged if none
    int readInt(int& v);                 // 1 read, 0 end of file first, -1 no number there
    void skipLine();
    void readRawLines(std::string& seq); // lines appended unchanged up to the next '>' line
    void readPackedSeq(std::string& seq);// non-blank characters up to the next '>' line
    // The non-blank characters of the buffered block from pos_ on to out, at most `room` bytes of
    // the block taken, stopping before a '>' that begins a line (`ended` then set).
    std::size_t packBlock(char* out, std::size_t room, bool& ended);
};
