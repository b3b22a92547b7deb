// A scan whose hits stay in memory, one column per field, rather than going to the hit file:
// the scan of the Python module. The hits are those of the scanning pass's hit lines, in the
// same order (record by record, motif by motif in the order given, by position), found by the
// same scanners. As in the scanning pass, several motifs scan each block of a record together
// (MotifSetScanner), so that the record is walked once rather than once per motif; the hits of
// the motifs after the first are kept per motif, in the table's compact columns, until the
// record ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pvalue/null_tail.h"
#include "run/motif_record.h"
#include "run/motif_scanners.h"
#include "run/record_header.h"
#include "run/worker_pool.h"
#include "scan/motif_set_scanner.h"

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

    // What the caller does between the blocks of a record, on the thread that calls scanRecord:
    // `beside` runs with every block, while any other threads scan (the next record is read
    // ahead there); `release` is told after every block the position before
    // which the record's letters are not read again. Either may be empty.
    struct BlockHooks {
        std::function<void()> beside;
        std::function<void(std::size_t position)> release;
    };

    // Scans the record seq[0 .. length) with every target and appends its hits, those of the
    // first target first; `offset` is added to their positions. Long records are scanned a
    // block at a time, each block split among the threads; the hits do not depend on their
    // number. Running out of memory while scanning throws "not enough memory to scan the
    // file: <source>".
    void scanRecord(const char* seq, std::size_t length, long long offset, const BlockHooks& hooks = {});

    std::uint32_t records() const { return records_; }
    HitTable take() { return std::move(table_); }

private:
    // One motif's hits as the table holds them, less the record and motif columns.
    struct Rows {
        std::vector<std::int64_t> start;
        std::vector<std::int16_t> reading;
        std::vector<double> score;
        std::vector<double> pvalue;  // empty without p-values
        // Appends the hits that have a hit line, at positions moved by offset.
        void add(const std::vector<cisMotif>& hits, const ScanTarget& target, long long offset);
        void add(const Rows& rows);
        void clear();
    };
    // The hits of one chunk of a block: as found, then as rows, per motif.
    struct Chunk {
        std::vector<std::vector<cisMotif>> found;
        std::vector<Rows> rows;
    };

    // Scans windows [first, last) with every motif on `parts` threads; `beside` runs alongside.
    // Motif 0's rows go to the table, the others' to their rows of the record.
    void scanBlock(const char* seq, std::size_t length, long long offset, std::size_t first, std::size_t last,
                   unsigned parts, const std::function<void()>& beside);
    void appendToTable(std::uint32_t motif, const Rows& rows);

    const std::vector<ScanTarget>& targets_;
    std::deque<MotifScanner> scanners_;
    std::optional<MotifSetScanner> set_;  // with several motifs
    WorkerPool pool_;
    const std::string source_;
    const std::size_t blockWindows_;
    std::vector<Chunk> chunks_;       // storage kept across blocks
    std::vector<Rows> laterRows_;     // per motif from 1 on: the current record's rows
    HitTable table_;
    std::uint32_t records_ = 0;
};

// Scans every record of the FASTA file seqFile (plain or compressed, read as the scanning pass
// reads it: with several threads the next record is read ahead beside the scanning threads,
// into the room of the letters already scanned).
// Returns the records' headers as the label rule reads them, in record order. A file that
// cannot be opened or read, or is no FASTA file, throws the scanning pass's RunError.
std::vector<RecordHeader> scanFastaFile(HitCollector& collector, const std::string& seqFile, LabelRule labels,
                                        unsigned threads);
