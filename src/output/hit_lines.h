// Hit lines: one line of the hit file per hit, "label<TAB>length<TAB>motif<TAB>direction<TAB>
// position<TAB>score", with "<TAB>p-value" after the score when p-values are asked for, and the
// tallies of the hits' scores and positions.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "output/bed_lines.h"
#include "output/buffered_output.h"
#include "output/histogram.h"
#include "scan/cis_motif.h"

// What the hits of one motif add up to over the run: a score histogram per Markov order 0..k
// and one position histogram that serves every order (all orders of a hit have the same
// coordinate).
struct HitTally {
    HitTally(int order, double hisInterval) : scores(order + 1, histogram(hisInterval)), positions(1.0) {
        positions.wholeLabels = true;
    }

    std::vector<histogram> scores;
    histogram positions;
};

// What the hit lines of one motif on one record share.
struct HitSource {
    const std::string& label;  // the record's label
    std::size_t length;        // the record's sequence length
    long long offset;          // added to every hit position
    const std::string& motif;
    int order;                 // the hit's score at this order is written
    HitTally& tally;
    int width = 0;             // the motif's width: a hit's BED line ends at position + width
    BedLines* bed = nullptr;   // where the hits' BED lines go; none without one
    // The p-value of a hit's score, written after it; empty: hit lines without p-values.
    std::function<double(double)> pvalue{};
};

// Writes hit lines into a buffered file: the fixed part of the lines of one source is built
// once, the rest of every line is formatted straight into the output buffer. With a BED file,
// every hit also goes there, with the score text of its hit line.
class HitLines {
public:
    explicit HitLines(BufferedOutput& out) : out_(out) {}

    // The source of the hits given next.
    void reset(const HitSource& source);

    // Writes the lines of `hits` in their order and adds them to the tally; a hit without
    // scores is neither written nor counted. A finite score or a coordinate without a histogram
    // bin (hisInterval too small for it, a coordinate beyond 2^31) throws a RunError.
    void add(const std::vector<cisMotif>& hits);

private:
    void addOne(const cisMotif& hit);
    [[noreturn]] void noBin(const std::string& what, const std::string& why) const;

    BufferedOutput& out_;
    HitTally* tally_ = nullptr;
    int order_ = 0;
    long long offset_ = 0;
    std::string prefix_;
    BedLines* bed_ = nullptr;
    BedLines::Source bedSource_;
    std::function<double(double)> pvalue_;
    const std::string* motif_ = nullptr;
};
