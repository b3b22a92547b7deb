/*
 * Scores one window straight from the maps, by summing table values per Markov order. All three
 * scorers add up the independent positions first, then walk the ordered indices, growing one
 * string letter by letter so that each order extends the previous order's key. The Linear and
 * Circle scorers fill gaps through the ChainTables value methods, while the strict one looks keys
 * up directly and gives up orders instead. Callers need positionsFit() to hold and a non-null
 * positionOrder, since window bytes are read unchecked.
 */
#include "model/chain_tables.h"

namespace {

// Null stands for a missing list, an index past its end or an absent key alike, so callers need
// one test. The pointer refers into the map itself.
template <typename Key>
const double* find(const std::vector<std::map<Key, double>>* tables, std::size_t i, const Key& key) {
    if (tables == nullptr || i >= tables->size()) return nullptr;
    const auto it = (*tables)[i].find(key);
    return it == (*tables)[i].end() ? nullptr : &it->second;
}

std::size_t sizeOf(const std::vector<int>* list) { return list ? list->size() : 0; }

double indepPart(const ChainTables& t, const char* x) {
    double I = 0.0;
    for (std::size_t u = 0; u < sizeOf(t.indepPositions); ++u)
        I += t.indepValue(u, x[(*t.indepPositions)[u]]);
    return I;
}

}  // namespace

bool ChainTables::positionsFit() const {
    // A null list passes, as it has no position to violate the range.
    for (const std::vector<int>* list : {indepPositions, positionOrder})
        if (list)
            for (int p : *list)
                if (p < 0 || p >= width) return false;
    return true;
}

double ChainTables::unseen(std::size_t len) const {
    // Testing len >= 1 first keeps len - 1 from wrapping around for an empty string.
    return unseenLogProb && len >= 1 && len <= unseenLogProb->size() ? (*unseenLogProb)[len - 1] : -100.0;
}

double ChainTables::indepValue(std::size_t u, char c) const {
    const double* v = find(indepTables, u, c);
    return v ? *v : unseen(1);
}

double ChainTables::letterValue(std::size_t i, char c) const {
    const double* v = find(letterTables, i, c);
    return v ? *v : unseen(1);
}

double ChainTables::stringValue(std::size_t i, const std::string& s) const {
    if (const double* v = find(stringTables, i, s)) return *v;
    const std::size_t S = sizeOf(positionOrder);
    if (prior != PriorKind::Backoff || s.size() < 2 || S == 0) return unseen(s.size());
    // The string's pseudocount is one letter's times the estimate of its tail one index on.
    const std::size_t next = (i + 1) % S;
    // Each step drops one letter, so the recursion ends at a held string or at a single letter,
    // which lives in letterTables. With S = 3, an absent "acg" at index 2 gives unseen(1) plus the
    // value of "cg" at index 0.
    const double tail = s.size() == 2 ? letterValue(next, s[1]) : stringValue(next, s.substr(1));
    return unseen(1) + tail;
}

void scoreLinearByMaps(const ChainTables& t, const char* x, int order, double* out) {
    const std::vector<int>& po = *t.positionOrder;
    const int S = static_cast<int>(po.size());
    const double I = indepPart(t, x);
    for (int m = 0; m <= order; ++m) out[m] = 0.0;
    std::string s;
    for (int i = 0; i < S; ++i) {
        const char c = x[po[i]];
        double v = t.letterValue(i, c);
        out[0] += v;
        double prev = v;
        s.assign(1, c);
        // With S = 4 and order 2, index 2 reaches only m = 1 and index 3 adds letters alone.
        for (int m = 1; m <= order && i + m <= S - 1; ++m) {
            s.push_back(x[po[i + m]]);
            v = t.stringValue(i, s);
            out[m] += v;
            if (i > 0) out[m] -= prev;
            prev = v;
        }
    }
    for (int m = 0; m <= order; ++m) out[m] = I + out[m];
}

void scoreCircleByMaps(const ChainTables& t, const char* x, int order, double* out) {
    const std::vector<int>& po = *t.positionOrder;
    const std::size_t S = po.size();
    const double I = indepPart(t, x);
    // `out` holds the running sums first; the differences are taken from the top down so that
    // out[m-1] still holds its sum when order m needs it.
    for (int m = 0; m <= order; ++m) out[m] = 0.0;
    std::string s;
    for (std::size_t i = 0; i < S; ++i) {
        const char c = x[po[i]];
        out[0] += t.letterValue(i, c);
        s.assign(1, c);
        for (int m = 1; m <= order; ++m) {
            // The modulo wraps the ring: with S = 3, index 2 at m = 1 reads po[0].
            s.push_back(x[po[(i + m) % S]]);
            out[m] += t.stringValue(i, s);
        }
    }
    for (int m = order; m >= 1; --m) out[m] = I + out[m] - out[m - 1];
    out[0] = I + out[0];
}

int scoreStrictByMaps(const ChainTables& t, const char* x, int order, double* out) {
    double I = 0.0;
    for (std::size_t u = 0; u < sizeOf(t.indepPositions); ++u) {
        const double* v = find(t.indepTables, u, x[(*t.indepPositions)[u]]);
        if (!v) return 0;
        I += *v;
    }
    const std::vector<int>& po = *t.positionOrder;
    const std::size_t S = po.size();
    int n = order + 1;
    for (int m = 0; m < n; ++m) out[m] = 0.0;
    std::string s;
    for (std::size_t i = 0; i < S; ++i) {
        const char c = x[po[i]];
        const double* v = find(t.letterTables, i, c);
        if (!v) return 0;
        out[0] += *v;
        s.assign(1, c);
        for (int m = 1; m < n; ++m) {
            s.push_back(x[po[(i + m) % S]]);
            const double* w = find(t.stringTables, i, s);
            if (!w) {
                // Lowering n drops this order and those above it for the remaining indices too. A
                // miss at m = 2 leaves n = 2, so only out[0] and out[1] are finished below; higher
                // slots keep partial sums.
                n = m;
                break;
            }
            out[m] += *w;
        }
    }
    for (int m = n - 1; m >= 1; --m) out[m] = I + out[m] - out[m - 1];
    out[0] = I + out[0];
    return n;
}
