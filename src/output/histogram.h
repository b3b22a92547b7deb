// Fixed-width bin histogram of doubles with upper-tail quantiles. Its printed lines are
// formatted by histogram_text.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Sparse counters keyed by bin number, as a sorted array of (bin, count) pairs: 8 bytes per
// occupied bin instead of a tree node, so a position histogram of millions of hits stays small.
// Bins arriving in ascending order are appended; others are collected unsorted and merged in
// batches. Counters wrap instead of overflowing. The read accessors merge what is pending first,
// so a histogram must not be read from several threads while it is being filled.
class SparseBins {
public:
    using value_type = std::pair<int32_t, int32_t>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using const_reverse_iterator = std::vector<value_type>::const_reverse_iterator;

    void bump(int32_t bin);

    const_iterator begin() const;
    const_iterator end() const;
    const_reverse_iterator rend() const;
    const_iterator lower_bound(int32_t bin) const;  // first bin >= bin
    const_iterator upper_bound(int32_t bin) const;  // first bin > bin
    std::size_t size() const;
    int32_t count(int32_t bin) const;               // 0 for a bin never bumped

private:
    void settle() const;

    mutable std::vector<value_type> sorted_;
    mutable std::vector<int32_t> pending_;
};

class histogram {
public:
    // Bins are kept sparse (bin number -> count): a position histogram over genome
    // coordinates with bin width 1 must not allocate one counter per base.
    SparseBins posBins;    // mode '0': non-negative values
    SparseBins negBins;    // mode '0': negative values, bin |trunc(x/interval)|
    SparseBins rangeBins;  // modes '1', '2', '3'
    int32_t rangeBinCount = 0;             // mode '3': number of bins the range constructor made
    uint64_t total = 0;
    double interval = 0.0;
    double minVal = 0.0;
    double maxVal = 0.0;
    char mode = '0';
    // Labels printed as whole numbers, in full at any magnitude: set for a position histogram,
    // whose edges are coordinates. Otherwise they print in the stream's default format.
    bool wholeLabels = false;

    explicit histogram(double interval);
    histogram(double interval, double min, double max);
    histogram(double interval, double bound, char mode);

    bool add_w_none(double x);
    bool add_w_min(double x);
    bool add_w_max(double x);
    bool add_w_both(double x);
    bool add(double x);
    // Adds x as add_w_none does, except that a finite x whose bin number does not fit in 32
    // bits is not added: false then, so that the caller can end the run instead of reporting
    // a summary built from missing bins.
    bool addFinite(double x);

    double qUP(double q, int& n) const;
    void print(std::ostream& out) const;
    // The lines of print whose count is not zero, in the same order; the single line "0<TAB>0"
    // when there is none.
    void printNonZero(std::ostream& out) const;

    // Every bin that holds a value, lowest values first: the values it holds lie between `low`
    // and `high` (the edge nearer zero is the one print labels the bin with). Counts as stored,
    // read as unsigned so that a wrapped counter is not negative.
    struct OccupiedBin {
        double low;
        double high;
        uint32_t count;
    };
    std::vector<OccupiedBin> occupiedBins() const;

    // The printed form in pieces, for printing a long histogram on several threads: the number
    // of lines print writes, and lines [first, last) of them appended to `text`, as print writes
    // them to a stream in its default number format. lineCount also settles the bins, after
    // which printLines may run on several threads at once.
    uint64_t lineCount() const;
    void printLines(uint64_t first, uint64_t last, std::string& text) const;

private:
    template <class Visit>
    void forEachRun(Visit visit) const;
};
