#include "run/hit_table.h"

#include "run/block_scanner.h"
#include "run/record_stream.h"

HitCollector::HitCollector(const std::vector<ScanTarget>& targets, unsigned threads, const std::string& source)
    : targets_(targets), pool_(threads), source_(source), blockWindows_(scanBlockWindows()) {
    for (const ScanTarget& target : targets) scanners_.emplace_back(target.record->model, target.record->background, target.setup);
}

void HitCollector::scanRecord(const char* seq, std::size_t length, long long offset) {
    for (std::size_t m = 0; m < scanners_.size(); ++m) {
        const MotifScanner& scanner = scanners_[m];
        const std::size_t windows = scanner.windowsIn(length);
        // As the scanning pass: a record of one block is scanned by this thread alone.
        const unsigned parts = windows > blockWindows_ ? pool_.threads() : 1;
        for (std::size_t first = 0; first < windows;) {
            const std::size_t last = windows - first > blockWindows_ ? first + blockWindows_ : windows;
            const std::size_t chunks =
                scanInChunks(pool_, parts, scanner, seq, length, first, last, chunkHits_, nullptr, source_);
            for (std::size_t c = 0; c < chunks; ++c) append(static_cast<std::uint32_t>(m), chunkHits_[c], offset);
            first = last;
        }
    }
    ++records_;
}

void HitCollector::append(std::uint32_t motif, const std::vector<cisMotif>& hits, long long offset) {
    const ScanTarget& target = targets_[motif];
    const std::size_t order = static_cast<std::size_t>(target.record->scanOrder);
    for (const cisMotif& hit : hits) {
        // A hit without scores has no hit line.
        if (hit.scores.empty()) continue;
        const double score = hit.scores[order];
        table_.record.push_back(records_);
        table_.motif.push_back(motif);
        table_.start.push_back(hit.pos + offset);
        table_.reading.push_back(hit.direction);
        table_.score.push_back(score);
        if (target.tail) table_.pvalue.push_back(target.tail->pvalue(score));
    }
}

std::vector<RecordHeader> scanFastaFile(HitCollector& collector, const std::string& seqFile, LabelRule labels,
                                        unsigned threads) {
    RecordStream stream(seqFile, threads > 1);
    std::vector<RecordHeader> headers;
    while (stream.next()) {
        headers.push_back(parseRecordHeader(stream.header(), labels));
        collector.scanRecord(stream.letters(), stream.length(), headers.back().offset);
    }
    stream.requireReadWhole(seqFile);
    return headers;
}
