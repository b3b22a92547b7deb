// Random access to the uncompressed bytes of a BGZF file (what bgzip writes: gzip members that
// each hold at most 64 KiB of data) through its block index, the .gzi file that `bgzip -i` and
// `samtools faidx` write beside it. A read inflates only the blocks that hold the bytes asked for.
//
// The block index is checked against the file before it is used: every block's header and
// trailer are read (a few bytes each, nothing is inflated), and the index must name every block
// that holds data, where it starts in the file and how many uncompressed bytes come before it.
// So a block index of another file, a cut or damaged one, a file that is not BGZF throughout or
// that ends without BGZF's end-of-file block (cut between two blocks) is found at opening,
// before a single letter is handed on. Its modification time is not compared: `bgzip -i` writes
// the index just before it closes the file. The block index is read once, and only when it is a
// regular file of a size a block index of the file can have (see IndexFile); the blocks are
// then found by the offsets the walk through the file confirmed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BGZF;

class BgzfBlocks {
public:
    // Opens the compressed file seqFile with the block index at blockIndexPath. usable() tells
    // whether the file can be read at random; problem() why not (the block index is named by
    // blockIndexPath as given).
    BgzfBlocks(const std::string& seqFile, const std::string& blockIndexPath);
    ~BgzfBlocks();
    BgzfBlocks(const BgzfBlocks&) = delete;
    BgzfBlocks& operator=(const BgzfBlocks&) = delete;

    bool usable() const { return packed_ != nullptr; }
    const std::string& problem() const { return problem_; }

    // The length of the uncompressed data.
    std::uint64_t size() const { return size_; }

    // The uncompressed bytes [at, at + n), fewer where the data ends; false when a block cannot
    // be read or inflated (a read error, as for the sequential reader).
    bool readAt(std::uint64_t at, std::size_t n, std::string& bytes);

    // The uncompressed bytes inflated so far: what the reading has cost.
    std::uint64_t inflated() const { return inflated_; }

private:
    struct Block {
        std::uint64_t start;      // byte offset in the file of the block's header
        std::uint64_t end;        // byte offset in the file of the byte after the block
        std::uint64_t dataStart;  // uncompressed bytes before it
        std::uint32_t dataSize;   // uncompressed bytes in it, more than 0
    };

    bool refuse(const std::string& why);
    bool walkBlocks(int fd, std::uint64_t fileSize, const std::vector<std::uint64_t>& index);
    bool load(std::size_t block);

    BGZF* packed_ = nullptr;
    std::string problem_;
    std::vector<Block> blocks_;
    std::uint64_t size_ = 0;
    std::uint64_t inflated_ = 0;
    // The block last inflated, kept whole: headers and lines read one after the other mostly
    // fall into the same block.
    std::size_t loaded_ = SIZE_MAX;
    std::string data_;
};
