// The scanning pass: every record of the sequence file against every trained motif.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "run/hit_writer.h"
#include "run/motif_record.h"
#include "run/record_stream.h"
#include "run/run_progress.h"
#include "run/settings.h"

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
