// The counting pass of background training: how often each letter and letter string occurs at
// the motif positions over all windows of the background records.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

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

    // Counts every window of the record seq[0 .. n); the record is overwritten with letter codes. Up to
    // `threads` threads count the strings of a long record, each ordered index on one of them.
    void addRecord(char* seq, std::size_t n, unsigned threads = 1);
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
    std::array<std::uint8_t, 256> byteCode_;  // code of each byte (both cases of a letter share one)
    std::array<unsigned char, 256> letterOf_{};
    std::vector<int> ring_;                   // [i * (K+1) + t] = positionOrder[(i+t) mod S]
    std::vector<std::uint32_t> indepCounts_;  // [u * 256 + code]
    bool dense_ = true;
    std::size_t denseSize_ = 0;               // C^(K+1)
    std::vector<std::vector<std::uint32_t>> denseCounts_;  // copies of denseSize_ entries each
    std::vector<std::unordered_map<std::string, std::uint32_t>> sparseCounts_;
};

