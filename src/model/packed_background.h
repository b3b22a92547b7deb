// The records of a background file, read once and kept in memory for the training of every
// motif: each motif's background model counts the windows of every record again, and reading
// and decompressing the file once per motif dominated the cost of a large motif collection.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PackedBackground {
public:
    // Reads every record of the file with the project's FASTA reader (plain, gzip or BGZF, "-"
    // for standard input). A file that cannot be opened throws the reader's RunError. A read
    // error is not thrown here: the records before it are kept and readFailed() says so, for
    // the training to report it in its own place.
    // When `stop` is given and turns true, the reading ends early, between two blocks of the
    // file, and what was read is incomplete: for a reading no one will use any more.
    explicit PackedBackground(const std::string& file, const std::atomic<bool>* stop = nullptr);
    // The records given as letters (white space already taken out, as the reader does), kept
    // as a file's would be; `name` stands for the file in messages.
    PackedBackground(const std::string& name, const std::vector<std::string>& sequences);

    const std::string& fileName() const { return fileName_; }
    bool readFailed() const { return failed_; }
    std::size_t records() const { return records_.size(); }
    std::size_t length(std::size_t record) const { return records_[record].length; }

    // The record's letters as the reader gave them, lower-cased (the only form the counting
    // sees), into out[0 .. length(record)).
    void unpack(std::size_t record, char* out) const;
    // The same letters each replaced by codeOf[letter], in one pass: what the scoring of every
    // window reads.
    void unpackCodes(std::size_t record, const std::array<std::uint8_t, 256>& codeOf, std::uint8_t* out) const;

private:
    // A stretch of one letter other than a, c, g, t inside a record (N runs, IUPAC codes, '-').
    struct OtherRun {
        std::uint64_t start;
        std::uint64_t length;
        char letter;
    };
    struct Record {
        std::uint64_t length;
        std::uint64_t offset;  // into packed_ (4 letters a byte), or into plain_
        std::uint64_t firstRun;
        std::uint64_t endRun;
        bool plain;  // stored a byte a letter: too many other letters to pay for the runs
    };

    void add(const char* seq, std::size_t n);

    std::string fileName_;
    bool failed_ = false;
    std::vector<Record> records_;
    std::vector<std::uint8_t> packed_;
    std::vector<char> plain_;
    std::vector<OtherRun> runs_;
};
