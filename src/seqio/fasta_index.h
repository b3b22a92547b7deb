// Random access to a FASTA file through its .fai index (the five tab-separated columns name,
// length, offset, line bases, line width that faidx tools write): an uncompressed file, or a
// BGZF one with its block index seqFile.gzi beside it (see BgzfBlocks), where the offsets count
// uncompressed bytes and a read inflates only the blocks it needs. The index is
// trusted only as far as the bytes read confirm it. Opening checks that it describes the whole
// file: every header line where the records before it end, nothing after the last. Each letter
// read, and every line it is read from, whole, must then sit where the index's line layout puts
// it and be what the sequential reader (readSeqFile) would make of it; a call that finds
// otherwise says the file does not match. Lines never read are not checked: a caller that reads
// a record in parts must see every part read before it trusts the whole.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class BgzfBlocks;
class IndexFile;

struct FastaIndexEntry {
    std::string name;
    std::uint64_t length = 0;     // letters
    std::uint64_t offset = 0;     // byte offset of the first letter
    std::uint64_t lineBases = 0;  // letters per full line
    std::uint64_t lineWidth = 0;  // bytes per full line, its line end included
};

// The name of a sequence as faidx tools give it: the first word of its header text (behind '>').
std::string_view sequenceName(std::string_view header);

class IndexedFasta {
public:
    // What stopped a call: bytes out of the index's layout, a NUL byte (no FASTA byte at all),
    // or the file could not be read.
    enum class Fault { none, layout, nulByte, readError };

    // Opens seqFile with the index at indexPath (and, for a compressed file, the block index
    // seqFile.gzi). usable() tells whether it can serve the file; problem() why not, empty when
    // there is no index at all (nothing to report then). The file is read `chunkBytes` at a time.
    IndexedFasta(const std::string& seqFile, const std::string& indexPath,
                 std::size_t chunkBytes = std::size_t(1) << 20);
    ~IndexedFasta();
    IndexedFasta(const IndexedFasta&) = delete;
    IndexedFasta& operator=(const IndexedFasta&) = delete;

    bool usable() const { return fd_ >= 0; }
    const std::string& problem() const { return problem_; }
    Fault fault() const { return fault_; }
    const std::vector<FastaIndexEntry>& records() const { return entries_; }
    // The index file's bytes, by which a caller tells one index from another.
    const std::string& indexBytes() const { return indexBytes_; }
    // Uncompressed bytes inflated so far, for a BGZF file (0 for an uncompressed one).
    std::uint64_t inflated() const;

    // The header text of record r as readSeqFile gives it (the line behind '>'), or false with
    // problem() set when the file does not hold it where the index says.
    bool header(std::size_t r, std::string& text);

    // Appends the letters [from, to) of record r (to <= its length) to out, or returns false with
    // problem() set when the bytes do not match the index. A range reaching the record's end
    // also checks that nothing follows its last letter but the line end and the next record.
    bool letters(std::size_t r, std::uint64_t from, std::uint64_t to, std::string& out);

private:
    bool mismatch(const std::string& why, Fault fault = Fault::layout);
    bool readAt(std::uint64_t at, std::size_t n, std::string& bytes);
    bool readIndex(IndexFile& index);
    bool openCompressed(const std::string& seqFile);
    bool describesWholeFile();

    const std::size_t chunkBytes_;
    int fd_ = -1;  // open while the index is usable
    std::unique_ptr<BgzfBlocks> packed_;  // the reading of a compressed file
    std::uint64_t fileSize_ = 0;
    bool compressed_ = false;  // the file starts as gzip does
    Fault fault_ = Fault::none;
    std::string indexBytes_;
    std::vector<FastaIndexEntry> entries_;
    std::string problem_;
    std::string buffer_;
};
