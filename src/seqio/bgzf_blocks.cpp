#include "seqio/bgzf_blocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>

#include "seqio/index_file.h"

namespace {

constexpr std::size_t kHeaderBytes = 18;      // a BGZF block's gzip header with its BC field
constexpr std::size_t kTrailerBytes = 8;      // CRC-32 and the uncompressed length
constexpr std::uint32_t kMaxData = 1u << 16;  // uncompressed bytes a block can hold

std::uint64_t littleEndian(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The header htslib takes for a BGZF block: gzip, deflate, an extra field of exactly the one
// "BC" subfield that holds the block's size.
bool isBlockHeader(const unsigned char* h) {
    return h[0] == 0x1f && h[1] == 0x8b && h[2] == 8 && (h[3] & 4) != 0 && littleEndian(h + 10, 2) == 6 &&
           h[12] == 'B' && h[13] == 'C' && littleEndian(h + 14, 2) == 2;
}

// Up to n bytes at `at`; fewer only at the end of the file or on a read error.
std::size_t readUpTo(int fd, std::uint64_t at, unsigned char* dest, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, dest + done, n - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// The entries of a .gzi file: their number, then each block's file offset and uncompressed
// offset, all 64-bit little-endian. False when the bytes are no such list.
bool parseBlockIndex(const std::string& bytes, std::vector<std::uint64_t>& entries) {
    if (bytes.size() < 8 || (bytes.size() - 8) % 16 != 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint64_t count = littleEndian(p, 8);
    if (count != (bytes.size() - 8) / 16) return false;
    entries.clear();
    for (std::size_t i = 8; i < bytes.size(); i += 8) entries.push_back(littleEndian(p + i, 8));
    return true;
}

class FileHandle {
public:
    explicit FileHandle(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

BgzfBlocks::BgzfBlocks(const std::string& seqFile, const std::string& blockIndexPath) {
    const FileHandle file(seqFile);
    struct stat info {};
    if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0) {
        refuse("the sequence file cannot be read");
        return;
    }
    unsigned char head[kHeaderBytes];
    if (readUpTo(file.fd(), 0, head, sizeof head) != sizeof head || !isBlockHeader(head)) {
        refuse("the sequence file is compressed with gzip, not bgzip, so it can only be read from its start");
        return;
    }

    // The index holds 16 bytes for each block but the first after a count of 8 bytes, and every
    // block takes at least its header and trailer: a larger index cannot be the file's.
    const std::uint64_t mostIndexBytes =
        8 + 16 * (static_cast<std::uint64_t>(info.st_size) / (kHeaderBytes + kTrailerBytes));
    std::string indexBytes;
    {
        IndexFile index(blockIndexPath);
        if (index.kind() == IndexFile::Kind::unopened) {
            refuse(index.openError() == ENOENT ? "the sequence file has no block index " + blockIndexPath +
                                                     " (samtools faidx writes one)"
                                               : "the block index " + blockIndexPath + " cannot be read");
            return;
        }
        if (index.kind() == IndexFile::Kind::notRegular) {
            refuse("the block index " + blockIndexPath + " is not a regular file");
            return;
        }
        switch (index.read(mostIndexBytes, indexBytes)) {
        case IndexFile::Reading::done:
            break;
        case IndexFile::Reading::tooLarge:
            refuse("the block index " + blockIndexPath + " is larger than a block index of the sequence file can be");
            return;
        case IndexFile::Reading::failed:
            refuse("the block index " + blockIndexPath + " cannot be read");
            return;
        }
    }
    std::vector<std::uint64_t> entries;
    if (!parseBlockIndex(indexBytes, entries)) {
        refuse("the block index " + blockIndexPath + " is not a BGZF block index");
        return;
    }
    if (!walkBlocks(file.fd(), static_cast<std::uint64_t>(info.st_size), entries)) {
        if (problem_.empty())
            refuse("the block index " + blockIndexPath + " does not match the blocks of the sequence file");
        return;
    }

    // The library would report its own failures on standard error; here they become reasons.
    hts_set_log_level(HTS_LOG_OFF);
    packed_ = bgzf_open(seqFile.c_str(), "r");
    if (packed_ == nullptr) {
        refuse("the sequence file cannot be read");
        return;
    }
    // BGZF data ends with an empty block, the end-of-file marker; a file without it was cut
    // between two blocks (gzip -t passes it), and its reading from the start fails as well.
    if (bgzf_check_EOF(packed_) != 1) refuse("the sequence file ends without the end-of-file block of BGZF");
}

BgzfBlocks::~BgzfBlocks() {
    if (packed_ != nullptr) (void)bgzf_close(packed_);
}

bool BgzfBlocks::refuse(const std::string& why) {
    if (packed_ != nullptr) (void)bgzf_close(packed_);
    packed_ = nullptr;
    if (problem_.empty()) problem_ = why;
    return false;
}

// Block after block from the file's start, reading of each only its header and its trailer's
// length (with the next block's header, in one read). Every block that holds data must be an
// entry of the index with the uncompressed bytes counted so far, the first excepted (the index
// leaves it out); empty blocks (the end-of-file marker) may be named or not. Returns false
// with problem() empty when the index does not match, set when the file is not BGZF to its end.
bool BgzfBlocks::walkBlocks(int fd, std::uint64_t fileSize, const std::vector<std::uint64_t>& index) {
    const std::string notWhole = "the sequence file is not BGZF-compressed throughout";
    const std::size_t entries = index.size() / 2;
    std::size_t e = 0;
    std::uint64_t at = 0, dataStart = 0;
    // The trailer's length of the block before, then the header of the block at `at`.
    unsigned char bytes[4 + kHeaderBytes];
    if (readUpTo(fd, 0, bytes + 4, kHeaderBytes) != kHeaderBytes) return refuse(notWhole);
    for (;;) {
        const unsigned char* header = bytes + 4;
        if (!isBlockHeader(header)) return refuse(notWhole);
        const std::uint64_t blockSize = littleEndian(header + 16, 2) + 1;
        if (blockSize < kHeaderBytes + kTrailerBytes || blockSize > fileSize - at) return refuse(notWhole);
        const std::uint64_t next = at + blockSize;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bytes, fileSize - next + 4));
        if (readUpTo(fd, next - 4, bytes, want) != want) return refuse(notWhole);
        const std::uint64_t dataSize = littleEndian(bytes, 4);
        if (dataSize > kMaxData) return refuse(notWhole);

        if (e < entries && index[2 * e] < at) return false;  // an entry inside a block
        if (e < entries && index[2 * e] == at) {
            if (index[2 * e + 1] != dataStart) return false;
            ++e;
        } else if (at != 0 && dataSize > 0) {
            return false;  // a block the index leaves out
        }
        if (dataSize > 0) blocks_.push_back({at, next, dataStart, static_cast<std::uint32_t>(dataSize)});
        dataStart += dataSize;
        at = next;
        if (at == fileSize) break;
        if (want != sizeof bytes) return refuse(notWhole);  // less than a header after the block
    }
    if (e != entries) return false;  // entries beyond the last block
    size_ = dataStart;
    return true;
}

bool BgzfBlocks::load(std::size_t block) {
    const Block& b = blocks_[block];
    loaded_ = SIZE_MAX;
    data_.resize(b.dataSize);
    // The seek goes to the block's start in the file, as the walk found it. Read to its end,
    // the library stands at the next block's start; a block that inflates to another length
    // than its trailer says stands elsewhere.
    if (bgzf_seek(packed_, static_cast<std::int64_t>(b.start) << 16, SEEK_SET) != 0) return false;
    if (bgzf_read(packed_, data_.data(), b.dataSize) != static_cast<ssize_t>(b.dataSize)) return false;
    if (static_cast<std::uint64_t>(bgzf_tell(packed_) >> 16) != b.end) return false;
    inflated_ += b.dataSize;
    loaded_ = block;
    return true;
}

bool BgzfBlocks::readAt(std::uint64_t at, std::size_t n, std::string& bytes) {
    bytes.clear();
    if (packed_ == nullptr) return false;
    while (bytes.size() < n && at < size_) {
        if (loaded_ == SIZE_MAX || at < blocks_[loaded_].dataStart ||
            at - blocks_[loaded_].dataStart >= blocks_[loaded_].dataSize) {
            const auto holding = std::upper_bound(blocks_.begin(), blocks_.end(), at,
                                                  [](std::uint64_t x, const Block& b) { return x < b.dataStart; });
            if (!load(static_cast<std::size_t>(holding - blocks_.begin()) - 1)) return false;
        }
        const Block& b = blocks_[loaded_];
        const std::size_t from = static_cast<std::size_t>(at - b.dataStart);
        const std::size_t take = std::min(n - bytes.size(), b.dataSize - from);
        bytes.append(data_, from, take);
        at += take;
    }
    return true;
}
