/*
 * Scans records for one or more motifs and collects the hits as columns of one table. scanRecord
 * cuts a record's windows into blocks, and scanBlock splits each block into chunks that the pool's
 * threads turn into rows in storage of their own. The first motif's rows then go straight to the
 * table, while the others' wait until the record ends, which gives motif order without sorting.
 * scanFastaFile drives this from a file, record by record.
 */
#include "run/hit_table.h"

#include <algorithm>

#include "run/block_scanner.h"
#include "run/record_stream.h"

HitCollector::HitCollector(const std::vector<ScanTarget>& targets, unsigned threads, const std::string& source)
    : targets_(targets), pool_(threads), source_(source), blockWindows_(scanBlockWindows()) {
    for (const ScanTarget& target : targets) scanners_.emplace_back(target.record->model, target.record->background, target.setup);
    // Built once the loop is done and all scanners exist; a deque does not move its elements as it
    // grows, so pointers to them stay valid.
    if (scanners_.size() > 1) set_.emplace(scannerPointers(scanners_));
    laterRows_.resize(scanners_.size());
}

void HitCollector::scanRecord(const char* seq, std::size_t length, long long offset, const BlockHooks& hooks) {
    const std::size_t motifs = scanners_.size();
    const std::size_t windows = mostWindowsIn(scanners_, length);
    // As the scanning pass: a record of one block is scanned by this thread alone.
    const std::size_t step = sharedBlockWindows(blockWindows_, motifs);
    const unsigned parts = windows > step ? pool_.threads() : 1;
    for (std::size_t first = 0; first < windows;) {
        // With 2500 windows and a step of 1000 the blocks are [0, 1000), [1000, 2000) and [2000,
        // 2500).
        const std::size_t last = windows - first > step ? first + step : windows;
        scanBlock(seq, length, offset, first, last, parts, hooks.beside);
        first = last;
        // The remaining windows start at first or later, so the letters before it are finished
        // with.
        if (hooks.release) hooks.release(first);
    }
    for (std::size_t m = 1; m < motifs; ++m) {
        appendToTable(static_cast<std::uint32_t>(m), laterRows_[m]);
        // A fresh Rows, unlike clear(), gives the storage back, so one record rich in hits does
        // not hold memory for the rest of the scan.
        laterRows_[m] = Rows();
    }
    // Comes last because appendToTable stamps this number on the rows. A record too short for any
    // window is counted too.
    ++records_;
}

void HitCollector::scanBlock(const char* seq, std::size_t length, long long offset, std::size_t first,
                             std::size_t last, unsigned parts, const std::function<void()>& beside) {
    const std::size_t motifs = scanners_.size();
    const std::size_t chunks = chunkCount(parts, last - first);
    // Only ever grows, so entries past this block's chunks may hold rows of an earlier block; the
    // loops here stop at chunks. All resizing is done before the threads start, and each task then
    // touches its own entry alone.
    if (chunks_.size() < chunks) chunks_.resize(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
        chunks_[c].found.resize(motifs);
        chunks_[c].rows.resize(motifs);
    }
    runChunks(
        pool_, parts, first, last,
        [&](std::size_t c, std::size_t from, std::size_t to) {
            Chunk& chunk = chunks_[c];
            for (std::vector<cisMotif>& found : chunk.found) found.clear();
            if (set_) set_->scan(seq, length, from, to, chunk.found);
            else scanners_[0].scan(seq, length, from, to, chunk.found[0]);
            // Into rows on the scanning threads, p-values and all; the hits themselves, a
            // score vector each, are dropped at once.
            for (std::size_t m = 0; m < motifs; ++m) {
                chunk.rows[m].clear();
                chunk.rows[m].add(chunk.found[m], targets_[m], offset);
                chunk.found[m].clear();
            }
        },
        beside, source_);
    // Gathering by chunk number, not in the order the threads finish, keeps the result independent
    // of timing.
    for (std::size_t c = 0; c < chunks; ++c) {
        appendToTable(0, chunks_[c].rows[0]);
        for (std::size_t m = 1; m < motifs; ++m) laterRows_[m].add(chunks_[c].rows[m]);
    }
}

void HitCollector::appendToTable(std::uint32_t motif, const Rows& rows) {
    const std::size_t n = rows.start.size();
    table_.record.insert(table_.record.end(), n, records_);
    table_.motif.insert(table_.motif.end(), n, motif);
    table_.start.insert(table_.start.end(), rows.start.begin(), rows.start.end());
    table_.reading.insert(table_.reading.end(), rows.reading.begin(), rows.reading.end());
    table_.score.insert(table_.score.end(), rows.score.begin(), rows.score.end());
    table_.pvalue.insert(table_.pvalue.end(), rows.pvalue.begin(), rows.pvalue.end());
}

void HitCollector::Rows::add(const std::vector<cisMotif>& hits, const ScanTarget& target, long long offset) {
    const std::size_t order = static_cast<std::size_t>(target.record->scanOrder);
    for (const cisMotif& hit : hits) {
        // A hit without scores has no hit line.
        if (hit.scores.empty()) continue;
        const double value = hit.scores[order];
        start.push_back(hit.pos + offset);
        reading.push_back(hit.direction);
        score.push_back(value);
        // Either every row gets a p-value or none does, so the column is as long as the others or
        // empty.
        if (target.tail) pvalue.push_back(target.tail->pvalue(value));
    }
}

void HitCollector::Rows::add(const Rows& rows) {
    start.insert(start.end(), rows.start.begin(), rows.start.end());
    reading.insert(reading.end(), rows.reading.begin(), rows.reading.end());
    score.insert(score.end(), rows.score.begin(), rows.score.end());
    pvalue.insert(pvalue.end(), rows.pvalue.begin(), rows.pvalue.end());
}

void HitCollector::Rows::clear() {
    start.clear();
    reading.clear();
    score.clear();
    pvalue.clear();
}

std::vector<RecordHeader> scanFastaFile(HitCollector& collector, const std::string& seqFile, LabelRule labels,
                                        unsigned threads) {
    RecordStream stream(seqFile, threads > 1);
    // As the scanning pass: the next record is read ahead beside the scanning threads, into
    // the room of the letters scanned.
    const HitCollector::BlockHooks hooks{[&stream] { stream.readAhead(); },
                                         [&stream](std::size_t position) { stream.release(position); }};
    std::vector<RecordHeader> headers;
    while (stream.next()) {
        // The header is parsed before the scan because its offset goes into the positions.
        // headers[i] belongs to record number i only if the collector has scanned nothing before.
        headers.push_back(parseRecordHeader(stream.header(), labels));
        collector.scanRecord(stream.letters(), stream.length(), headers.back().offset, hooks);
    }
    // Checked after the loop, so headers are returned only for a file that passes.
    stream.requireReadWhole(seqFile);
    return headers;
}
