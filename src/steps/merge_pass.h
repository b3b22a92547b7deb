// Merging the partial result files of the N shards of a scan into the result files of the
// one-process run: the hit file, the histogram files and summary.txt, through the same writers.
#pragma once
#include <string>
#include <vector>

#include "run/hit_writer.h"
#include "run/settings.h"
#include "steps/model_bundle.h"

// Reads and checks every partial file first: all must come from this bundle and these scan
// settings and the same sequence file, and together be the shards 1..N of one N, each once.
// Anything else is refused before a result file is created. The choices (label rule, BED file,
// position files) act as in the one-process run. Returns what the scanning pass returns.
ScanOutcome runMerge(const RunSettings& settings, const CutoffOverrides& overrides, const ModelBundle& bundle,
                     const std::vector<std::string>& partialPaths, unsigned threads, const ScanChoices& choices);
