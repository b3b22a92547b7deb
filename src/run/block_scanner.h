// Scanning a record block by block on all threads, with the hits of each block written while the
// next one is scanned.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "output/buffered_output.h"
#include "output/hit_lines.h"
#include "run/motif_scanners.h"
#include "run/worker_pool.h"

// Windows per block: TIVRA_SCAN_BLOCK_WINDOWS when it holds a positive decimal number (tests use
// it to split small records), otherwise a size that bounds the hits held at once to a few
// hundred megabytes in the worst case.
std::size_t scanBlockWindows();

// The windows of a block that `motifs` motifs scan together: a block of all motifs holds as
// many readings as a block of one motif does.
std::size_t sharedBlockWindows(std::size_t blockWindows, std::size_t motifs);

// The chunks a block of `span` windows is cut into on `parts` threads: one on one thread, else
// more than the threads, so that a thread busy with something else first still finds some left.
std::size_t chunkCount(unsigned parts, std::size_t span);

// Windows [first, last) cut into chunkCount(parts, last - first) chunks, chunk c (windows
// [from, to)) handed to scanChunk(c, from, to) by whichever of `parts` threads of the pool finds
// it left; `alongside`, when given, runs first on one of the threads. Returns the number of
// chunks. A failure of `alongside` travels on as it is; running out of memory in a chunk throws
// "not enough memory to scan the file: <seqFile>". The one chunk loop of every scanning pass.
std::size_t runChunks(WorkerPool& pool, unsigned parts, std::size_t first, std::size_t last,
                      const std::function<void(std::size_t c, std::size_t from, std::size_t to)>& scanChunk,
                      const std::function<void()>& alongside, const std::string& seqFile);

// Scans windows [first, last) of seq[0 .. len) with scanner on `parts` threads of the pool,
// cut into chunks (more than the threads, so that a thread busy with `alongside` first still
// finds chunks left); chunk c's hits, in window order, go to chunkHits[c], which grows as
// needed. `alongside`, when given, runs first on one of the threads. Returns the number of
// chunks. A failure of `alongside` travels on as it is; running out of memory while scanning
// throws "not enough memory to scan the file: <seqFile>".
std::size_t scanInChunks(WorkerPool& pool, unsigned parts, const MotifScanner& scanner, const char* seq,
                         std::size_t len, std::size_t first, std::size_t last,
                         std::vector<std::vector<cisMotif>>& chunkHits, const std::function<void()>& alongside,
                         const std::string& seqFile);

// Two blocks are in flight: while the pool's threads scan one, the calling thread first writes
// the hits of the one before, then joins the scan. A record of at most one block is scanned by
// the calling thread alone. Hit lines come out in window order whatever the number of threads.
class BlockScanner {
public:
    // seqFile names the scanned file in the message of a failure. besideEachBlock, when given,
    // runs on the calling thread with every block, while any other threads scan (the scanning
    // pass reads the next record ahead there, as far as the scan has released the letters).
    BlockScanner(WorkerPool& pool, BufferedOutput& hitFile, std::size_t blockWindows, const std::string& seqFile,
                 std::function<void()> besideEachBlock = nullptr);

    // Runs besideEachBlock, if any; for the passes that scan blocks of their own.
    void besideBlock() const {
        if (beside_) beside_();
    }

    // Told after every scanned block how many of the record's windows are done; the letters
    // before that window are not read again by this scan.
    using BlockDone = std::function<void(std::size_t windowsDone)>;

    // Scans every window of the record seq[0 .. len) from window `from` on with scanner; its
    // hits go to the hit file and the tally as `source` says, the last block's only at the next
    // scan or at finish.
    void scan(const MotifScanner& scanner, const char* seq, std::size_t len, const HitSource& source,
              const BlockDone& done = nullptr, std::size_t from = 0);

    // Writes the hits still held.
    void finish();

private:
    // The hits of one scanned block, chunk by chunk in window order, with the lines they go to.
    struct Block {
        explicit Block(BufferedOutput& out) : lines(out) {}
        void write();

        HitLines lines;
        std::vector<std::vector<cisMotif>> chunkHits;  // storage kept across blocks
        std::size_t chunks = 0;                        // chunks in use; 0: nothing to write
    };

    // Scans windows [first, last) of seq on `parts` threads after handing the previous block's
    // hits to the calling thread to write.
    void scanBlock(const MotifScanner& scanner, const char* seq, std::size_t len, const HitSource& source,
                   std::size_t first, std::size_t last, unsigned parts);

    WorkerPool& pool_;
    const std::size_t blockWindows_;
    const std::string seqFile_;
    const std::function<void()> beside_;
    Block blocks_[2];
    int current_ = 0;
};
