// The BED file of a run (--bed): every hit as a BED6 line "chrom<TAB>start<TAB>end<TAB>name<TAB>
// score<TAB>strand", in hit-file order, so that genome tools can take the hits as they are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "output/buffered_output.h"

class BedLines {
public:
    // Creates or truncates path; a path that cannot be created throws "can't open file:<path>".
    explicit BedLines(const std::string& path) : out_(path, "can't open file:") {}
    // BED lines kept in memory, for hits written on another thread (moveTo).
    BedLines() = default;

    // What the lines of one motif on one record share: "chrom<TAB>" and "<TAB>name<TAB>".
    struct Source {
        std::string chrom;
        std::string name;
        long long width = 0;
        void reset(const std::string& label, const std::string& motif, long long motifWidth);
    };

    // One hit: start is its coordinate (offset included), score the text of its score as the hit
    // file prints it. A hit whose start is negative has no BED line; it is counted instead.
    void add(const Source& source, long long start, int direction, const char* score, std::size_t scoreLength);

    // Writes the lines kept in memory into `file`, and counts the hits left out there; empties
    // this one.
    void moveTo(BedLines& file) {
        out_.moveTo(file.out_);
        file.leftOut_ += leftOut_;
        leftOut_ = 0;
    }

    // Hits left out for a negative start.
    std::uint64_t leftOut() const { return leftOut_; }

    // Writes out the buffer and closes the file; a failed write throws "can't write file:<path>".
    void close() { out_.close(); }

private:
    BufferedOutput out_;
    std::uint64_t leftOut_ = 0;
};
