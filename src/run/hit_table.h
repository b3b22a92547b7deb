// A scan whose hits stay in memory, one column per field, rather than going to the hit file:
// the scan of the Python module. The hits are those of the scanning pass's hit lines, in the
// same order (record by record, motif by motif in the order given, by position), found by the
// same scanners on the same blocks of windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "pvalue/null_tail.h"
#include "run/motif_record.h"
#include "run/motif_scanners.h"
#include "run/record_header.h"
#include "run/worker_pool.h"

struct HitTable {
    std::vector<std::uint32_t> record;  // the record's number from 0, in file (or list) order
    std::vector<std::uint32_t> motif;   // the motif's index among those scanned
    std::vector<std::int64_t> start;    // the hit line's position: window start plus offset
    std::vector<std::int16_t> reading;  // 1 forward, 2 reverse complement, -1 reverse, -2 complement
    std::vector<double> score;          // the score at the motif's scan order
    std::vector<double> pvalue;         // the score's p-value; empty without p-values
};

// One motif of a scan: its trained record, the setup its scanner is built with (scanSetupOf)
// and, for p-values, its null tail from the setup's cutoff up.
struct ScanTarget {
    const MotifRecord* record = nullptr;
    ScanSetup setup;
    const NullTail* tail = nullptr;  // null: no p-values
};

class HitCollector {
public:
    // The targets (records and tails) must stay in place while the collector is in use; either
    // all targets have tails or none. `source` names what is scanned in the message of a scan
    // that runs out of memory.
    HitCollector(const std::vector<ScanTarget>& targets, unsigned threads, const std::string& source);

    // Scans the record seq[0 .. length) with every target in order and appends its hits;
    // `offset` is added to their positions. Long records are scanned a block at a time, each
    // block split among the threads; the hits do not depend on their number.
    void scanRecord(const char* seq, std::size_t length, long long offset);

    std::uint32_t records() const { return records_; }
    HitTable take() { return std::move(table_); }

private:
    void append(std::uint32_t motif, const std::vector<cisMotif>& hits, long long offset);

    const std::vector<ScanTarget>& targets_;
    std::deque<MotifScanner> scanners_;
    WorkerPool pool_;
    const std::string source_;
    const std::size_t blockWindows_;
    std::vector<std::vector<cisMotif>> chunkHits_;
    HitTable table_;
    std::uint32_t records_ = 0;
};

// Scans every record of the FASTA file seqFile (plain or compressed, read as the scanning pass
// reads it, the next record read ahead while one is scanned when there are threads to spare).
// Returns the records' headers as the label rule reads them, in record order. A file that
// cannot be opened or read, or is no FASTA file, throws the scanning pass's RunError.
std::vector<RecordHeader> scanFastaFile(HitCollector& collector, const std::string& seqFile, LabelRule labels,
                                        unsigned threads);
