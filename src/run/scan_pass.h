// The scanning pass: every record of the sequence file against every trained motif.
#pragma once
#include <string>
#include <vector>

#include "output/hit_lines.h"
#include "run/motif_record.h"
#include "run/run_progress.h"
#include "run/settings.h"

// Scans seqFile, writes the hit file, the histogram files and summary.txt, and returns what the
// hits of each motif added up to (one tally per record, in the records' order). Throws a RunError
// when a file cannot be opened, read or written. Long records are scanned in blocks of
// windows, each block split among `threads` threads; the results do not depend on the count.
// With more than one thread the next record is read while the current one is scanned.
// `progress`, when given, is told how far the scan has come.
std::vector<HitTally> runScanningPass(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                      const std::string& seqFile, unsigned threads = 1,
                                      RunProgress* progress = nullptr);
