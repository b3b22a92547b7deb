// Flat forms of the background model's tables, for the two hot loops: counting the windows of
// a whole genome, and scoring windows (training sums over every window again; the scanner
// scores every window of every reading).
//
// Letters are turned into small codes through 256-entry tables, window strings into walks over
// integer-indexed arrays; no map and no string is touched per window. Every double produced is
// the one the map-based computation gives: the same values, added in the same order.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace bgtables {

// Byte -> lower-case byte, as tolower() gives it in the current locale.
const std::array<unsigned char, 256>& lowerCaseTable();

// Scoring tables compiled from the maps of a trained background model.
//
// Every byte that is a key (or part of a key) of some table gets a code 1..C; code 0 stands for
// every other byte. Single letters are looked up in [index * stride + code] arrays. Window
// strings are nodes of a prefix tree per ordered index: a node stands for a string that is a
// key or the prefix of a key; child[node * stride + code] is the node of the string extended by
// one letter. Strings that no key starts with fall into one "absent" node per string length,
// whose value is the unseen-string value of that length, so a walk never branches.
struct Compiled {
    bool ready = false;
    int order = 0;      // K, the highest Markov order the tables hold
    int depCount = 0;   // S
    int width = 0;      // L
    int stride = 1;     // C + 1
    std::array<std::uint8_t, 256> code{};
    std::vector<int> indepPos;
    std::vector<int> depPos;
    std::vector<int> ring;          // [i * (K+1) + m] = depPos[(i + m) mod S]
    std::vector<double> indepVal;   // [u * stride + code]
    std::vector<std::uint8_t> indepKey;
    std::vector<double> letterVal;  // [i * stride + code]
    std::vector<std::uint8_t> letterKey;
    std::vector<std::int32_t> root;   // [i * stride + code] -> node of the one-letter string
    std::vector<std::int32_t> child;  // [node * stride + code] -> node
    std::vector<double> nodeVal;
    std::vector<std::uint8_t> nodeKey;
    // When the code space is small, the values of window strings also stand in flat arrays: the
    // string of length m+1 at ordered index i, with codes d0 .. dm, is
    // flatVal[flatOff[i * (K+1) + m] + ((d0 * stride + d1) * stride + ... + dm)]. Its key is
    // built by arithmetic alone, so a window's look-ups do not wait on one another.
    bool flat = false;
    std::vector<std::size_t> flatOff;
    std::vector<double> flatVal;

    // Builds the tables; leaves `ready` false when the maps and lists do not fit together
    // (callers then score on the maps).
    void build(int maxOrder, int motifLen, int depCount, const std::vector<int>& indepPositions,
               const std::vector<int>& positionOrder,
               const std::vector<std::map<char, double>>& indepTables,
               const std::vector<std::map<char, double>>& letterTables,
               const std::vector<std::map<std::string, double>>& stringTables,
               const std::vector<double>& unseenLogProb);
    void clear();

    // Window x (raw bytes, L of them). `scores` has k+1 slots; k <= order.
    void linear(int k, const unsigned char* x, double* scores) const;
    void circle(int k, const unsigned char* x, double* scores) const;
    // Strict circle: 0 when a letter is not a key; otherwise the number n of orders scored, with
    // the independent part in `indep` and the per-order sums in acc[0 .. n-1].
    int strict(int k, const unsigned char* x, double* acc, double& indep) const;

    // Adds the order-K Linear and Circle log-likelihoods of every window of one record into
    // linLL[0..K] and cirLL[0..K], window by window. `codes` is the lower-cased record already
    // mapped through `code`.
    void addRecordLL(const std::uint8_t* codes, std::size_t n, double* linLL, double* cirLL) const;

private:
    std::int32_t newNode(int len, double value);
    void buildFlat(int K, int S, const std::vector<std::map<std::string, double>>& stringTables,
                   const std::function<double(int)>& unseen);
};

// Counts the windows of background records without holding them: letters become codes, the
// letters of each window string w(i, K) an integer index into a flat count array per ordered
// index; the counts of the shorter strings w(i, m) are the sums over their extensions, formed
// once at the end. When the code space grows too large for flat arrays, the counts move to
// hash maps keyed by the code string.
class WindowCounter {
public:
    // With countTables false only the windows are counted (bad positions, or width 0).
    WindowCounter(std::size_t width, const std::vector<int>& indepPositions,
                  const std::vector<int>& positionOrder, int maxOrder, bool countTables);

    // Number of windows a record of length n holds.
    static long long windowsIn(std::size_t n, std::size_t width);

    // Counts every window of the record; the record is overwritten with letter codes.
    void addRecord(std::string& seq);
    long long windows() const { return windows_; }

    // Replaces the three lists of maps by the counts (as doubles), keyed by lower-case letters
    // and letter strings; only letters and strings that occur get a key.
    void fillTables(std::vector<std::map<char, double>>& indepTables,
                    std::vector<std::map<char, double>>& letterTables,
                    std::vector<std::map<std::string, double>>& stringTables) const;

private:
    void growCodes(int oldCount);
    // The flat counts of ordered index i with its interleaved copies added up.
    std::vector<std::uint32_t> mergedCounts(int i) const;

    std::size_t width_;
    std::vector<int> indep_;
    int depCount_;
    int order_;
    bool countTables_;
    long long windows_ = 0;
    int codeCount_ = 0;
    std::array<std::uint8_t, 256> codeOf_;
    std::array<unsigned char, 256> letterOf_{};
    std::vector<int> ring_;                   // [i * (K+1) + t] = positionOrder[(i+t) mod S]
    std::vector<std::uint32_t> indepCounts_;  // [u * 256 + code]
    bool dense_ = true;
    std::size_t denseSize_ = 0;               // C^(K+1)
    std::vector<std::vector<std::uint32_t>> denseCounts_;  // copies of denseSize_ entries each
    std::vector<std::unordered_map<std::string, std::uint32_t>> sparseCounts_;
};

}  // namespace bgtables
