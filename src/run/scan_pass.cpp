#include "run/scan_pass.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <functional>
#include <vector>
#include <utility>

#include "base/run_error.h"
#include "run/block_scanner.h"
#include "run/motif_scanners.h"
#include "run/motif_set_pass.h"
#include "run/record_header.h"
#include "run/record_stream.h"
#include "run/scan_meter.h"
#include "run/worker_pool.h"

std::unique_ptr<RecordStream> startReading(const std::string& seqFile, unsigned threads) {
    struct stat st {};
    if (threads < 2 || seqFile == "-" || ::stat(seqFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    try {
        return std::make_unique<RecordStream>(seqFile, true);
    } catch (const RunError&) {
        return nullptr;
    }
}

namespace {

// Records whose hits would read as those of an earlier record: the same label and offset. Each
// record is kept as a 64-bit hash of the two in an open-addressing table (at most 16 bytes a
// record), not as text, so that a file of millions of short records does not hold every header.
// Two different headers share a hash with a chance of about n^2 / 2^65 for n records (3e-8 for
// a million).
class RepeatedHeaders {
public:
    void add(const RecordHeader& head) {
        std::string key = head.label;
        key += '\0';
        key += std::to_string(head.offset);
        std::uint64_t hash = std::hash<std::string>{}(key);
        if (hash == kEmpty) hash = 1;
        if (!insert(hash) && count_++ == 0) first_ = head.label;
    }
    std::uint64_t count() const { return count_; }
    const std::string& first() const { return first_; }

private:
    static constexpr std::uint64_t kEmpty = 0;

    // False when the hash is there already.
    bool insert(std::uint64_t hash) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == hash) return false;
            if (slots_[i] == kEmpty) {
                slots_[i] = hash;
                ++used_;
                return true;
            }
        }
    }
    void grow() {
        std::vector<std::uint64_t> old(slots_.empty() ? 512 : slots_.size() * 2, kEmpty);
        old.swap(slots_);
        used_ = 0;
        for (const std::uint64_t hash : old)
            if (hash != kEmpty) insert(hash);
    }

    std::vector<std::uint64_t> slots_;  // a power of two in size, at most half full
    std::size_t used_ = 0;
    std::uint64_t count_ = 0;
    std::string first_;
};

}  // namespace

ScanOutcome runScanningPass(const RunSettings& settings, const std::vector<MotifRecord>& records,
                            const std::string& seqFile, unsigned threads, const ScanChoices& choices,
                            RunProgress* progress, std::unique_ptr<RecordStream> started) {
    if (!started) started = std::make_unique<RecordStream>(seqFile, threads > 1);
    RecordStream& stream = *started;
    HitWriter writer(settings, records, choices, threads);
    WorkerPool pool(threads);
    const std::deque<MotifScanner> scanners = buildScanners(settings, records, pool, seqFile);
    // The next record is read ahead beside the scanning threads, a block's share at a time.
    BlockScanner blocks(pool, writer.hitFile(), scanBlockWindows(), seqFile, [&stream] { stream.readAhead(); });
    ScanMeter meter(progress, stream, records.size());
    // The narrowest motif has the most windows: the shared pass's progress counts them.
    int minimumWidth = 0;
    for (std::size_t m = 0; m < scanners.size(); ++m)
        if (m == 0 || scanners[m].width() < minimumWidth) minimumWidth = scanners[m].width();

    // Read, scan, write: every record against every motif in training order, hit lines as
    // the blocks are scanned. With one motif the pass over a record frees its letters for the
    // next record as it goes; several motifs scan each record together, block by block
    // (MotifSetPass), and free them the same way.
    std::optional<MotifSetPass> together;
    if (records.size() > 1)
        together.emplace(pool, blocks, writer.hitFile(), scanners, scanBlockWindows(), seqFile);
    SequenceCount scanned;
    RepeatedHeaders repeated;
    while (stream.next()) {
        const RecordHeader head = writer.recordHeader(stream.header());
        repeated.add(head);
        const std::size_t length = stream.length();
        ++scanned.records;
        scanned.letters += length;
        const auto share = [&](std::size_t motif, std::size_t done) {
            const std::size_t width = static_cast<std::size_t>(
                motif < scanners.size() ? scanners[motif].width() : minimumWidth);
            const std::size_t windows = length >= width ? length - width + 1 : 0;
            return windows == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(windows);
        };
        if (together) {
            together->scanRecord(
                stream.letters(), length, [&](std::size_t motif) { return writer.source(motif, head, length); },
                [&](std::size_t motif, std::size_t done) {
                    if (motif < records.size()) meter.scanned(motif, share(motif, done));
                    else meter.scannedTogether(share(motif, done));
                },
                [&](std::size_t position) { stream.release(position); });
        } else {
            for (std::size_t motif = 0; motif < records.size(); ++motif) {
                const bool last = motif + 1 == records.size();
                blocks.scan(scanners[motif], stream.letters(), length, writer.source(motif, head, length),
                            [&](std::size_t done) {
                                if (last) stream.release(done);
                                meter.scanned(motif, share(motif, done));
                            });
            }
        }
        meter.recordDone();
    }
    blocks.finish();
    // A file that is no FASTA at all must not pass for one without hits, nor a read error for
    // the end of the file: the hit and BED files are dropped and whatever held their names stays.
    stream.requireReadWhole(seqFile);
    writer.closeHitFiles();

    if (progress != nullptr) progress->writingFiles();
    ScanOutcome outcome = writer.writeTallies(pool);
    outcome.noRecord = scanned.records == 0;
    outcome.scanned = scanned;
    outcome.repeatedRecords = repeated.count();
    outcome.firstRepeatedLabel = repeated.first();
    outcome.otherLetters = stream.otherLetters();
    return outcome;
}
