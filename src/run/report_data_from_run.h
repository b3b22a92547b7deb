// The report's data of a motif, copied from what the run computed: the trained record (model,
// training sites' letters and scores, cutoff and its p-value) and, when the motif was scanned,
// its hit tally and the hits chance alone would give; and what the index says the run used.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "output/hit_lines.h"
#include "report/report_data.h"
#include "run/hit_writer.h"
#include "run/motif_record.h"
#include "run/null_tails.h"
#include "run/settings.h"

// How many readings of every window the scan scores (WAY): 1, 2 or 4.
int readingsPerWindow(const RunSettings& settings);

// `tally` is the motif's tally of the scanning pass, or nullptr when it was not scanned;
// `scanned` the sequence that pass went through.
MotifReportData reportDataFromRun(const RunSettings& settings, const MotifRecord& record,
                                  const CutoffPvalue& cutoffPvalue, const HitTally* tally,
                                  const SequenceCount& scanned);

// Told after each p-value table built for the report: `built` of `count` are done.
using ReportTableProgress = std::function<void(std::size_t built, std::size_t count)>;

// One entry per record, in the records' order. `outcome` is the scanning pass's, or nullptr
// when nothing was scanned. The cutoffs' p-values come from the outcome when the pass built
// their tables, and are otherwise computed here, on up to `threads` threads (a table can take
// most of a second, and a collection has hundreds of motifs), with `progress` told of each.
std::vector<MotifReportData> reportDataFromRun(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                               const ScanOutcome* outcome, unsigned threads = 1,
                                               const ReportTableProgress& progress = {});

// What the index names: the files as given (`sequenceFile` empty when the step was not told
// it), the program, and the sequence as the pass counted it.
RunDescription runDescription(const RunSettings& settings, const ScanOutcome* outcome, const std::string& sequenceFile,
                              const std::string& settingsFile, const std::string& program);

// The file names of the motifs' report pages (in DIR), as writeReport will name them.
std::vector<std::string> reportPageFiles(const std::vector<MotifRecord>& records);
