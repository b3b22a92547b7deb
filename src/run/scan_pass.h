// The scanning pass: every record of the sequence file against every trained motif.
#pragma once
#include <string>
#include <vector>

#include "output/hit_lines.h"
#include "output/part_runner.h"

#include "run/motif_record.h"
#include "run/settings.h"

// Scans seqFile, writes the hit file, the histogram files and summary.txt, and returns what the
// hits of each motif added up to (one tally per record, in the records' order). Throws a RunError
// when a file cannot be opened, read or written. Long records are scanned in blocks of
// windows, each block split among `threads` threads; the results do not depend on the count.
std::vector<HitTally> runScanningPass(const RunSettings& settings, const std::vector<MotifRecord>& records,
                     const std::string& seqFile, unsigned threads = 1);

// One empty tally per motif, in record order.
std::vector<HitTally> emptyTallies(const std::vector<MotifRecord>& records, double hisInterval);

// The files written once every record is scanned: per motif and order the score histogram, the
// position histogram and a block of the summary.
void writeTallies(const RunSettings& settings, const std::vector<MotifRecord>& records,
                  const std::vector<HitTally>& tallies, PartRunner& runner);
