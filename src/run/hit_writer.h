// The writing stage of a scan: the hit file, the BED file when one is asked for, and the tallies
// of every motif's hits, which become the histogram files and summary.txt at the end. The
// one-process pass, the scan of a whole file with a model bundle and the merge of partial results
// all write their hits through it: what a hit line holds is decided here and in HitLines only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/bed_lines.h"
#include "output/buffered_output.h"
#include "output/histogram_files.h"
#include "output/hit_lines.h"
#include "output/part_runner.h"
#include "pvalue/null_tail.h"
#include "run/motif_record.h"
#include "run/record_header.h"
#include "run/settings.h"

// The command line's choices about what a scan writes.
struct ScanChoices {
    PositionFiles positions = PositionFiles::full;  // the .loc files
    LabelRule labels = LabelRule::header;           // hit labels and offsets from the headers
    std::string bedFile;                            // BED file of the hits; empty for none
    bool pvalues = false;                           // every hit line ends in the hit's p-value
};

// What the writing leaves for the driver: what the hits of each motif added up to (one tally
// per motif, in the records' order), and what it has to tell.
// The sequence file as the scan counted it, for the hits expected by chance.
struct SequenceCount {
    std::uint64_t records = 0;
    std::uint64_t letters = 0;
};

// The windows of `width` letters in the counted sequence: its letters less width - 1 per record,
// at least 0. That is the number of window starts when no record is shorter than width - 1; it
// comes from the two totals alone because they are all that merge learns of the file.
std::uint64_t windowsIn(const SequenceCount& sequence, int width);

struct ScanOutcome {
    std::vector<HitTally> tallies;
    SequenceCount scanned;
    // The p-value of every motif's cutoff, in the records' order, when the tables were built
    // for the hits' p-values; empty otherwise.
    std::vector<double> cutoffPvalues;
    std::uint64_t bedLeftOut = 0;  // hits without a BED line (negative start)
    bool noRecord = false;         // the sequence file held no record
    // What makes the results hard to read, found by the scan of the whole file: records whose
    // label and offset an earlier record has (their hits cannot be told apart), the first such
    // record's label, and the letters that are not a, c, g, t or n.
    std::uint64_t repeatedRecords = 0;
    std::string firstRepeatedLabel{};
    std::uint64_t otherLetters = 0;
};

class HitWriter {
public:
    // Starts the hit file (settings.outFile) and, when the choices name one, the BED file; one
    // that cannot be opened throws a RunError. With p-values asked for, first builds every
    // motif's null tail on up to `threads` threads (a motif whose tail cannot be computed throws
    // a RunError naming it). The records must stay in place while it writes.
    HitWriter(const RunSettings& settings, const std::vector<MotifRecord>& records, const ScanChoices& choices,
              unsigned threads);

    // Where the hit lines go; HitLines write into it with the sources given by source().
    BufferedOutput& hitFile() { return hitFile_; }

    // The label and offset that the header of a record gives its hits, by the label rule.
    RecordHeader recordHeader(const std::string& header) const;

    // The hits of motif `motif` (an index into the records) on a record of `length` letters:
    // the fixed part of their lines, the motif's window width, the tally and the BED file they go
    // to. `head` must outlive the source.
    HitSource source(std::size_t motif, const RecordHeader& head, std::size_t length);

    // Closes the hit file and the BED file, which then take the place of what held their names.
    // Hit files not closed are dropped when the writer goes.
    void closeHitFiles();

    // After closeHitFiles: writes the histogram files and summary.txt (with `runner`'s threads)
    // and hands over the tallies.
    ScanOutcome writeTallies(PartRunner& runner);

private:
    const RunSettings& settings_;
    const std::vector<MotifRecord>& records_;
    const ScanChoices choices_;
    std::vector<NullTail> tails_;  // per motif, from its cutoff up; none without p-values
    BufferedOutput hitFile_;
    std::optional<BedLines> bedFile_;
    std::vector<HitTally> tallies_;
    std::vector<int> widths_;  // per motif: a hit covers [position, position + width)
};
