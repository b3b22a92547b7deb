// Small motifs whose scores are worked out by hand, shared by the training and scanning tests.
#pragma once
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "driver_test_util.h"

namespace driver_test {

// A double in the default six-significant-digit form the program prints.
inline std::string fmt(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Motif M: the sites ACAT, acat, TCCG. With three sites no pair of positions can be dependent
// (the largest chi-square statistic of three letter pairs is 3, p = 0.083 > 0.05), so every
// position is independent, the model has Markov order 0 only and a window scores the sum of
// its four letter values. Letters seen per position: 0: a 2, t 1; 1: c 3; 2: a 2, c 1;
// 3: t 2, g 1. The alphabet is {a, c, g, t}, so with prior 0.05:
//   M = 3 * 0.05, D = 3 + M, t0 = M / 4, a letter seen n times scores ln((n + t0) / D).
// Windows reaching the lowest site score (TCCG) are exactly those of the pattern
// [at] c [ac] [tg]: one unseen letter costs ln(t0 / D) = -4.43, below that cutoff (-3.37).
const char* const kMotifM = ">M first words only\nACAT\nacat\nTCCG\n";

inline double motifLetter(int pos, char c) {
    static const std::map<char, int> counts[4] = {
        {{'a', 2}, {'t', 1}}, {{'c', 3}}, {{'a', 2}, {'c', 1}}, {{'t', 2}, {'g', 1}}};
    const double M = 3 * 0.05, D = 3 + M, t0 = M / 4;
    auto it = counts[pos].find(c);
    const double n = it == counts[pos].end() ? 0.0 : it->second;
    return std::log((n + t0) / D);
}

// Log probability of a lower-case window of M: the letter values summed from position 0 on.
inline double motifScore(const std::string& w) {
    return ((motifLetter(0, w[0]) + motifLetter(1, w[1])) + motifLetter(2, w[2])) + motifLetter(3, w[3]);
}

// The background file AAAA: one window, prior 0.05 + 0.1, alphabet {a}. An a scores
// ln((1 + pc) / T) with pc = prior / 1 and T = 1 + prior (that is 0); any other letter ln(pc / T).
const char* const kBackground = ">bg\nAAAA\n";

inline double bgLetter(char c) {
    const double prior = 0.05 + 0.1, T = 1 + 1 * prior, pc = 1 * prior / 1;
    return std::log(((c == 'a' ? 1.0 : 0.0) + pc) / T);
}

inline double bgScore(const std::string& w) {
    return ((bgLetter(w[0]) + bgLetter(w[1])) + bgLetter(w[2])) + bgLetter(w[3]);
}

// Motif D: the sites ACT, ACT, GTT, GTT. Positions 0 and 1 are dependent (the table
// a-c 2, g-t 2 gives chi-square 4, p = 0.0455), position 2 shows only t. Position order 0, 1.
// With MaxMcOrder 2 the two dependent positions reset the maximum order to 1.
// N = 4, prior 0.05: M = 0.2, D = 4.2, alphabet {a, c, g, t}: t0 = M / 4, t1 = M / 16.
// Every site (and every window ACT or GTT) scores, at order 1,
//   Linear: I + P(0, ac)                       with I = ln((4 + t0)/D), P(0, ac) = ln((2 + t1)/D)
//   Circle: I + [P(0, ac) + P(1, ca)] - [P(0, a) + P(1, c)]   with P(i, letter) = ln((2 + t0)/D)
// and at order 0: I + P(0, a) + P(1, c).
const char* const kMotifD = ">D\nACT\nACT\nGTT\nGTT\n";

struct MotifDValues {
    double M = 4 * 0.05, D = 4 + M, t0 = M / 4, t1 = M / 16;
    double I = std::log((4 + t0) / D);
    double letter = std::log((2 + t0) / D);
    double pair = std::log((2 + t1) / D);
    double order0() const { return I + (letter + letter); }
    double linear1() const { return I + pair; }
    double circle1() const { return (I + (pair + pair)) - (letter + letter); }
};

const char* const kResetTo0 = "Warning: The maximum Markov order is reset to 0 to fit the data\n";
const char* const kResetTo1 = "Warning: The maximum Markov order is reset to 1 to fit the data\n";

}  // namespace driver_test
