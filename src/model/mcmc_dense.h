// Flat log-probability tables of one position order, compiled from the ordered maps of a
// position-ordered Markov chain model, so that windows are scored with array look-ups only.
//
// Letters are small integer codes: every byte that occurs in a key of the tables gets a code
// (in increasing byte order), every other byte shares one extra "unseen" code. A window string
// of length l at ordered index i is the mixed-radix number of its letter codes (first letter
// most significant), and its log probability sits at
//     values[i * stride + lenOffset[l - 1] + code].
// Strings the maps do not hold, including every string with an unseen letter, hold the
// unseen-string value of their length. Scoring performs exactly the additions and subtractions
// of the map-based algorithm, in the same order, so every double is bit-for-bit the same.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class mcmc_dense {
public:
    // Upper bound on the doubles one compiled set may hold (16 MB). Beyond it compile() leaves
    // the set unusable and the owner keeps scoring with its maps.
    static constexpr std::size_t kMaxValues = std::size_t(1) << 21;

    // Builds the flat form of one table set. maxLen is the longest window string kept (Markov
    // order + 1); longer keys are ignored. Returns ready().
    bool compile(int width,
                 const std::vector<int>& indepPositions,
                 const std::vector<std::map<char, double>>& indepTables,
                 const std::vector<int>& positionOrder,
                 const std::vector<std::map<char, double>>& letterTables,
                 const std::vector<std::map<std::string, double>>& stringTables,
                 const std::vector<double>& unseenLogProb,
                 int maxLen);
    void clear();

    bool ready() const { return ready_; }
    int width() const { return width_; }
    int maxLen() const { return maxLen_; }
    int depCount() const { return depCount_; }
    int radix() const { return static_cast<int>(radix_); }
    std::size_t valueCount() const { return values_.size() + indepVals_.size(); }

    // `x` points at the first of width() readable bytes; 0 <= order < maxLen(). Each writes
    // order+1 doubles to `out` (entry m = Markov order m); no allocation.
    void linear(const char* x, int order, double* out) const;
    void circle(const char* x, int order, double* out) const;
    // Both structures from one pass over the table look-ups; the same doubles as linear() and
    // circle() called one after the other.
    void both(const char* x, int order, double* outLinear, double* outCircle) const;

private:
    // Orders up to kFixedOrders-1 run in kernels with the order fixed at compile time (the sums
    // stay in registers); windows whose chain is longer than kGather letters, and higher orders,
    // take the general loops. Both perform the same operations in the same order.
    static constexpr int kFixedOrders = 5;
    static constexpr int kGather = 128;
    template <int N> void linearFixed(const unsigned char* x, double* out) const;
    template <int N> void circleFixed(const unsigned char* x, double* out) const;
    template <int N> void bothFixed(const unsigned char* x, double* outL, double* outC) const;
    void linearAny(const unsigned char* x, int order, double* out) const;
    void circleAny(const unsigned char* x, int order, double* out) const;
    void bothAny(const unsigned char* x, int order, double* outL, double* outC) const;
    double indepPart(const unsigned char* x) const;

    bool ready_ = false;
    int width_ = 0;
    int depCount_ = 0;
    int maxLen_ = 0;
    std::uint32_t radix_ = 1;
    std::array<std::uint16_t, 256> code_{};
    std::vector<int> indepPos_;
    std::vector<double> indepVals_;   // indepPos_.size() * radix_
    std::vector<int> ring_;           // ring_[j] = positionOrder[j mod S], j < S + maxLen - 1
    std::vector<std::size_t> lenOffset_;
    std::size_t stride_ = 0;
    std::vector<double> values_;
};
