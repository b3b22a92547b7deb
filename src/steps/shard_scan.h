// One shard of the scanning pass: the windows starting in the I-th of N equal parts of the
// sequence file's total length, their hits saved in a partial result file for merge.
#pragma once
#include <cstdint>
#include <string>

#include "run/settings.h"
#include "steps/model_bundle.h"

struct ShardNumber {
    unsigned index = 1;  // I, 1..count
    unsigned count = 1;  // N
};

// [first, last) of the concatenated records: the I-th of N equal parts, cut at whole letters.
// A shard scans the windows that start there.
struct Stretch {
    std::uint64_t first;
    std::uint64_t last;
};
Stretch shardPart(std::uint64_t total, ShardNumber shard);

struct ShardOutcome {
    // Why the index beside the sequence file (seqFile.fai) was not used; empty when it was used
    // or there is none.
    std::string unusedIndex;
    bool noRecord = false;  // the sequence file held no record
};

// Holds of each record only the letters the shard's windows need, and scans them. With a usable
// .fai index beside the sequence file (uncompressed, or BGZF with its .gzi block index) the
// record lengths come from the index and only the shard's own letters are read (inflated); every byte read is checked against the index, and at
// the first that does not match (or without an index) the shard starts over reading the file
// from its start: one pass to count the records' lengths, a second up to the end of its part.
// The file must be readable twice: standard input is refused.
ShardOutcome runShardScan(const RunSettings& settings, const CutoffOverrides& overrides, const ModelBundle& bundle,
                          const std::string& seqFile, unsigned threads, ShardNumber shard,
                          const std::string& partialPath);
