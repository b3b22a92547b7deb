// Scanning a record with every motif in one pass over its blocks, for runs of several motifs:
// each block of windows is scanned against all motifs while its letters are in cache (see
// MotifSetScanner), yet the hit lines come out as from one pass per motif, motif after motif.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/bed_lines.h"
#include "output/buffered_output.h"
#include "output/hit_lines.h"
#include "run/block_scanner.h"
#include "run/motif_scanners.h"
#include "run/worker_pool.h"
#include "scan/motif_set_scanner.h"

class MotifSetPass {
public:
    // `blocks` scans what the shared pass leaves to single motifs; blockWindows bounds the
    // hits held at once as it does there. seqFile names the scanned file in a failure.
    MotifSetPass(WorkerPool& pool, BlockScanner& blocks, BufferedOutput& hitFile,
                 const std::deque<MotifScanner>& scanners, std::size_t blockWindows, const std::string& seqFile);

    // The hits of motif m go where sourceOf(m) says.
    using SourceOf = std::function<HitSource(std::size_t motif)>;
    // Told how far the scan of the record has come: `motif` is the motif count while every
    // motif moves on together, else the one motif scanning, and windowsDone its windows done.
    using Progress = std::function<void(std::size_t motif, std::size_t windowsDone)>;
    // Told that the letters of the record before a position are not read again.
    using Release = std::function<void(std::size_t position)>;

    // Scans every window of the record seq[0 .. len) with every motif and writes all its hits,
    // those of motif 0 first, then those of motif 1, and so on, each motif's in window order.
    // The hits of the later motifs are held until their turn; when they grow past the bound,
    // the shared pass ends there and each motif scans the rest of the record on its own, in
    // its turn. Every line of the record is in the files (or their buffers) when this returns.
    void scanRecord(const char* seq, std::size_t len, const SourceOf& sourceOf, const Progress& progress,
                    const Release& release);

private:
    // The hits of one scanned block: per chunk, per motif, in window order.
    struct Block {
        std::vector<std::vector<std::vector<cisMotif>>> chunkHits;  // storage kept across blocks
        std::size_t chunks = 0;                                     // chunks in use; 0: none
    };

    // Scans windows [first, last) with every motif on `parts` threads while the calling thread
    // first hands the previous block on.
    void scanBlock(const char* seq, std::size_t len, std::size_t first, std::size_t last, unsigned parts);
    // Motif 0's hits of a block to the hit file, the others' to the hits held for their turn.
    void handOn(Block& block);
    // Writes the held hits of every motif from 1 on, in motif order. With several threads their
    // lines are formatted side by side, in pieces of whole motifs kept in memory, each of which
    // goes into the files, in piece order, as soon as the pieces before it are in, while the
    // other threads go on formatting. The first failure in motif order is thrown, as writing
    // them one after the other would.
    void writeHeld(const SourceOf& sourceOf);
    // The held hits of one motif through `lines`, then let go.
    void writeHeldOf(std::size_t motif, const HitSource& source, HitLines& lines);
    // The record's held hits are written: none held, their room kept within bounds.
    void endHeld();

    // The lines of one piece of the held hits, formatted on any thread, kept until their turn.
    struct Kept {
        BufferedOutput hits;
        std::optional<BedLines> bed;  // with a BED file
        HitLines lines{hits};
    };

    WorkerPool& pool_;
    BlockScanner& blocks_;
    const std::deque<MotifScanner>& scanners_;
    MotifSetScanner set_;
    const std::size_t blockWindows_;
    const std::string seqFile_;
    BufferedOutput& hitFile_;
    HitLines lines_;
    Block inFlight_[2];
    int current_ = 0;
    std::vector<std::vector<cisMotif>> held_;  // per motif from 1 on: hits waiting for its turn
    std::size_t heldCount_ = 0;
    std::deque<Kept> kept_;  // per piece, made when first needed
};
