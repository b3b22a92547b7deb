/*
 * Picks the key with the fewest edits from a given word, or nothing when even the best is too far
 * off.
 */
#include "run/key_suggestion.h"

#include <algorithm>
#include <numeric>

#include "base/alphabet.h"

namespace {

constexpr std::size_t kMostEdits = 2;

bool equalApartFromCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (alphabet::upperCase(a[i]) != alphabet::upperCase(b[i])) return false;
    return true;
}

}  // namespace

std::size_t keyDistance(const std::string& a, const std::string& b) {
    if (equalApartFromCase(a, b)) return 0;
    // One row of the edit table at a time: row[j] is the distance of a's prefix so far to b's
    // first j bytes.
    std::vector<std::size_t> row(b.size() + 1);
    // The row for an empty prefix of a: reaching the first j bytes of b takes j insertions.
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of dropping a byte of a, inserting one of b, or replacing. Case counts
            // here: "Ab" to "abc" is one replacement and one insertion, 2 edits.
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // The old row[j] is the next column's diagonal, and it has just been overwritten.
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string nearestKey(const std::string& word, const std::vector<std::string>& keys) {
    std::string best;
    // One past the limit, so the first key within 2 edits replaces the empty start value.
    std::size_t bestEdits = kMostEdits + 1;
    for (const std::string& key : keys) {
        const std::size_t edits = keyDistance(word, key);
        if (edits < bestEdits || (edits == bestEdits && key < best)) {
            best = key;
            bestEdits = edits;
        }
    }
    return bestEdits <= kMostEdits ? best : std::string();
}
