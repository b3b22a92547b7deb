// The scanning pass: every record of the sequence file against every trained motif.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/histogram_files.h"
#include "output/hit_lines.h"
#include "output/part_runner.h"

#include "run/motif_record.h"
#include "run/run_progress.h"
#include "run/record_header.h"
#include "run/record_stream.h"
#include "run/settings.h"

// The command line's choices about what the pass writes.
struct ScanChoices {
    PositionFiles positions = PositionFiles::full;  // the .loc files
    LabelRule labels = LabelRule::header;           // hit labels and offsets from the headers
    std::string bedFile;                            // BED file of the hits; empty for none
};

// What the pass leaves for the driver: what the hits of each motif added up to (one tally per
// record, in the records' order), and what it has to tell.
struct ScanOutcome {
    std::vector<HitTally> tallies;
    std::uint64_t bedLeftOut = 0;  // hits without a BED line (negative start)
    bool noRecord = false;         // the sequence file held no record
};

// Begins reading seqFile for a pass on `threads` threads before the pass starts (while the
// motifs are trained): with more than one thread the first record is read meanwhile. Only a
// regular file, which nothing else reads, is read early; null otherwise, and when the file cannot
// be opened now (the pass then opens it, and reports that, as it would have).
std::unique_ptr<RecordStream> startReading(const std::string& seqFile, unsigned threads);

// Scans seqFile, writes the hit file, the histogram files and summary.txt. Throws a RunError
// when a file cannot be opened, read or written. Long records are scanned in blocks of
// windows, each block split among `threads` threads; the results do not depend on the count.
// With more than one thread the next record is read while the current one is scanned.
// `progress`, when given, is told how far the scan has come; `started`, when given, is the
// reading startReading began.
ScanOutcome runScanningPass(const RunSettings& settings, const std::vector<MotifRecord>& records,
                            const std::string& seqFile, unsigned threads = 1, const ScanChoices& choices = {},
                            RunProgress* progress = nullptr, std::unique_ptr<RecordStream> started = nullptr);

// One empty tally per motif, in record order.
std::vector<HitTally> emptyTallies(const std::vector<MotifRecord>& records, double hisInterval);

// The files written once every record is scanned: per motif and order the score histogram, the
// position histogram and a block of the summary.
void writeTallies(const RunSettings& settings, const std::vector<MotifRecord>& records,
                  const std::vector<HitTally>& tallies, PartRunner& runner,
                  PositionFiles positionFiles = PositionFiles::full);
