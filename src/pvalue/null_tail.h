// How surprising a window's score is: the probability that a window drawn from the null model
// reaches at least that score, for one motif scanned at one Markov order and structure.
//
// The null model is the motif's background in its Linear chain at the scan order, over the
// motif's positions (independent positions from their letter tables, dependent ones by the chain
// with its joint start), normalised over the windows of a, c, g and t. It yields the letters as
// the model reads them, so one table serves every reading of a window (forward, reverse
// complement, ...). The score is the deciding score exactly as a hit reports it (WindowScore).
//
// The tail is computed once per motif, before the scan, by a dynamic programme over the motif
// positions (window_factors.h) whose state is the letters still needed and whose values are the
// null mass by score on a grid of step h. Each cell of a step adds a whole number of grid steps;
// the gap between a window's score and its grid score (h times its grid index) is then known to
// lie in an interval [lo, hi] over all windows, and the p-value of a score s is read from the grid
// scores at or above s - hi, which makes it an upper bound of the exact tail: it errs on the larger
// side only, by at most the null mass of the scores in [s - resolution(), s), resolution() being
// hi - lo and the margins. Rounding every settled score down would let that interval grow by one
// step per scoring step; the whole steps are chosen per cell so that the gaps of the windows that
// meet in a state overlap, which keeps it to a fraction of that. The grid scores read at s - lo
// and up give a lower bound of the tail the same way. Mass that cannot reach the lowest score
// asked for is dropped on the way (bounds on the best rest of every state).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/motif_bg.h"
#include "model/window_score.h"

class NullTail {
public:
    // Limits of one table: grid cells held at one step (two steps are held at once, 8 bytes a
    // cell) and grid cells visited in all; the grid is made as fine as they allow.
    static constexpr std::size_t kMaxCells = std::size_t{10} << 20;
    static constexpr double kMaxWork = 6e8;
    // A grid coarser than this (the resolution, in score units) is refused: its p-values would
    // be too far above the exact ones to be of use.
    static constexpr double kCoarsestResolution = 0.25;
    // Nor is a grid made finer than this resolution, where the limits would allow it: the mass
    // of scores this close below a score moves a p-value by far less than its printed digits
    // mean, and a finer grid only costs time.
    static constexpr double kFinestResolution = 1e-4;

    // The table for every score at or above `lowestScore` (the motif's cutoff; -infinity: every
    // score, from just below the lowest a window can get). `score` gives the
    // deciding score (motif, background for a log ratio, order, structure); `background` the null
    // model. Throws RunError when the tail cannot be computed within the limits.
    static NullTail build(const WindowScore& score, const motif_bg& background, double lowestScore);

    // P_null(S >= score), never below the exact value; 1 for a score below lowestScore() or not
    // a number (no table was built for it). No allocation, a binary search at most.
    double pvalue(double score) const;
    // The mass that surely reaches `score`: never above the exact tail, below pvalue(score) by at
    // most the mass of the scores within the resolution. For score >= lowestScore(); 0 below it.
    double lowerBound(double score) const;

    // The p-value of the best window: the smallest tail above 0 (0 when no window reaches
    // lowestScore()). A p-value below it is reached by no window.
    double bestPvalue() const;

    double lowestScore() const { return lowest_; }
    // The width of scores below a score whose mass its p-value may take in: the spread of the
    // gaps between the windows' scores and grid scores, the rounding margin counted twice, and
    // the guard of reading an index.
    double resolution() const { return above_ - below_ + 2.0 * kIndexGuard * step_; }
    double gridStep() const { return step_; }
    // The most bytes the grid took at once while the table was built.
    std::size_t gridBytes() const { return gridBytes_; }

private:
    // A millionth of a grid step: the slack of reading a grid index from a score.
    static constexpr double kIndexGuard = 1e-6;
    // The first grid index whose windows may reach `score`, their scores lying at most `gap`
    // above their grid scores.
    std::int64_t indexOf(double score, double gap) const;
    // The tail at grid index j (0 above the highest grid score).
    double tailAt(std::int64_t j) const;

    friend double scoreAtPvalue(const NullTail& tail, double p);

    double lowest_ = 0.0;
    double step_ = 1.0;
    double margin_ = 0.0;
    double above_ = 0.0;   // a window's score is at most its grid score plus this
    double below_ = 0.0;   // and at least its grid score plus this
    std::int64_t first_ = 0;     // grid index of tail_[0]
    std::vector<double> tail_;   // tail_[j - first_]: the null mass of grid indices j and up
    std::size_t gridBytes_ = 0;
};

// The lowest score at or above tail.lowestScore() whose p-value is at most p (0 < p <= 1);
// throws RunError for another p.
double scoreAtPvalue(const NullTail& tail, double p);
