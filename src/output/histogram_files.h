// Histogram files: the printed form of a histogram written to a file, created or truncated.
#pragma once
#include <cstdint>
#include <string>

#include "output/histogram.h"
#include "output/part_runner.h"

// Prints h into path; returns the number of bytes written. A file that cannot be opened or
// written throws (see result_file.h).
std::uint64_t writeHistogramFile(const histogram& h, const std::string& path);

// The same file, with the formatting of a long histogram shared among the runner's threads:
// a position histogram has one line per coordinate, often hundreds of millions. Running out of
// memory for the pieces throws "not enough memory to write file:<path>".
std::uint64_t writeHistogramFile(const histogram& h, const std::string& path, PartRunner& runner);

// Prints only the lines of h whose count is not zero (see histogram::printNonZero) into path;
// returns the number of bytes written. Failures as writeHistogramFile.
std::uint64_t writeNonZeroHistogramFile(const histogram& h, const std::string& path);

// What the position histogram files (.loc) hold: every bin from the lowest to the highest
// (`full`), only the bins with hits (`sparse`), or no file at all (`none`).
enum class PositionFiles { full, sparse, none };

// One histogram written to several files (a motif's position histogram serves every Markov
// order): printed into the first, then copied by the kernel into the others when that can be
// done safely, else printed again. With PositionFiles::none nothing is written.
class HistogramCopies {
public:
    HistogramCopies(const histogram& h, PartRunner& runner, PositionFiles form = PositionFiles::full)
        : h_(h), runner_(runner), form_(form) {}

    void writeTo(const std::string& path);

private:
    const histogram& h_;
    PartRunner& runner_;
    const PositionFiles form_;
    std::string printed_;  // the file printed last; empty before the first
    std::uint64_t bytes_ = 0;
};
