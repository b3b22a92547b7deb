#include "pvalue/null_tail.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "base/run_error.h"
#include "pvalue/cell_buffer.h"
#include "pvalue/window_factors.h"

namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kDead = std::numeric_limits<std::int64_t>::min() / 4;
// The relative error of the sums of probabilities (a few hundred thousand additions of positive
// terms at most) stays far below this; the tail is raised by it so that it is never below the
// exact one.
constexpr double kSumSafety = 1e-9;
// A tail read as a lower bound: the sums may be as far above the exact ones as below.
constexpr double kLowerScale = (1.0 - kSumSafety) / (1.0 + kSumSafety);

[[noreturn]] void refuse(const std::string& why) {
    throw RunError("Error: exact p-values cannot be computed for this motif: " + why + "\n");
}

[[noreturn]] void refuseTooFine() {
    std::ostringstream why;
    why << "telling its scores apart to " << NullTail::kCoarsestResolution << " needs more than the "
        << (NullTail::kMaxCells >> 20) << " Mi grid cells per step and the " << NullTail::kMaxWork
        << " cells visited allowed";
    refuse(why.str());
}

// Per step: the null factor as a probability, 0 where the model gives none.
std::vector<std::vector<double>> nullWeights(const WindowFactors& f) {
    std::vector<std::vector<double>> w;
    for (const FactorStep& s : f.steps) {
        std::vector<double> v(s.logNull.size());
        for (std::size_t c = 0; c < v.size(); ++c) v[c] = std::exp(s.logNull[c]);
        w.push_back(std::move(v));
    }
    return w;
}

// The null model's total mass over all windows of a, c, g and t (its normalising constant).
double totalMass(const WindowFactors& f, const std::vector<std::vector<double>>& w) {
    std::vector<double> mass(1, 1.0), next;
    for (std::size_t t = 0; t < f.steps.size(); ++t) {
        const FactorStep& s = f.steps[t];
        next.assign(s.statesAfter(), 0.0);
        for (std::size_t c = 0; c < s.next.size(); ++c) next[s.next[c]] += mass[c >> 2] * w[t][c];
        mass.swap(next);
    }
    return mass.empty() ? 0.0 : mass[0];
}

// Lowest and highest partial score of every state after every step (layer t+1), and the highest
// score the steps after it can still add; `value(t, cell)` is the score settled by a cell.
template <typename T, typename Value>
struct ScoreBounds {
    std::vector<std::vector<T>> low, high, bestRest;

    ScoreBounds(const WindowFactors& f, T none, Value value) {
        const std::size_t L = f.steps.size();
        low.assign(L + 1, {});
        high.assign(L + 1, {});
        bestRest.assign(L + 1, {});
        low[0] = high[0] = {T{}};
        for (std::size_t t = 0; t < L; ++t) {
            const FactorStep& s = f.steps[t];
            low[t + 1].assign(s.statesAfter(), std::numeric_limits<T>::max());
            high[t + 1].assign(s.statesAfter(), none);
            for (std::size_t c = 0; c < s.next.size(); ++c) {
                if (high[t][c >> 2] == none || s.logNull[c] == -HUGE_VAL) continue;
                const T v = value(t, c);
                T& lo = low[t + 1][s.next[c]];
                T& hi = high[t + 1][s.next[c]];
                lo = std::min(lo, low[t][c >> 2] + v);
                hi = std::max(hi, high[t][c >> 2] + v);
            }
        }
        bestRest[L].assign(high[L].size(), T{});
        for (std::size_t t = L; t-- > 0;) {
            const FactorStep& s = f.steps[t];
            bestRest[t].assign(s.statesBefore(), none);
            for (std::size_t c = 0; c < s.next.size(); ++c)
                if (s.logNull[c] != -HUGE_VAL && bestRest[t + 1][s.next[c]] != none)
                    bestRest[t][c >> 2] = std::max(bestRest[t][c >> 2], value(t, c) + bestRest[t + 1][s.next[c]]);
        }
    }
};

// What the grid of one run (one set of fixed letters) asks for: the step below which one step's
// cells would exceed the limit, and the work of the whole run per unit of grid step.
struct GridNeed {
    double stepForCells = 0.0;
    double work = 0.0;        // scores to tell apart, summed over the states and steps
    double workStates = 0.0;  // states summed over the steps (one cell each at least)
};

GridNeed gridNeed(const WindowFactors& f, double lowest) {
    const ScoreBounds<double, std::function<double(std::size_t, std::size_t)>> b(
        f, kNegInf, [&](std::size_t t, std::size_t c) { return f.steps[t].score[c]; });
    GridNeed need;
    for (std::size_t layer = 1; layer < b.high.size(); ++layer) {
        double width = 0.0, states = 0.0;
        for (std::size_t s = 0; s < b.high[layer].size(); ++s) {
            if (b.high[layer][s] == kNegInf) continue;
            const double from = std::max(b.low[layer][s], lowest - b.bestRest[layer][s]);
            if (from > b.high[layer][s]) continue;
            width += b.high[layer][s] - from;
            states += 1.0;
        }
        const double room = static_cast<double>(NullTail::kMaxCells) - states;
        if (room <= 0.0) refuse("its grid of scores would exceed the memory allowed");
        need.stepForCells = std::max(need.stepForCells, width / room);
        if (layer + 1 < b.high.size()) {
            need.work += 4.0 * width;
            need.workStates += 4.0 * states;
        }
    }
    return need;
}

// Every assignment of letters to the pinned positions (two-bit codes, the first position most
// significant); one empty assignment without pins.
std::vector<std::vector<int>> pinAssignments(std::size_t pins) {
    std::vector<std::vector<int>> all;
    for (std::size_t a = 0; a < (std::size_t{1} << (2 * pins)); ++a) {
        std::vector<int> letters(pins);
        for (std::size_t i = 0; i < pins; ++i) letters[i] = static_cast<int>((a >> (2 * (pins - 1 - i))) & 3);
        all.push_back(std::move(letters));
    }
    return all;
}

// The runs of the programme, one per assignment of letters to the pinned positions, laid out
// one at a time when asked for: all of them at once can take more memory than the grid.
class ProgrammeRuns {
public:
    explicit ProgrammeRuns(const FactorPlan& plan)
        : plan_(plan), pinned_(positionsToPin(plan)), letters_(pinAssignments(pinned_.size())) {}
    std::size_t size() const { return letters_.size(); }
    WindowFactors layOut(std::size_t i) const { return layOutFactors(plan_, pinned_, letters_[i]); }

private:
    const FactorPlan& plan_;
    std::vector<int> pinned_;
    std::vector<std::vector<int>> letters_;
};

// The grid step: as fine as the limits on cells (per run) and work (over all runs) allow, from
// the width of the scores each state must still tell apart (from the lowest score that may still
// reach `lowest` up to the highest it can hold).
double chooseStep(const ProgrammeRuns& runs, double lowest, double finest) {
    double step = finest, work = 0.0, workStates = 0.0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const GridNeed need = gridNeed(runs.layOut(i), lowest);
        step = std::max(step, need.stepForCells);
        work += need.work;
        workStates += need.workStates;
    }
    const double room = NullTail::kMaxWork - workStates;
    if (room <= 0.0) refuse("its grid of scores would exceed the work allowed");
    return std::max(step, work / room);
}

// Below the lowest score of any window by more than the rounding margin: the table from there up
// holds every score.
double lowestWindowScore(const WindowFactors& f) {
    const ScoreBounds<double, std::function<double(std::size_t, std::size_t)>> b(
        f, kNegInf, [&](std::size_t t, std::size_t c) { return f.steps[t].score[c]; });
    const double low = b.low.back().empty() ? 0.0 : b.low.back()[0];
    return low - 1e-6 * (f.magnitude + std::fabs(low) + 1.0);
}

// The cells of one step grouped by the state they lead to, so that the programme fills one
// state's band at a time while it sits in cache (each band is written once, not once per
// letter); the states are taken in the order of their first source, which keeps the few source
// bands they share in cache too. Cells the null model rules out lead nowhere.
struct Inflow {
    std::vector<std::uint32_t> states;  // states after the step, in the order they are filled
    std::vector<std::uint32_t> start;   // cells of state b: cells[start[b] .. start[b + 1])
    std::vector<std::uint32_t> cells;
};

Inflow inflowOf(const FactorStep& s) {
    Inflow in;
    const std::size_t n = s.statesAfter();
    in.start.assign(n + 1, 0);
    for (std::size_t c = 0; c < s.next.size(); ++c)
        if (s.logNull[c] != -HUGE_VAL) ++in.start[s.next[c] + 1];
    for (std::size_t b = 0; b < n; ++b) in.start[b + 1] += in.start[b];
    in.cells.resize(in.start[n]);
    std::vector<std::uint32_t> fill(in.start.begin(), in.start.end() - 1);
    std::vector<bool> seen(n, false);
    for (std::size_t c = 0; c < s.next.size(); ++c) {
        if (s.logNull[c] == -HUGE_VAL) continue;
        const std::uint32_t b = s.next[c];
        in.cells[fill[b]++] = static_cast<std::uint32_t>(c);
        if (!seen[b]) {
            seen[b] = true;
            in.states.push_back(b);
        }
    }
    return in;
}

// The gap between the score and the grid score (score - step * grid index) of the windows whose
// mass one state holds lies in [lo, hi]; empty when lo > hi.
struct Gap {
    double lo = kInf, hi = kNegInf;
    bool empty() const { return lo > hi; }
};

// Whole grid steps k_i to take off gaps so that the shifted gaps [lo_i - k_i h, hi_i - k_i h]
// have the narrowest union: every gap starts within one step above a common point, chosen among
// the starts (the width only changes where one start passes it). Sorting by the starts' place
// within a step, the gaps from the chosen one on keep their place, those before it move one step
// up. Non-empty gaps only.
std::vector<std::int64_t> alignGaps(const std::vector<Gap>& gaps, double h) {
    const std::size_t n = gaps.size();
    std::vector<std::int64_t> whole(n);
    std::vector<double> place(n);
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double k = std::floor(gaps[i].lo / h);
        whole[i] = static_cast<std::int64_t>(k);
        place[i] = gaps[i].lo - k * h;
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return place[a] < place[b]; });
    // The highest end from each sorted gap on, and before it.
    std::vector<double> endFrom(n + 1, kNegInf);
    for (std::size_t r = n; r-- > 0;) {
        const std::size_t i = order[r];
        endFrom[r] = std::max(endFrom[r + 1], place[i] + (gaps[i].hi - gaps[i].lo));
    }
    std::size_t best = 0;
    double bestWidth = kInf, endBefore = kNegInf;
    for (std::size_t r = 0; r < n; ++r) {
        const double start = place[order[r]];
        const double width = std::max(endFrom[r], endBefore + h) - start;
        if (width < bestWidth) {
            bestWidth = width;
            best = r;
        }
        const std::size_t i = order[r];
        endBefore = std::max(endBefore, place[i] + (gaps[i].hi - gaps[i].lo));
    }
    for (std::size_t r = 0; r < best; ++r) whole[order[r]] -= 1;
    return whole;
}

// The grid score every cell of every step adds, and the gap of the whole windows. Any whole
// number of steps per cell keeps the programme exact; the gap decides how far a p-value must
// read below its score. Rounding every score down would let the gaps of a state's windows spread
// by up to one step per scoring step; here each state's incoming cells are shifted by whole steps
// so that their gaps overlap as far as they can, which keeps the spread to a fraction of that.
struct GridScores {
    std::vector<std::vector<std::int64_t>> q;
    Gap windowGap;
};

GridScores gridScores(const WindowFactors& f, double h) {
    GridScores g;
    std::vector<Gap> gaps(1, Gap{0.0, 0.0}), next;
    std::vector<Gap> incoming;
    std::vector<std::uint32_t> cells;
    for (const FactorStep& s : f.steps) {
        std::vector<std::int64_t> q(s.score.size(), 0);
        next.assign(s.statesAfter(), Gap{});
        const Inflow in = inflowOf(s);
        for (const std::uint32_t b : in.states) {
            incoming.clear();
            cells.clear();
            for (std::uint32_t k = in.start[b]; k < in.start[b + 1]; ++k) {
                const std::uint32_t c = in.cells[k];
                const Gap& from = gaps[c >> 2];
                if (from.empty()) continue;
                incoming.push_back({from.lo + s.score[c], from.hi + s.score[c]});
                cells.push_back(c);
            }
            if (incoming.empty()) continue;
            const std::vector<std::int64_t> whole = alignGaps(incoming, h);
            Gap& to = next[b];
            for (std::size_t i = 0; i < cells.size(); ++i) {
                q[cells[i]] = whole[i];
                const double down = static_cast<double>(whole[i]) * h;
                to.lo = std::min(to.lo, incoming[i].lo - down);
                to.hi = std::max(to.hi, incoming[i].hi - down);
            }
        }
        gaps.swap(next);
        g.q.push_back(std::move(q));
    }
    if (gaps.size() == 1) g.windowGap = gaps[0];
    return g;
}

// The band of grid scores each state keeps after one step: [lo, hi], empty when lo > hi.
struct Bands {
    std::vector<std::int64_t> lo, hi;
    std::vector<std::size_t> offset;
    std::size_t cells = 0;
};

Bands bandsOf(const std::vector<std::int64_t>& low, const std::vector<std::int64_t>& high,
              const std::vector<std::int64_t>& bestRest, std::int64_t lowest) {
    Bands b;
    const std::size_t n = high.size();
    b.lo.resize(n);
    b.hi = high;
    b.offset.resize(n);
    for (std::size_t s = 0; s < n; ++s) {
        b.lo[s] = high[s] == kDead ? 1 : std::max(low[s], lowest - bestRest[s]);
        if (high[s] == kDead) b.hi[s] = 0;
        b.offset[s] = b.cells;
        if (b.lo[s] <= b.hi[s]) b.cells += static_cast<std::size_t>(b.hi[s] - b.lo[s] + 1);
    }
    return b;
}

// The two layers of grid cells the programme works in, kept from one run to the next.
struct GridLayers {
    CellBuffer src, dst;

    void reserve(std::size_t cells) {
        src.reserve(cells);
        dst.reserve(cells);
    }
    std::size_t bytes() const { return (src.size() + dst.size()) * sizeof(double); }
};

// Cells of a band filled at once: their sum stays in the processor's cache while the (up to
// four) sources are added in, so that a wide band is written once rather than read and written
// once per source.
constexpr std::int64_t kTileCells = std::int64_t{1} << 14;

// One step of the programme: the null mass of every state's band moved to the bands of the
// states after reading one more letter, each shifted by the grid score settled.
void advance(const Inflow& in, const std::vector<double>& w, const std::vector<std::int64_t>& q, const Bands& from,
             const CellBuffer& src, const Bands& to, CellBuffer& dst) {
    for (const std::uint32_t b : in.states) {
        for (std::int64_t tile = to.lo[b]; tile <= to.hi[b]; tile += kTileCells) {
            // Grid scores [tile, end] of state b.
            const std::int64_t end = std::min(to.hi[b], tile + kTileCells - 1);
            double* out = dst.data() + to.offset[b] + (tile - to.lo[b]);
            std::fill(out, out + (end - tile + 1), 0.0);
            for (std::uint32_t k = in.start[b]; k < in.start[b + 1]; ++k) {
                const std::size_t c = in.cells[k], a = c >> 2;
                // Source grid scores g land on g + q[c]; those inside [tile, end].
                const std::int64_t from_g = std::max(from.lo[a], tile - q[c]);
                const std::int64_t to_g = std::min(from.hi[a], end - q[c]);
                if (from_g > to_g) continue;
                const double* input = src.data() + from.offset[a] + (from_g - from.lo[a]);
                double* into = out + (from_g + q[c] - tile);
                const double weight = w[c];
                for (std::int64_t i = 0; i <= to_g - from_g; ++i) into[i] += weight * input[i];
            }
        }
    }
}


// The programme over one run's steps, with the run's grid scores: the null mass of every grid
// score of a whole window, moved up by `shift` steps, from grid index `first` up, added into
// mass[index - first] (grown as needed).
void runProgramme(const WindowFactors& f, const GridScores& g, std::int64_t shift, std::int64_t first,
                  std::vector<double>& mass, GridLayers& grid) {
    const std::vector<std::vector<double>> w = nullWeights(f);
    const std::vector<std::vector<std::int64_t>>& q = g.q;
    const ScoreBounds<std::int64_t, std::function<std::int64_t(std::size_t, std::size_t)>> b(
        f, kDead, [&](std::size_t t, std::size_t c) { return q[t][c]; });

    const std::size_t L = f.steps.size();
    const std::int64_t from_index = first - shift;
    Bands from = bandsOf(b.low[0], b.high[0], b.bestRest[0], from_index);
    std::vector<Bands> bands;
    std::size_t most = from.cells;
    for (std::size_t t = 1; t <= L; ++t) {
        bands.push_back(bandsOf(b.low[t], b.high[t], b.bestRest[t], from_index));
        most = std::max(most, bands.back().cells);
    }
    grid.reserve(std::max<std::size_t>(most, 1));
    double* const start = grid.src.data();
    // Before the first step: one state, grid score 0, the top of its band.
    std::fill(start, start + from.cells, 0.0);
    if (from.cells > 0) start[from.offset[0] + static_cast<std::size_t>(-from.lo[0])] = 1.0;
    for (std::size_t t = 0; t < L; ++t) {
        advance(inflowOf(f.steps[t]), w[t], q[t], from, grid.src, bands[t], grid.dst);
        grid.src.swap(grid.dst);
        from = std::move(bands[t]);
    }
    // One state is left, holding the mass of the grid scores lo .. hi.
    if (from.cells == 0 || from.lo[0] > from.hi[0]) return;
    const std::size_t end = static_cast<std::size_t>(from.hi[0] - from_index + 1);
    if (mass.size() < end) mass.resize(end, 0.0);
    const std::size_t skip = static_cast<std::size_t>(from.lo[0] - from_index);
    const double* const last = grid.src.data();
    for (std::size_t i = 0; i < from.cells; ++i) mass[skip + i] += last[i];
}

}  // namespace

NullTail NullTail::build(const WindowScore& score, const motif_bg& background, double lowestScore) {
    if (!std::isfinite(lowestScore) && lowestScore != kNegInf)
        refuse("the lowest score asked for is not a finite number");
    const FactorPlanPtr plan = planFactors(score, background);
    // The letters held longest are fixed in turn, one run per assignment: the tails add up.
    const ProgrammeRuns runs(*plan);
    const WindowFactors f = runs.layOut(0);
    // Every run visits one cell per state and letter at least, however coarse its grid.
    double cells = 0.0;
    for (const FactorStep& step : f.steps) cells += static_cast<double>(step.score.size());
    if (cells * static_cast<double>(runs.size()) > kMaxWork) refuseTooFine();
    // Below every window's score the tail is the whole mass: the grid begins no lower.
    double belowEvery = kInf, total = 0.0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const WindowFactors run = runs.layOut(i);
        belowEvery = std::min(belowEvery, lowestWindowScore(run));
        total += totalMass(run, nullWeights(run));
    }
    if (lowestScore == kNegInf) lowestScore = belowEvery;
    const double gridFrom = std::max(lowestScore, belowEvery);
    if (!(total > 0.0) || !std::isfinite(total))
        refuse("its background model gives the windows of a, c, g and t no probability");

    NullTail tail;
    tail.lowest_ = lowestScore;
    // The scanner adds the same values in another order: as the score bounds do, a margin
    // covers the difference, and the rounding of the sums per step with it. Only scores that
    // windows can get are compared: a lowest score far below them all (a cutoff of -1e9) is no
    // reason for a coarser grid, as every window reaches it.
    tail.margin_ = 1e-9 * (f.magnitude + std::fabs(gridFrom) + 1.0);
    const int n = std::max(f.scoringSteps, 1);
    tail.step_ = chooseStep(runs, gridFrom, std::max(tail.margin_ / n, kFinestResolution / (n + 1)));
    if (n * tail.step_ > kCoarsestResolution) refuseTooFine();
    // The grid scores of every run, and the gaps of its windows; the runs' grids are moved by
    // whole steps against each other so that their gaps overlap as well.
    std::vector<Gap> runGaps;
    std::vector<std::size_t> live;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Gap gap = gridScores(runs.layOut(i), tail.step_).windowGap;
        if (gap.empty()) continue;
        runGaps.push_back(gap);
        live.push_back(i);
    }
    const std::vector<std::int64_t> runShift = alignGaps(runGaps, tail.step_);
    Gap gap;
    for (std::size_t r = 0; r < live.size(); ++r) {
        const double down = static_cast<double>(runShift[r]) * tail.step_;
        gap.lo = std::min(gap.lo, runGaps[r].lo - down);
        gap.hi = std::max(gap.hi, runGaps[r].hi - down);
    }
    if (gap.empty()) gap = Gap{0.0, 0.0};
    tail.above_ = gap.hi + tail.margin_;
    tail.below_ = gap.lo - tail.margin_;
    tail.first_ = tail.indexOf(gridFrom, tail.above_);

    std::vector<double> mass;
    {
        GridLayers grid;
        for (std::size_t r = 0; r < live.size(); ++r) {
            const WindowFactors run = runs.layOut(live[r]);
            runProgramme(run, gridScores(run, tail.step_), runShift[r], tail.first_, mass, grid);
        }
        tail.gridBytes_ = grid.bytes();
    }

    // The tail from the top down; below the lowest grid score of any window it is the whole mass.
    tail.tail_.assign(mass.size(), 0.0);
    double sum = 0.0;
    for (std::size_t i = mass.size(); i-- > 0;) {
        sum += mass[i];
        tail.tail_[i] = sum;
    }
    const double scale = (1.0 + kSumSafety) / total;
    for (double& v : tail.tail_) v = std::min(1.0, v * scale);
    return tail;
}

std::int64_t NullTail::indexOf(double score, double gap) const {
    // The first grid index j with j * step + gap >= score; the guard keeps the rounding of the
    // division from skipping an index that belongs (it can take in one more by a millionth of
    // a step, which resolution() counts).
    const double j = std::ceil((score - gap) / step_ - kIndexGuard);
    constexpr double kFar = 4e18;
    return static_cast<std::int64_t>(std::clamp(j, -kFar, kFar));
}

double NullTail::tailAt(std::int64_t j) const {
    if (j < first_) return 1.0;
    const std::int64_t i = j - first_;
    return i < static_cast<std::int64_t>(tail_.size()) ? tail_[static_cast<std::size_t>(i)] : 0.0;
}

double NullTail::pvalue(double score) const {
    if (!(score >= lowest_)) return 1.0;
    return tailAt(indexOf(score, above_));
}

double NullTail::bestPvalue() const {
    for (auto it = tail_.rbegin(); it != tail_.rend(); ++it)
        if (*it > 0.0) return *it;
    return 0.0;
}

double NullTail::lowerBound(double score) const {
    if (!(score >= lowest_)) return 0.0;
    // The windows of grid index j score at least j * step + below_: those from the first j with
    // j * step + below_ >= score surely reach it (the guard now errs upwards).
    const double j = std::ceil((score - below_) / step_ + kIndexGuard);
    constexpr double kFar = 4e18;
    return tailAt(static_cast<std::int64_t>(std::clamp(j, -kFar, kFar))) * kLowerScale;
}

double scoreAtPvalue(const NullTail& tail, double p) {
    if (!(p > 0.0 && p <= 1.0)) {
        std::ostringstream text;
        text << "Error: a p-value must be greater than 0 and at most 1, not " << p << "\n";
        throw RunError(text.str());
    }
    if (tail.pvalue(tail.lowest_) <= p) return tail.lowest_;
    // The first grid index whose tail is at most p (the tail falls with the index).
    const auto at = std::lower_bound(tail.tail_.begin(), tail.tail_.end(), p,
                                     [](double v, double bound) { return v > bound; });
    const std::int64_t j = tail.first_ + (at - tail.tail_.begin());
    // The lowest score read at that index (just above the one read at the index below),
    // corrected for the rounding of the division.
    double s = std::max(tail.lowest_, tail.above_ + (static_cast<double>(j) - 1.0 + NullTail::kIndexGuard) * tail.step_);
    constexpr double kUp = std::numeric_limits<double>::infinity();
    while (tail.pvalue(s) > p) s = std::nextafter(s, kUp);
    for (int i = 0; i < 4; ++i) {
        const double lower = std::nextafter(s, -kUp);
        if (lower < tail.lowest_ || tail.pvalue(lower) > p) break;
        s = lower;
    }
    return s;
}
