#include "run/block_scanner.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// A block of a million windows holds at most a million hits (a few hundred bytes each at the
// worst cutoff) and still takes long enough to scan that handing it to the threads costs
// nothing noticeable.
constexpr std::size_t kDefaultBlockWindows = std::size_t(1) << 20;

// A block is cut into more chunks than there are threads, so that the thread that wrote the
// previous block still finds chunks left to scan.
constexpr std::size_t kChunksPerThread = 8;

// Where chunk c of a block of `span` windows cut into `chunks` starts, from the block's start:
// the chunks shrink from about twice the even share to a sliver, so that the thread that takes
// the last one leaves the others only a moment to wait at the block's end.
std::size_t chunkStart(std::size_t span, std::size_t c, std::size_t chunks) {
    const std::size_t left = chunks - c;
    return span - static_cast<std::size_t>(static_cast<unsigned __int128>(span) * left * left / (chunks * chunks));
}

}  // namespace

std::size_t sharedBlockWindows(std::size_t blockWindows, std::size_t motifs) {
    return std::max<std::size_t>(1, blockWindows / std::max<std::size_t>(1, motifs));
}

std::size_t chunkCount(unsigned parts, std::size_t span) {
    return parts == 1 ? 1 : std::min<std::size_t>(span, parts * kChunksPerThread);
}

std::size_t scanBlockWindows() {
    const char* text = std::getenv("TIVRA_SCAN_BLOCK_WINDOWS");
    if (text == nullptr || *text == '\0') return kDefaultBlockWindows;
    std::size_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end || value == 0) return kDefaultBlockWindows;
    return value;
}

std::size_t runChunks(WorkerPool& pool, unsigned parts, std::size_t first, std::size_t last,
                      const std::function<void(std::size_t c, std::size_t from, std::size_t to)>& scanChunk,
                      const std::function<void()>& alongside, const std::string& seqFile) {
    const std::size_t span = last - first;
    const std::size_t chunks = chunkCount(parts, span);
    std::atomic<std::size_t> nextChunk{0};
    PartFailures failures;
    auto task = [&](unsigned part) {
        if (part == 0 && alongside) failures.guard(alongside);
        for (std::size_t c; (c = nextChunk.fetch_add(1, std::memory_order_relaxed)) < chunks;)
            failures.guard([&] { scanChunk(c, first + chunkStart(span, c, chunks), first + chunkStart(span, c + 1, chunks)); });
    };
    pool.run(parts, task);
    if (failures.any()) failures.raise(noMemoryToScan(seqFile));
    return chunks;
}

std::size_t scanInChunks(WorkerPool& pool, unsigned parts, const MotifScanner& scanner, const char* seq,
                         std::size_t len, std::size_t first, std::size_t last,
                         std::vector<std::vector<cisMotif>>& chunkHits, const std::function<void()>& alongside,
                         const std::string& seqFile) {
    const std::size_t chunks = chunkCount(parts, last - first);
    if (chunkHits.size() < chunks) chunkHits.resize(chunks);
    return runChunks(
        pool, parts, first, last,
        [&](std::size_t c, std::size_t from, std::size_t to) {
            chunkHits[c].clear();
            scanner.scan(seq, len, from, to, chunkHits[c]);
        },
        alongside, seqFile);
}

void BlockScanner::Block::write() {
    for (std::size_t c = 0; c < chunks; ++c) lines.add(chunkHits[c]);
    chunks = 0;
}

BlockScanner::BlockScanner(WorkerPool& pool, BufferedOutput& hitFile, std::size_t blockWindows,
                           const std::string& seqFile, std::function<void()> besideEachBlock)
    : pool_(pool),
      blockWindows_(blockWindows),
      seqFile_(seqFile),
      beside_(std::move(besideEachBlock)),
      blocks_{Block(hitFile), Block(hitFile)} {}

void BlockScanner::scan(const MotifScanner& scanner, const char* seq, std::size_t len, const HitSource& source,
                        const BlockDone& done, std::size_t from) {
    const std::size_t windows = scanner.windowsIn(len);
    if (windows <= from) return;
    const unsigned parts = windows - from > blockWindows_ ? pool_.threads() : 1;
    for (std::size_t first = from; first < windows;) {
        const std::size_t last = windows - first > blockWindows_ ? first + blockWindows_ : windows;
        scanBlock(scanner, seq, len, source, first, last, parts);
        first = last;
        if (done) done(last);
    }
}

void BlockScanner::scanBlock(const MotifScanner& scanner, const char* seq, std::size_t len,
                             const HitSource& source, std::size_t first, std::size_t last, unsigned parts) {
    Block& block = blocks_[current_];
    Block& previous = blocks_[1 - current_];
    block.lines.reset(source);
    // A failed write of the hit file travels on as it is; the hits of this block are lost, as
    // those still in the hit file's buffer are.
    block.chunks = scanInChunks(
        pool_, parts, scanner, seq, len, first, last, block.chunkHits,
        [&] {
            previous.write();
            besideBlock();
        },
        seqFile_);
    current_ = 1 - current_;
}

void BlockScanner::finish() { blocks_[1 - current_].write(); }
