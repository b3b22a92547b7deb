// "summary.txt": for every motif and Markov order a title line and the upper-tail quantiles of
// its hit scores.
#pragma once
#include <fstream>
#include <string>

#include "output/histogram.h"

class SummaryFile {
public:
    // Creates or truncates path; one that cannot be created ends the process with status 1.
    explicit SummaryFile(const std::string& path);

    // The block of one motif and order: an empty line, the title line, then for the fractions
    // 0.025, 0.05, ..., 0.25 of the hits the fraction, the lower edge of the score bin reached
    // and the number of top hits in that fraction.
    void addBlock(const std::string& motif, int order, const histogram& scores);

    // Closes the file; a failed write ends the process with status 1.
    void close();

private:
    std::string path_;
    std::ofstream out_;
};
