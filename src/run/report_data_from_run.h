// The report's data of a motif, copied from what the run computed: the trained record (model,
// training sites' letters and scores, cutoff) and, when the motif was scanned, its hit tally.
#pragma once
#include <vector>

#include "output/hit_lines.h"
#include "report/report_data.h"
#include "run/motif_record.h"
#include "run/settings.h"

// `tally` is the motif's tally of the scanning pass, or nullptr when it was not scanned.
MotifReportData reportDataFromRun(const RunSettings& settings, const MotifRecord& record, const HitTally* tally);

// One entry per record, in the records' order; `tallies` holds one tally per record, or is
// empty when nothing was scanned.
std::vector<MotifReportData> reportDataFromRun(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                               const std::vector<HitTally>& tallies);

// The file names of the motifs' report pages (in DIR), as writeReport will name them.
std::vector<std::string> reportPageFiles(const std::vector<MotifRecord>& records);
