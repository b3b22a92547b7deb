// Fixed-width bin histogram of doubles with upper-tail quantiles.
#pragma once
#include <cstdint>
#include <map>
#include <ostream>

class histogram {
public:
    // Bins are kept sparse (bin number -> count): a position histogram over genome
    // coordinates with bin width 1 must not allocate one counter per base.
    std::map<int32_t, int32_t> posBins;    // mode '0': non-negative values
    std::map<int32_t, int32_t> negBins;    // mode '0': negative values, bin |trunc(x/interval)|
    std::map<int32_t, int32_t> rangeBins;  // modes '1', '2', '3'
    int32_t rangeBinCount = 0;             // mode '3': number of bins the range constructor made
    uint64_t total = 0;
    double interval = 0.0;
    double minVal = 0.0;
    double maxVal = 0.0;
    char mode = '0';

    explicit histogram(double interval);
    histogram(double interval, double min, double max);
    histogram(double interval, double bound, char mode);

    bool add_w_none(double x);
    bool add_w_min(double x);
    bool add_w_max(double x);
    bool add_w_both(double x);
    bool add(double x);

    double qUP(double q, int& n) const;
    void print(std::ostream& out) const;
};
