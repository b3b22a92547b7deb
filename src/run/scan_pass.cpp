#include "run/scan_pass.h"

#include <sys/stat.h>

#include "base/run_error.h"
#include "run/block_scanner.h"
#include "run/motif_scanners.h"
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

ScanOutcome runScanningPass(const RunSettings& settings, const std::vector<MotifRecord>& records,
                            const std::string& seqFile, unsigned threads, const ScanChoices& choices,
                            RunProgress* progress, std::unique_ptr<RecordStream> started) {
    if (!started) started = std::make_unique<RecordStream>(seqFile, threads > 1);
    RecordStream& stream = *started;
    HitWriter writer(settings, records, choices);
    const std::deque<MotifScanner> scanners = buildScanners(settings, records);
    WorkerPool pool(threads);
    BlockScanner blocks(pool, writer.hitFile(), scanBlockWindows(), seqFile);
    ScanMeter meter(progress, stream, records.size());

    // Read, scan, write: every record against every motif in training order, hit lines as
    // the blocks are scanned. The last motif's pass over a record frees its letters for the
    // next record as it goes.
    std::size_t motif = 0, windows = 0;
    SequenceCount scanned;
    const BlockScanner::BlockDone blockDone = [&](std::size_t done) {
        if (motif + 1 == records.size()) stream.release(done);
        meter.scanned(motif, static_cast<double>(done) / static_cast<double>(windows));
    };
    while (stream.next()) {
        const RecordHeader head = writer.recordHeader(stream.header());
        const std::size_t length = stream.length();
        ++scanned.records;
        scanned.letters += length;
        for (motif = 0; motif < records.size(); ++motif) {
            const std::size_t width = static_cast<std::size_t>(scanners[motif].width());
            windows = length >= width ? length - width + 1 : 0;
            blocks.scan(scanners[motif], stream.letters(), length, writer.source(motif, head, length), blockDone);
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
    return outcome;
}
