// The window of a motif as a product of small factors over its positions, laid out for a
// dynamic programme that reads the positions one at a time: the deciding score is a sum of
// tables over a few positions each (WindowScore::terms), and the null model, the background's
// Linear chain at the scan order, is a product of conditional probabilities over a few positions
// each. Reading the positions in a fixed order, a factor is settled at the step that reads its
// last position; the letters the programme must remember between steps (its state) are those of
// the positions read so far that a factor still to be settled needs.
//
// Only windows of a, c, g and t are considered: letters are the two-bit codes 0..3.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/motif_bg.h"
#include "model/window_score.h"

struct FactorStep {
    int position = 0;                   // the window position read at this step
    int before = 0;                     // letters remembered before the step (state = 4^before)
    int after = 0;                      // and after it
    bool scores = false;                // whether a score table is settled at this step
    // Indexed [state before * 4 + letter read]: the score settled, the log of the null model's
    // factor settled, and the state after the step.
    std::vector<double> score;
    std::vector<double> logNull;
    std::vector<std::uint32_t> next;

    std::size_t statesBefore() const { return std::size_t{1} << (2 * before); }
    std::size_t statesAfter() const { return std::size_t{1} << (2 * after); }
};

struct WindowFactors {
    std::vector<FactorStep> steps;
    // Bounds the values summed on the way to a window's score, for the margin that covers the
    // difference between a sum of the tables and the score the scanner computes.
    double magnitude = 0.0;
    int scoringSteps = 0;
};

// Most letters a step may remember: 4^kMaxRemembered states.
inline constexpr int kMaxRemembered = 8;

// The factors of a score and of its null model, and the order the positions are read in.
struct FactorPlan;
struct FactorPlanDeleter {
    void operator()(FactorPlan* plan) const;
};
using FactorPlanPtr = std::unique_ptr<FactorPlan, FactorPlanDeleter>;

// The factors of `score` and of the null model of `background` (its Linear chain at
// score.order()) and their reading order. Throws RunError when the score cannot be written as
// tables or the background does not match the motif.
FactorPlanPtr planFactors(const WindowScore& score, const motif_bg& background);

// The positions worth fixing in turn (an outer loop over their letters) rather than remembering:
// those the reading order holds longest, such as the letters a Circle ring closes over, while
// they make the states many. At most kMaxPinned; none when the states stay few.
inline constexpr int kMaxPinned = 4;
std::vector<int> positionsToPin(const FactorPlan& plan);

// The steps of the plan with the letters of `pinned` positions fixed to `letters` (two-bit
// codes): those positions are not remembered, and windows with another letter there get no null
// mass. Throws RunError when a step would remember more than kMaxRemembered letters.
WindowFactors layOutFactors(const FactorPlan& plan, const std::vector<int>& pinned, const std::vector<int>& letters);

// Without fixed letters.
WindowFactors layOutFactors(const WindowScore& score, const motif_bg& background);
