#include "steps/shard_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "bundle/container.h"
#include "run/block_scanner.h"
#include "run/motif_scanners.h"
#include "run/worker_pool.h"
#include "scan/motif_set_scanner.h"
#include "seqio/fasta_index.h"
#include "seqio/readSeqFile.h"
#include "steps/partial_result.h"

namespace {

[[noreturn]] void cannotRead(const std::string& seqFile) { throw RunError("can't read file:" + seqFile + "\n"); }

// What tells one sequence file from another to merge, short of reading every letter: the name
// and length of every record, in order, as a CRC-32C.
class RecordDigest {
public:
    void add(std::string_view header, std::uint64_t length) {
        crc_ = crc32c(sequenceName(header), crc_);
        crc_ = crc32c("\n", crc_);
        crc_ = crc32c(std::to_string(length), crc_);
        crc_ = crc32c("\n", crc_);
    }
    std::uint32_t value() const { return crc_; }

private:
    std::uint32_t crc_ = 0;
};

// The records read from the start of the file: one pass counts their lengths (and sees whether
// the file is FASTA at all), a second one reads them in order, each of them, as far as needed.
class SequentialRecords {
public:
    explicit SequentialRecords(const std::string& seqFile) : seqFile_(seqFile) {
        readSeqFile counter(seqFile.c_str());
        std::string header;
        std::uint64_t length = 0;
        const readSeqFile::LetterSink count = [&length](const char*, std::size_t n) { length += n; };
        while (counter.next_seq_pieces(header, count)) {
            lengths_.push_back(length);
            digest_.add(header, length);
            length = 0;
        }
        if (counter.failed()) cannotRead(seqFile);
        if (const char* why = counter.notFastaReason())
            throw RunError("Error: the sequence file " + seqFile + " is not a FASTA file: " + why + "\n");
        reader_.emplace(seqFile.c_str());
    }

    const std::vector<std::uint64_t>& lengths() const { return lengths_; }
    std::uint32_t digest() const { return digest_.value(); }

    // Record r's header and its letters [from, to) (none when from >= to); the records must be
    // taken in order, none left out.
    void take(std::size_t r, std::uint64_t from, std::uint64_t to, std::string& header, std::string& piece) {
        std::uint64_t at = 0;
        piece.clear();
        const readSeqFile::LetterSink keep = [&](const char* letters, std::size_t n) {
            const std::uint64_t lo = std::max(at, from), hi = std::min(at + n, to);
            if (lo < hi) piece.append(letters + (lo - at), hi - lo);
            at += n;
        };
        if (!reader_->next_seq_pieces(header, keep)) cannotRead(seqFile_);
        if (at != lengths_[r]) throw RunError("Error: the sequence file " + seqFile_ + " changed while it was read\n");
    }

private:
    std::string seqFile_;
    std::vector<std::uint64_t> lengths_;
    RecordDigest digest_;
    std::optional<readSeqFile> reader_;
};

// The records through the file's .fai index, which has been found to describe the whole file:
// lengths from the index, and only the shard's own lines read, each checked against it. The
// lines of the other shards are theirs to check, so a line found out of place ends the shard
// with an error rather than a second reading: a shard that read through the index before the
// fault cannot tell, and it must not be merged with one that read the file from its start (its
// partial file names the index; merge refuses a mixture).
class IndexedRecords {
public:
    IndexedRecords(IndexedFasta& index, const std::string& seqFile) : index_(index), seqFile_(seqFile) {
        for (const FastaIndexEntry& e : index.records()) {
            lengths_.push_back(e.length);
            digest_.add(e.name, e.length);
        }
    }

    const std::vector<std::uint64_t>& lengths() const { return lengths_; }
    std::uint32_t digest() const { return digest_.value(); }

    void take(std::size_t r, std::uint64_t from, std::uint64_t to, std::string& header, std::string& piece) {
        piece.clear();
        if (from >= to) return;
        if (index_.header(r, header) && index_.letters(r, from, to, piece)) return;
        switch (index_.fault()) {
        case IndexedFasta::Fault::readError: cannotRead(seqFile_);
        case IndexedFasta::Fault::nulByte:
            throw RunError("Error: the sequence file " + seqFile_ + " is not a FASTA file: it holds a NUL byte\n");
        default:
            throw RunError("Error: the sequence file " + seqFile_ + " does not match its index " + seqFile_ +
                           ".fai: " + index_.problem() +
                           "; rebuild the index (samtools faidx) or remove it, and scan every shard again\n");
        }
    }

private:
    IndexedFasta& index_;
    const std::string& seqFile_;
    std::vector<std::uint64_t> lengths_;
    RecordDigest digest_;
};

// How a partial file tells which index its shard read through: the index's length and CRC-32C.
std::string indexIdentity(const IndexedFasta& index) {
    const std::string& bytes = index.indexBytes();
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(crc32c(bytes)));
    return std::to_string(bytes.size()) + ":" + crc;
}

// The widest window any motif reads: the letters a shard needs beyond its last window start.
std::size_t widestWindow(const std::vector<MotifRecord>& records) {
    std::size_t w = 1;
    for (const MotifRecord& r : records)
        w = std::max({w, static_cast<std::size_t>(std::max(r.model.motifLen, 0)),
                      static_cast<std::size_t>(std::max(r.background.motifLen, 0))});
    return w;
}

// Scans windows [0, windows) of the piece with one scanner, on the pool's threads when the
// piece is long; hits in window order.
class PieceScanner {
public:
    explicit PieceScanner(unsigned threads) : pool_(threads) {}

    WorkerPool& pool() { return pool_; }

    const std::vector<cisMotif>& scan(const MotifScanner& scanner, const std::string& piece, std::size_t windows,
                                      const std::string& seqFile) {
        hits_.clear();
        if (windows == 0) return hits_;
        const unsigned parts = windows > kParallelWindows ? pool_.threads() : 1;
        const std::size_t chunks =
            scanInChunks(pool_, parts, scanner, piece.data(), piece.size(), 0, windows, chunkHits_, nullptr, seqFile);
        for (std::size_t c = 0; c < chunks; ++c)
            for (cisMotif& hit : chunkHits_[c]) hits_.push_back(std::move(hit));
        return hits_;
    }

    // Scans windows [0, windows) of the piece with every motif of `set` together, each within
    // its own windows; motif m's hits, in window order, in the list m returned.
    const std::vector<std::vector<cisMotif>>& scanAll(const MotifSetScanner& set, const std::string& piece,
                                                      std::size_t windows, const std::string& seqFile) {
        motifHits_.resize(set.motifs());
        for (std::vector<cisMotif>& hits : motifHits_) hits.clear();
        if (windows == 0) return motifHits_;
        const unsigned parts = windows > kParallelWindows ? pool_.threads() : 1;
        const std::size_t chunks = chunkCount(parts, windows);
        if (chunkSetHits_.size() < chunks) chunkSetHits_.resize(chunks);
        runChunks(
            pool_, parts, 0, windows,
            [&](std::size_t c, std::size_t from, std::size_t to) {
                std::vector<std::vector<cisMotif>>& hits = chunkSetHits_[c];
                hits.resize(set.motifs());
                for (std::vector<cisMotif>& h : hits) h.clear();
                set.scan(piece.data(), piece.size(), from, to, hits);
            },
            nullptr, seqFile);
        for (std::size_t c = 0; c < chunks; ++c)
            for (std::size_t m = 0; m < set.motifs(); ++m)
                for (cisMotif& hit : chunkSetHits_[c][m]) motifHits_[m].push_back(std::move(hit));
        return motifHits_;
    }

private:
    static constexpr std::size_t kParallelWindows = std::size_t(1) << 16;
    WorkerPool pool_;
    std::vector<std::vector<cisMotif>> chunkHits_;
    std::vector<cisMotif> hits_;
    std::vector<std::vector<std::vector<cisMotif>>> chunkSetHits_;  // per chunk, per motif
    std::vector<std::vector<cisMotif>> motifHits_;
};

// The hits of every motif in the windows of one record that start in [from, startsEnd); `piece`
// holds the record's letters from `from` on, as far as those windows read.
// Several motifs scan the piece together (`set`, when given), one pass over its letters; each
// motif's windows, and so its hits, are those of its own scan.
void scanRecordPart(const std::deque<MotifScanner>& scanners, const MotifSetScanner* set, const PartialRecord& record,
                    const std::string& piece, std::uint64_t from, std::uint64_t startsEnd, PieceScanner& pieceScanner,
                    PartialWriter& out, const std::string& seqFile) {
    auto windowsOf = [&](std::size_t m) -> std::size_t {
        const std::uint64_t windowsEnd = std::min<std::uint64_t>(startsEnd, scanners[m].windowsIn(record.length));
        return windowsEnd > from ? windowsEnd - from : 0;
    };
    if (set != nullptr) {
        // The piece ends where the widest motif's last window does, so each motif's own
        // windows within [0, most) are exactly those it scans alone.
        std::size_t most = 0;
        for (std::size_t m = 0; m < scanners.size(); ++m) most = std::max(most, windowsOf(m));
        const std::vector<std::vector<cisMotif>>& hits = pieceScanner.scanAll(*set, piece, most, seqFile);
        for (std::size_t m = 0; m < scanners.size(); ++m)
            out.addGroup(record, static_cast<std::uint32_t>(m), hits[m], static_cast<std::int64_t>(from));
        return;
    }
    for (std::size_t m = 0; m < scanners.size(); ++m)
        out.addGroup(record, static_cast<std::uint32_t>(m), pieceScanner.scan(scanners[m], piece, windowsOf(m), seqFile),
                     static_cast<std::int64_t>(from));
}

PartialHeader partialHeader(const RunSettings& settings, const CutoffOverrides& overrides, const ModelBundle& bundle,
                            const std::vector<std::uint64_t>& lengths, std::uint64_t total, ShardNumber shard) {
    PartialHeader head;
    head.bundleSize = bundle.payloadSize;
    head.bundleChecksum = bundle.payloadChecksum;
    head.fingerprint = scanFingerprint(settings, overrides);
    head.totalLength = total;
    head.recordCount = lengths.size();
    head.shardIndex = shard.index;
    head.shardCount = shard.count;
    return head;
}

// What a shard scan is given, apart from where its records come from.
struct ShardJob {
    const RunSettings& settings;
    const CutoffOverrides& overrides;
    const ModelBundle& bundle;
    const std::string& seqFile;
    unsigned threads;
    ShardNumber shard;
};

// Record by record up to the end of the shard's part: of a record cut by the part only the
// letters of its windows in the part, and the ones after them those windows read.
// Returns the number of records of the whole file.
template <class Records>
std::size_t scanShard(const ShardJob& job, Records& source, const std::string& indexUsed, const std::string& partialPath) {
    const std::vector<std::uint64_t>& lengths = source.lengths();
    std::uint64_t total = 0;
    for (std::uint64_t l : lengths) total += l;
    const Stretch part = shardPart(total, job.shard);
    const std::vector<MotifRecord>& records = job.bundle.records;
    PieceScanner pieceScanner(job.threads);
    const std::deque<MotifScanner> scanners = buildScanners(job.settings, records, pieceScanner.pool(), job.seqFile);
    const std::size_t overlap = widestWindow(records) - 1;
    std::optional<MotifSetScanner> together;
    if (scanners.size() > 1)
        together.emplace(scannerPointers(scanners),
                         forEachOn(pieceScanner.pool(), noMemoryToScan(job.seqFile)));
    PartialWriter out;

    std::string header, piece;
    std::uint64_t recordStart = 0;
    for (std::size_t r = 0; r < lengths.size() && recordStart < part.last; ++r) {
        const std::uint64_t length = lengths[r];
        const std::uint64_t from = std::max(part.first, recordStart) - recordStart;
        const std::uint64_t startsEnd = std::min(part.last - recordStart, length);  // window starts < this
        const std::uint64_t needEnd = std::min(startsEnd + overlap, length);
        const bool inPart = from < startsEnd;
        source.take(r, inPart ? from : 0, inPart ? needEnd : 0, header, piece);
        if (inPart)
            scanRecordPart(scanners, together ? &*together : nullptr, PartialRecord{r, header, length}, piece, from,
                           startsEnd, pieceScanner, out, job.seqFile);
        recordStart += length;
    }
    PartialHeader head = partialHeader(job.settings, job.overrides, job.bundle, lengths, total, job.shard);
    head.indexIdentity = indexUsed;
    head.recordDigest = source.digest();
    out.write(partialPath, head);
    return lengths.size();
}

}  // namespace

Stretch shardPart(std::uint64_t total, ShardNumber shard) {
    auto cut = [total, &shard](unsigned i) {
        return static_cast<std::uint64_t>(static_cast<unsigned __int128>(total) * i / shard.count);
    };
    return {cut(shard.index - 1), cut(shard.index)};
}

ShardOutcome runShardScan(const RunSettings& settings, const CutoffOverrides& overrides, const ModelBundle& bundle,
                          const std::string& seqFile, unsigned threads, ShardNumber shard,
                          const std::string& partialPath) {
    if (seqFile == "-")
        throw RunError("Error: a shard reads the sequence file twice, so it cannot be standard input\n");
    // A pipe or a device would give its bytes once: the second reading would find nothing.
    struct stat st {};
    if (::stat(seqFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw RunError("Error: a shard reads the sequence file twice, so " + seqFile +
                       " must be a regular file, not a pipe or a device\n");
    const ShardJob job{settings, overrides, bundle, seqFile, threads, shard};
    ShardOutcome outcome;
    {
        IndexedFasta index(seqFile, seqFile + ".fai");
        if (index.usable()) {
            IndexedRecords records(index, seqFile);
            outcome.noRecord = scanShard(job, records, indexIdentity(index), partialPath) == 0;
            return outcome;
        }
        outcome.unusedIndex = index.problem();
    }
    SequentialRecords records(seqFile);
    outcome.noRecord = scanShard(job, records, "", partialPath) == 0;
    return outcome;
}
