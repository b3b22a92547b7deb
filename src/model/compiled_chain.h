// The flat form of one position-ordered Markov chain (chain_tables.h), compiled from the maps
// of the motif model or of the background, for the code that scores very many windows: the
// scanner, the training sums, the score bounds. No map, no string and no allocation per window;
// every double is the one the map-based scoring gives, from the same additions in the same order.
//
// Letters are small integer codes (alphabet::LetterCode): every byte that is part of a key the
// chain can look up gets a code in increasing byte order, every other byte the unseen code.
// The values of ordered index i stand in one row of `stride` doubles:
//   - dense rows (when every row of every string length fits in kMaxDenseValues doubles): the
//     string of length l with codes d0 .. d(l-1) at row[lenOffset[l-1] + mixed-radix number of
//     the codes, d0 most significant]; strings the maps do not hold, and every string with an
//     unseen letter, hold the unseen value of their length (with the back-off prior, the
//     back-off value ChainTables::stringValue gives);
//   - otherwise the rows hold the letters only, and the longer strings are nodes of a prefix
//     tree per index: child[node * radix + code] is the node of the string extended by one
//     letter; strings no key starts with fall into one "absent" node per length, whose value is
//     the unseen value of that length, so a walk never branches. A back-off chain too large
//     for dense rows is not compiled; it scores from the maps.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/alphabet.h"
#include "model/chain_tables.h"

// One table of a score that is a sum of such tables: the values over the letters at the
// window positions `pos`, indexed by the mixed-radix number of their letter codes (first
// position most significant).
struct ScoreTerm {
    std::vector<int> pos;
    std::vector<double> val;
};

template <bool Dense> struct StringWalk;
template <int K, bool Dense> struct RecordSums;

class CompiledChain {
public:
    // Upper bound on the doubles of dense rows (16 MB); larger chains keep their strings in trees.
    static constexpr std::size_t kMaxDenseValues = std::size_t(1) << 21;

    // Builds the flat form of the tables for strings up to maxLen letters (Markov order
    // maxLen - 1); longer keys are left out. Tables missing from the lists count as empty.
    // False (and not ready) when the positions do not fit the width or the unseen values do
    // not reach maxLen.
    bool compile(const ChainTables& tables, int maxLen);
    void clear();

    bool ready() const { return ready_; }
    bool dense() const { return dense_; }
    int width() const { return width_; }
    int maxLen() const { return maxLen_; }
    int depCount() const { return depCount_; }
    int indepCount() const { return static_cast<int>(indepPos_.size()); }
    int radix() const { return letters_.radix(); }
    const alphabet::LetterCode& letterCode() const { return letters_; }

    // `x` points at the first of width() readable bytes; 0 <= order < maxLen(). Each writes
    // order+1 doubles to `out`, entry m the log-likelihood under the chain of Markov order m.
    void linear(const char* x, int order, double* out) const;
    void circle(const char* x, int order, double* out) const;
    // Both structures from one pass over the look-ups: the doubles of linear() and circle().
    void both(const char* x, int order, double* outLinear, double* outCircle) const;
    // The strict Circle scoring of scoreStrictByMaps: 0 when a letter is no key, otherwise the
    // number n of orders given, values in out[0 .. n-1].
    int strict(const char* x, int order, double* out) const;

    // Adds the Linear and Circle log-likelihoods at the highest order (maxLen() - 1) of every
    // window of one record to linLL[0 .. maxLen()-1] and cirLL[...], window by window in order.
    // `codes` is the record as letter codes; needs radix() <= 256. Up to `threads` threads form
    // the values of a long record's windows (orders up to kFixedOrders-1); the sums are the same.
    void addRecordLL(const std::uint8_t* codes, std::size_t n, double* linLL, double* cirLL,
                     unsigned threads = 1) const;

    // The score of `order` and structure as a sum of terms, each with the sign given: one term
    // per independent position, and one per ordered index over the letters of the string it
    // reads (less its prefix where the chain subtracts it), exactly the additions of linear()
    // and circle(). Terms are indexed by other letter codes of `radix` values: ownCode[c] is
    // the code of this chain for the letter with code c there. Adds to `magnitude` the largest
    // absolute value of every table involved (for the rounding margin of sums over the terms).
    void appendTerms(int order, bool linear, bool negate, const std::vector<std::uint16_t>& ownCode, int radix,
                     std::vector<ScoreTerm>& terms, double& magnitude) const;

private:
    // Orders up to kFixedOrders-1 run in kernels with the order fixed at compile time (the sums
    // stay in registers); windows whose chain is longer than kGather letters, higher orders and
    // tree rows take the general loops. Both perform the same operations in the same order.
    static constexpr int kFixedOrders = 5;
    static constexpr int kGather = 128;
    template <int N> struct Gathered;
    // Calls kernel(std::integral_constant<int, N>) for N = order + 1 when a fixed-order kernel
    // serves `order`; false otherwise.
    template <class Kernel> bool withFixedOrder(int order, Kernel kernel) const;
    template <int N> void linearFixed(const unsigned char* x, double* out) const;
    template <int N> void circleFixed(const unsigned char* x, double* out) const;
    template <int N> void bothFixed(const unsigned char* x, double* outL, double* outC) const;
    template <bool Dense> void linearAny(const unsigned char* x, int order, double* out) const;
    template <bool Dense> void circleAny(const unsigned char* x, int order, double* out) const;
    template <bool Dense> void bothAny(const unsigned char* x, int order, double* outL, double* outC) const;
    template <bool Dense> void addRecordLLAny(const std::uint8_t* codes, std::size_t windows, double* linLL,
                                              double* cirLL) const;
    template <int K, bool Dense> friend struct RecordSums;
    template <bool Dense> friend struct StringWalk;

    double indepPart(const unsigned char* x) const;
    // Value of the string of own codes d[0 .. len-1] at ordered index i.
    double stringValue(int i, const std::uint16_t* d, int len) const;
    void fillRows(const ChainTables& tables);
    void fillIndependent(const ChainTables& tables);
    void placeStrings(const ChainTables& tables);
    void fillBackoff(const ChainTables& tables);
    void placeInTree(int i, const std::string& key, double value);
    std::int32_t newNode(int len, double value);

    bool ready_ = false;
    bool dense_ = false;
    int width_ = 0;
    int depCount_ = 0;
    int maxLen_ = 0;
    alphabet::LetterCode letters_;
    std::vector<int> indepPos_;
    std::vector<double> indepVals_;          // [u * radix + code]
    std::vector<std::uint8_t> indepKeys_;    // 1 where the maps hold the letter
    std::vector<int> ring_;                  // ring_[j] = positionOrder[j mod S], j < S + maxLen - 1
    std::vector<std::size_t> lenOffset_;     // offset of each string length within a row
    std::size_t stride_ = 0;
    std::vector<double> values_;             // S rows of stride_
    std::vector<std::uint8_t> keys_;         // 1 where the maps hold the string
    std::vector<std::int32_t> root_;         // tree rows: [i * radix + code] -> node of the letter
    std::vector<std::int32_t> child_;        // [node * radix + code] -> node
    std::vector<double> nodeVal_;
    std::vector<std::uint8_t> nodeKey_;
};

// What scores one table set at one Markov order: its compiled chain when there is one, the
// maps otherwise (the same doubles either way). The one place that makes this choice.
struct ChainScorer {
    const CompiledChain* chain = nullptr;
    ChainTables tables;
    bool mapsFit = false;  // the maps can score (their positions fit the width)

    // Whether windows can be scored at all.
    bool usable() const { return chain != nullptr || mapsFit; }
    bool compiled() const { return chain != nullptr; }
    // As CompiledChain's; requires usable().
    void linear(const char* x, int order, double* out) const {
        if (chain) chain->linear(x, order, out);
        else scoreLinearByMaps(tables, x, order, out);
    }
    void circle(const char* x, int order, double* out) const {
        if (chain) chain->circle(x, order, out);
        else scoreCircleByMaps(tables, x, order, out);
    }
    void both(const char* x, int order, double* outLinear, double* outCircle) const {
        if (chain) {
            chain->both(x, order, outLinear, outCircle);
        } else {
            scoreLinearByMaps(tables, x, order, outLinear);
            scoreCircleByMaps(tables, x, order, outCircle);
        }
    }
    int strict(const char* x, int order, double* out) const {
        return chain ? chain->strict(x, order, out) : scoreStrictByMaps(tables, x, order, out);
    }
};
