#include "run/scan_pass.h"

#include "base/run_error.h"
#include "output/buffered_output.h"
#include "output/histogram_files.h"
#include "output/hit_lines.h"
#include "output/summary_file.h"
#include "run/block_scanner.h"
#include "run/motif_scanners.h"
#include "run/record_header.h"
#include "run/worker_pool.h"
#include "seqio/readSeqFile.h"

std::vector<HitTally> emptyTallies(const std::vector<MotifRecord>& records, double hisInterval) {
    std::vector<HitTally> tallies;
    tallies.reserve(records.size());
    for (const MotifRecord& record : records) tallies.emplace_back(record.scanOrder, hisInterval);
    return tallies;
}

void writeTallies(const RunSettings& settings, const std::vector<MotifRecord>& records,
                  const std::vector<HitTally>& tallies, PartRunner& runner) {
    SummaryFile summary(settings.outDir + "/summary.txt");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const MotifRecord& record = records[i];
        const HitTally& tally = tallies[i];
        HistogramCopies positions(tally.positions, runner);
        for (int j = 0; j <= record.scanOrder; ++j) {
            writeHistogramFile(tally.scores[j], record.scoreHistogramFiles[j]);
            positions.writeTo(record.positionHistogramFiles[j]);
            summary.addBlock(record.name, j, tally.scores[j]);
        }
    }
    summary.close();
}

std::vector<HitTally> runScanningPass(const RunSettings& settings, const std::vector<MotifRecord>& records,
                     const std::string& seqFile, unsigned threads) {
    readSeqFile reader(seqFile.c_str());
    BufferedOutput hitFile(settings.outFile, "can not open file:");
    std::vector<HitTally> tallies = emptyTallies(records, settings.hisInterval);
    const std::deque<MotifScanner> scanners = buildScanners(settings, records);
    WorkerPool pool(threads);
    BlockScanner blocks(pool, hitFile, scanBlockWindows(), seqFile);

    // Read, scan, write: every record against every motif in training order, hit lines as
    // the blocks are scanned.
    std::string header, seq;
    while (reader.next_seq(header, seq)) {
        const RecordHeader head = parseRecordHeader(header);
        for (std::size_t i = 0; i < records.size(); ++i)
            blocks.scan(scanners[i], seq,
                        HitSource{head.label, seq.size(), head.offset, records[i].name, records[i].scanOrder, tallies[i]});
    }
    blocks.finish();
    hitFile.close();
    // A read error must not pass for the end of the file: the hits so far stay on disk.
    if (reader.failed()) throw RunError("can't read file:" + seqFile + "\n");

    writeTallies(settings, records, tallies, pool);
    return tallies;
}
