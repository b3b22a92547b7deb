/*
 * Opens a scan's outputs, hands out what each motif's hit lines are built from, and turns the
 * tallies gathered meanwhile into histogram files, summary.txt and a ScanOutcome. Tallies, widths
 * and (with p-values) tails run parallel to the records, so one motif index reaches them all.
 * Sources are asked for while the hit files are open; writeTallies comes last because it gives the
 * tallies away.
 */
#include "run/hit_writer.h"

#include <algorithm>

#include "output/summary_file.h"
#include "run/null_tails.h"

HitWriter::HitWriter(const RunSettings& settings, const std::vector<MotifRecord>& records,
                     const ScanChoices& choices, unsigned threads)
    // The tails come first: a motif refused leaves no hit file begun.
    : settings_(settings),
      records_(records),
      choices_(choices),
      tails_(choices.pvalues ? hitNullTails(settings, records, threads) : std::vector<NullTail>{}),
      hitFile_(settings.outFile, "can not open file:") {
    if (!choices.bedFile.empty()) bedFile_.emplace(choices.bedFile);
    tallies_.reserve(records.size());
    for (const MotifRecord& record : records) {
        tallies_.emplace_back(record.scanOrder, settings.hisInterval);
        // The width of the motif's windows, as its scanner (WindowScore) reads them.
        widths_.push_back(std::max(record.model.motifLen, 0));
    }
}

std::uint64_t windowsIn(const SequenceCount& sequence, int width) {
    // For 1000 letters in 2 records and width 8, 2 * 7 = 14 letters start no window, which leaves
    // 986. Widths 0 and 1 lose nothing.
    const std::uint64_t lost = sequence.records * static_cast<std::uint64_t>(std::max(width - 1, 0));
    // Both numbers are unsigned: without the test, a loss beyond the letters would wrap round to a
    // huge count.
    return sequence.letters > lost ? sequence.letters - lost : 0;
}

RecordHeader HitWriter::recordHeader(const std::string& header) const {
    return parseRecordHeader(header, choices_.labels);
}

HitSource HitWriter::source(std::size_t motif, const RecordHeader& head, std::size_t length) {
    const MotifRecord& record = records_[motif];
    HitSource source{head.label,        length,          head.offset,
                     record.name,       record.scanOrder, tallies_[motif],
                     widths_[motif],    bedFile_ ? &*bedFile_ : nullptr};
    // The lambda points into tails_, so a source's p-values can be asked for only while this
    // writer lives.
    if (!tails_.empty()) source.pvalue = [tail = &tails_[motif]](double score) { return tail->pvalue(score); };
    return source;
}

void HitWriter::closeHitFiles() {
    hitFile_.close();
    if (bedFile_) bedFile_->close();
}

ScanOutcome HitWriter::writeTallies(PartRunner& runner) {
    SummaryFile summary(settings_.outDir + "/summary.txt");
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const MotifRecord& record = records_[i];
        const HitTally& tally = tallies_[i];
        // Positions are tallied once per motif, not per order: the same histogram goes to every
        // order's file, while the scores differ by order.
        HistogramCopies positions(tally.positions, runner, choices_.positions);
        for (int j = 0; j <= record.scanOrder; ++j) {
            writeHistogramFile(tally.scores[j], record.scoreHistogramFiles[j]);
            positions.writeTo(record.positionHistogramFiles[j]);
            summary.addBlock(record.name, j, tally.scores[j]);
        }
    }
    summary.close();
    ScanOutcome outcome;
    if (bedFile_) outcome.bedLeftOut = bedFile_->leftOut();
    for (std::size_t i = 0; i < tails_.size(); ++i) outcome.cutoffPvalues.push_back(tails_[i].pvalue(records_[i].cutoff));
    // Moved only after the loop above has read them.
    outcome.tallies = std::move(tallies_);
    return outcome;
}
