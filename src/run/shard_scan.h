// One shard of the scanning pass: the windows starting in the I-th of N equal parts of the
// sequence file's total length, their hits saved in a partial result file for merge.
#pragma once
#include <string>

#include "run/model_bundle.h"
#include "run/settings.h"

struct ShardNumber {
    unsigned index = 1;  // I, 1..count
    unsigned count = 1;  // N
};

// Counts the records' lengths (one pass over the file), then reads the file again up to the end
// of the shard's part, holding of each record only the letters its windows need, and scans them.
// The file must be readable twice: standard input is refused.
void runShardScan(const RunSettings& settings, const CutoffOverrides& overrides, const ModelBundle& bundle,
                  const std::string& seqFile, unsigned threads, ShardNumber shard, const std::string& partialPath);
