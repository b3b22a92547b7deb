#include "run/motif_set_pass.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <mutex>

MotifSetPass::MotifSetPass(WorkerPool& pool, BlockScanner& blocks, BufferedOutput& hitFile,
                           const std::deque<MotifScanner>& scanners, std::size_t blockWindows,
                           const std::string& seqFile)
    : pool_(pool),
      blocks_(blocks),
      scanners_(scanners),
      set_(scannerPointers(scanners), forEachOn(pool, noMemoryToScan(seqFile))),
      blockWindows_(blockWindows),
      seqFile_(seqFile),
      hitFile_(hitFile),
      lines_(hitFile),
      held_(scanners.size()) {}

void MotifSetPass::scanRecord(const char* seq, std::size_t len, const SourceOf& sourceOf,
                              const Progress& progress, const Release& release) {
    const std::size_t motifs = scanners_.size();
    const std::size_t windows = mostWindowsIn(scanners_, len);
    const std::size_t step = sharedBlockWindows(blockWindows_, motifs);
    const unsigned parts = windows > step ? pool_.threads() : 1;

    // The shared pass, block by block, until the record ends or the held hits pass half a
    // block's windows: with the block in flight, no more hits are held at once than the two
    // blocks of one motif's pass may hold.
    lines_.reset(sourceOf(0));
    std::size_t done = 0;
    while (done < windows && heldCount_ <= blockWindows_ / 2) {
        const std::size_t last = windows - done > step ? done + step : windows;
        scanBlock(seq, len, done, last, parts);
        done = last;
        if (progress) progress(motifs, done);
        if (release) release(done);
    }
    handOn(inFlight_[1 - current_]);
    if (done == windows) {
        writeHeld(sourceOf);
        endHeld();
        return;
    }

    // Motif by motif: the hits held, then the rest of the record, as the pass ended early.
    for (std::size_t m = 0; m < motifs; ++m) {
        const HitSource source = sourceOf(m);
        if (m > 0) writeHeldOf(m, source, lines_);
        if (done < scanners_[m].windowsIn(len)) {
            const bool lastMotif = m + 1 == motifs;
            blocks_.scan(scanners_[m], seq, len, source, [&](std::size_t windowsDone) {
                if (progress) progress(m, windowsDone);
                if (lastMotif && release) release(windowsDone);
            }, done);
            blocks_.finish();
        }
    }
    endHeld();
}

void MotifSetPass::endHeld() {
    heldCount_ = 0;
    // The held hits keep their room for the next record: freed and taken again record after
    // record, it was faulted in afresh every time. At most room for the hits that end the shared
    // pass (half a block's windows) in all, so that motifs whose hits crowd different records
    // do not pile room up.
    std::size_t room = 0;
    for (const std::vector<cisMotif>& hits : held_) room += hits.capacity();
    if (room > blockWindows_ / 2)
        for (std::vector<cisMotif>& hits : held_) std::vector<cisMotif>().swap(hits);
}

void MotifSetPass::writeHeld(const SourceOf& sourceOf) {
    const std::size_t motifs = scanners_.size();
    std::vector<HitSource> sources;
    sources.reserve(motifs);
    std::size_t total = 0;
    for (std::size_t m = 0; m < motifs; ++m) {
        sources.push_back(sourceOf(m));
        if (m > 0) total += held_[m].size();
    }
    // Pieces of whole motifs, about an equal share of the lines each, more than the threads so
    // that motifs whose lines cost more even out; a few lines are not worth waking a thread for.
    constexpr std::size_t kLinesPerPiece = 4096;
    constexpr std::size_t kPiecesPerThread = 2;
    const unsigned threads = pool_.threads();
    const std::size_t pieces =
        threads == 1 ? 1 : std::max<std::size_t>(1, std::min(threads * kPiecesPerThread, total / kLinesPerPiece));
    if (pieces == 1) {
        for (std::size_t m = 1; m < motifs; ++m) writeHeldOf(m, sources[m], lines_);
        return;
    }
    // Piece k holds motifs [firsts[k], firsts[k + 1]).
    std::vector<std::size_t> firsts(pieces + 1, motifs);
    firsts[0] = 1;
    for (std::size_t m = 1, k = 1, seen = 0; m < motifs && k < pieces; ++m) {
        seen += held_[m].size();
        while (k < pieces && seen * pieces >= total * k) firsts[k++] = m + 1;
    }
    BedLines* const bed = sources[0].bed;
    while (kept_.size() < pieces) kept_.emplace_back();
    for (std::size_t k = 0; k < pieces; ++k)
        if (bed && !kept_[k].bed) kept_[k].bed.emplace();

    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures(pieces);
    std::exception_ptr besideFailure;
    // A piece goes into the files as soon as it and every piece before it are formatted, by the
    // thread that formatted the last of them, while the others go on formatting: written on
    // one thread, the lines kept the others waiting. Nothing after a failed piece goes in.
    std::mutex filesTurn;
    std::vector<char> formatted(pieces, 0);  // guarded by filesTurn, as failures are
    std::size_t written = 0;                 // guarded by filesTurn
    auto writeFormatted = [&](std::size_t k, std::exception_ptr failure) {
        const std::lock_guard<std::mutex> lock(filesTurn);
        failures[k] = std::move(failure);
        formatted[k] = 1;
        for (; written < pieces && formatted[written] && !failures[written]; ++written) {
            try {
                kept_[written].hits.moveTo(hitFile_);
                if (bed) kept_[written].bed->moveTo(*bed);
            } catch (...) {
                failures[written] = std::current_exception();
            }
        }
    };
    // Nothing may leave a part of the pool's job: every failure is kept for after it.
    auto writePieces = [&](unsigned part) {
        // The scan has left the record's letters: the next record is read on meanwhile.
        if (part == 0) {
            try {
                blocks_.besideBlock();
            } catch (...) {
                besideFailure = std::current_exception();
            }
        }
        for (std::size_t k; (k = next.fetch_add(1)) < pieces;) {
            std::exception_ptr failure;
            try {
                for (std::size_t m = firsts[k]; m < firsts[k + 1]; ++m) {
                    HitSource source = sources[m];
                    if (bed) source.bed = &*kept_[k].bed;
                    writeHeldOf(m, source, kept_[k].lines);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            writeFormatted(k, std::move(failure));
        }
    };
    pool_.run(threads, writePieces);
    // One thread would have written every line before reading on.
    for (std::size_t k = 0; k < pieces; ++k)
        if (failures[k]) std::rethrow_exception(failures[k]);
    if (besideFailure) std::rethrow_exception(besideFailure);
}

void MotifSetPass::writeHeldOf(std::size_t motif, const HitSource& source, HitLines& lines) {
    lines.reset(source);
    lines.add(held_[motif]);
    held_[motif].clear();
}

void MotifSetPass::scanBlock(const char* seq, std::size_t len, std::size_t first, std::size_t last,
                             unsigned parts) {
    Block& block = inFlight_[current_];
    Block& previous = inFlight_[1 - current_];
    const std::size_t chunks = chunkCount(parts, last - first);
    if (block.chunkHits.size() < chunks) block.chunkHits.resize(chunks);
    runChunks(
        pool_, parts, first, last,
        [&](std::size_t c, std::size_t from, std::size_t to) {
            std::vector<std::vector<cisMotif>>& hits = block.chunkHits[c];
            for (std::vector<cisMotif>& h : hits) h.clear();
            set_.scan(seq, len, from, to, hits);
        },
        // A failed write of the hit file travels on as it is.
        [&] {
            handOn(previous);
            blocks_.besideBlock();
        },
        seqFile_);
    block.chunks = chunks;
    for (std::size_t c = 0; c < chunks; ++c)
        for (std::size_t m = 1; m < block.chunkHits[c].size(); ++m) heldCount_ += block.chunkHits[c][m].size();
    current_ = 1 - current_;
}

void MotifSetPass::handOn(Block& block) {
    for (std::size_t c = 0; c < block.chunks; ++c) {
        std::vector<std::vector<cisMotif>>& hits = block.chunkHits[c];
        lines_.add(hits[0]);
        for (std::size_t m = 1; m < hits.size(); ++m) {
            std::move(hits[m].begin(), hits[m].end(), std::back_inserter(held_[m]));
            hits[m].clear();
        }
    }
    block.chunks = 0;
}
