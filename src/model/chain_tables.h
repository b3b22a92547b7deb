// The tables of one position-ordered Markov chain as the models keep them: ordered maps from
// letters and letter strings to log probabilities, read through this view. The scoring here
// works straight on the maps: it is the readable reference that the compiled form
// (compiled_chain.h) is checked against bit for bit, and what scores when no compiled form
// could be built.
//
// A window of `width` letters is scored at Markov order k as
//     I + the chain's sum,
// I being the sum of the independent positions' letter values. At ordered index i the chain
// reads the string of the letters at positionOrder[i], positionOrder[i+1], ... (wrapping around
// in the Circle structure); a letter or string the maps do not hold has the unseen value of its
// length. Linear: order m adds, at every index, the value of its string of length m+1 less the
// value of its string of length m (nothing is subtracted at index 0, and indices whose string
// would run past the last position add nothing). Circle: order m is the sum over all indices
// of the strings of length m+1 less the same sum for length m (the letters alone for order 0).
//
// How the pseudocounts were spread decides the value of a string no table holds. Even: the
// unseen value of its length. Backoff: the unseen value of one letter plus the value of the
// string less its first letter at the next ordered index (ring), so that a string never seen
// costs what the next lower order says it costs (see backoff_prior.h).
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

// How the pseudocount mass of each string length is spread over the strings: evenly, or in
// proportion to the next lower order's estimate (settings key mcPriorKind).
enum class PriorKind : unsigned char { Even, Backoff };

struct ChainTables {
    int width = 0;
    const std::vector<int>* indepPositions = nullptr;
    const std::vector<std::map<char, double>>* indepTables = nullptr;
    const std::vector<int>* positionOrder = nullptr;
    const std::vector<std::map<char, double>>* letterTables = nullptr;
    const std::vector<std::map<std::string, double>>* stringTables = nullptr;
    const std::vector<double>* unseenLogProb = nullptr;
    PriorKind prior = PriorKind::Even;

    // Whether every position lies inside the window; nothing can be scored otherwise.
    bool positionsFit() const;
    // The value of a letter or string of length `len` that no table holds (-100 past the list).
    double unseen(std::size_t len) const;
    // The value at ordered index i (independent index u); for a key the maps do not hold, the
    // unseen value of its length (Even) or the back-off value (Backoff, strings only).
    double indepValue(std::size_t u, char c) const;
    double letterValue(std::size_t i, char c) const;
    double stringValue(std::size_t i, const std::string& s) const;
};

// `x` points at `width` readable bytes; `order` >= 0 and positionsFit(). Each writes order+1
// values to `out`, entry m the log-likelihood under the chain of Markov order m.
void scoreLinearByMaps(const ChainTables& t, const char* x, int order, double* out);
void scoreCircleByMaps(const ChainTables& t, const char* x, int order, double* out);
// Circle scoring that accepts only what the tables hold: 0 when a letter of the window is no
// key; otherwise the number n of orders given (n-1 is the highest order whose strings are all
// keys), with n values in out[0 .. n-1].
int scoreStrictByMaps(const ChainTables& t, const char* x, int order, double* out);
