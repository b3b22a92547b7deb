// "summary.txt": for every motif and Markov order a title line and the upper-tail quantiles of
// its hit scores.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/histogram.h"
#include "output/result_file.h"

// One line of a summary block: of the hits, the top `fraction` holds `count` hits, and the n-th
// highest score of them lies in the bin whose lower edge is `value`.
struct SummaryQuantile {
    double fraction;
    double value;
    int count;
};

// The lines of a summary block for the fractions 0.025, 0.05, ..., 0.25, as the file shows them.
std::vector<SummaryQuantile> summaryQuantiles(const histogram& scores);

class SummaryFile {
public:
    // Starts the file path (throws cannotOpen when it cannot be created). The blocks are held
    // until close, and the file takes the place of an earlier one only then: a run that fails
    // before leaves what held the name.
    explicit SummaryFile(const std::string& path);

    // The block of one motif and order: an empty line, the title line, then for the fractions
    // 0.025, 0.05, ..., 0.25 of the hits the fraction, the lower edge of the score bin reached
    // and the number of top hits in that fraction.
    void addBlock(const std::string& motif, int order, const histogram& scores);

    // Writes the blocks and closes the file; throws cannotWrite when that fails.
    void close();

private:
    ResultFile file_;
    std::ostringstream text_;  // in the stream's default number format, as the file would be
};
