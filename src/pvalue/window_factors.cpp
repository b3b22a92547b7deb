#include "pvalue/window_factors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/alphabet.h"
#include "base/run_error.h"

namespace {

struct Factor {
    std::vector<int> pos;
    std::vector<double> val;  // over the letters of `pos`, first position most significant
    bool null = false;        // a factor of the null model (a log probability), not of the score
};

[[noreturn]] void refuse(const std::string& why) {
    throw RunError("Error: exact p-values cannot be computed for this motif: " + why + "\n");
}

std::size_t power4(std::size_t n) { return std::size_t{1} << (2 * n); }

// The score's tables, kept for the windows of a, c, g and t: the letter codes of the tables stand
// for every letter either model holds, and any other letter takes the shared unseen code, which
// is the value both models give a letter they do not hold.
std::vector<Factor> scoreFactors(const WindowScore& score, double& magnitude) {
    std::vector<ScoreTerm> terms;
    alphabet::LetterCode code;
    // The tables hold a value for every string of letters the chains read: past the limit the
    // order is too high for them, whatever the scores are.
    if (score.scoresWindows() && score.termValues() > WindowScore::kMaxTermValues) {
        const std::uint64_t values = score.termValues();
        refuse("its tables at Markov order " + std::to_string(score.order()) + " would hold " +
               (values == UINT64_MAX ? std::string("more than 2^64") : std::to_string(values)) +
               " values, more than the " + std::to_string(WindowScore::kMaxTermValues) +
               " (4 Mi) allowed: lower MaxMcOrder");
    }
    if (!score.scoresWindows() || !score.terms(terms, code, magnitude))
        refuse("its score is not a finite sum of tables over the motif positions");
    const std::size_t R = static_cast<std::size_t>(code.radix());
    std::vector<Factor> factors;
    for (const ScoreTerm& t : terms) {
        Factor f{t.pos, std::vector<double>(power4(t.pos.size())), false};
        for (std::size_t i = 0; i < f.val.size(); ++i) {
            std::size_t at = 0;
            for (std::size_t p = 0; p < t.pos.size(); ++p) {
                const std::size_t letter = (i >> (2 * (t.pos.size() - 1 - p))) & 3;
                at = at * R + code[alphabet::kBases[letter]];
            }
            f.val[i] = t.val[at];
        }
        factors.push_back(std::move(f));
    }
    return factors;
}

// The null model: the background's Linear chain at the scan order, as log-probability tables.
std::vector<Factor> nullFactors(const WindowScore& score, const motif_bg& background) {
    const CompiledChain& chain = background.chain();
    if (!chain.ready() || chain.width() != score.width())
        refuse("its background model does not cover the motif's " + std::to_string(score.width()) + " positions");
    if (score.order() >= chain.maxLen())
        refuse("its background model holds no Markov order " + std::to_string(score.order()));
    std::vector<std::uint16_t> own(4);
    for (int b = 0; b < 4; ++b) own[b] = chain.letterCode()[alphabet::kBases[b]];
    std::vector<ScoreTerm> terms;
    double unused = 0.0;
    chain.appendTerms(score.order(), true, false, own, 4, terms, unused);
    std::vector<Factor> factors;
    for (ScoreTerm& t : terms) {
        for (double v : t.val)
            if (std::isnan(v) || v == HUGE_VAL) refuse("its background model holds a value that is not a probability");
        factors.push_back({std::move(t.pos), std::move(t.val), true});
    }
    return factors;
}

// When each position is last needed by a factor, for a given reading order.
struct Schedule {
    std::vector<int> order;     // positions in reading order
    std::vector<int> stepOf;    // step at which each position is read
    std::vector<int> settledAt; // step at which each factor is settled
    std::vector<int> lastNeed;  // last step that needs each position's letter
};

Schedule scheduleOf(std::vector<int> order, const std::vector<Factor>& factors, int width) {
    Schedule s;
    s.order = std::move(order);
    s.stepOf.assign(width, 0);
    for (int t = 0; t < width; ++t) s.stepOf[s.order[t]] = t;
    s.lastNeed = s.stepOf;
    for (const Factor& f : factors) {
        int last = 0;
        for (int p : f.pos) last = std::max(last, s.stepOf[p]);
        s.settledAt.push_back(last);
        for (int p : f.pos) s.lastNeed[p] = std::max(s.lastNeed[p], last);
    }
    return s;
}

// The positions remembered after step t, in the order they were read.
std::vector<int> rememberedAfter(const Schedule& s, int t) {
    std::vector<int> kept;
    for (int u = 0; u <= t; ++u)
        if (s.lastNeed[s.order[u]] > t) kept.push_back(s.order[u]);
    return kept;
}

// The work of a schedule: the states summed over the steps (each read letter times four).
double workOf(const Schedule& s) {
    double work = 0.0;
    for (std::size_t t = 0; t < s.order.size(); ++t)
        work += std::ldexp(1.0, 2 * static_cast<int>(rememberedAfter(s, static_cast<int>(t)).size()));
    return work;
}

// Reading order: the dependent positions along the background's chain, which keeps the null
// model's context short, then the rest; of that order and its reverse, the cheaper one (the
// motif's own chain at the scan order may run the other way round the same positions).
Schedule chooseSchedule(const motif_bg& background, const std::vector<Factor>& factors, int width) {
    std::vector<int> order;
    std::vector<bool> taken(width, false);
    for (int p : background.positionOrder)
        if (p >= 0 && p < width && !taken[p]) {
            order.push_back(p);
            taken[p] = true;
        }
    for (int p = 0; p < width; ++p)
        if (!taken[p]) order.push_back(p);
    Schedule forward = scheduleOf(order, factors, width);
    std::reverse(order.begin(), order.end());
    Schedule backward = scheduleOf(order, factors, width);
    return workOf(backward) < workOf(forward) ? backward : forward;
}

void fillStep(const Schedule& s, const std::vector<Factor>& factors, int t, const std::vector<int>& before,
              const std::vector<int>& after, std::vector<int> letter, const std::vector<int>& pinnedLetter,
              FactorStep& step) {
    std::vector<int> settled;
    for (std::size_t f = 0; f < factors.size(); ++f)
        if (s.settledAt[f] == t) settled.push_back(static_cast<int>(f));
    for (int f : settled) step.scores = step.scores || !factors[f].null;
    const std::size_t cells = step.statesBefore() * 4;
    step.score.assign(cells, 0.0);
    step.logNull.assign(cells, 0.0);
    step.next.assign(cells, 0);
    const int pin = pinnedLetter[step.position];
    for (std::size_t cell = 0; cell < cells; ++cell) {
        const std::size_t state = cell >> 2;
        for (std::size_t i = 0; i < before.size(); ++i) letter[before[i]] = static_cast<int>((state >> (2 * i)) & 3);
        letter[step.position] = static_cast<int>(cell & 3);
        double score = 0.0, logNull = 0.0;
        for (int f : settled) {
            const Factor& factor = factors[f];
            std::size_t at = 0;
            for (int p : factor.pos) at = at * 4 + static_cast<std::size_t>(letter[p]);
            (factor.null ? logNull : score) += factor.val[at];
        }
        // Another letter than the one fixed at this position: no window of this run.
        if (pin >= 0 && pin != static_cast<int>(cell & 3)) logNull = -HUGE_VAL;
        std::uint32_t next = 0;
        for (std::size_t i = 0; i < after.size(); ++i) next |= static_cast<std::uint32_t>(letter[after[i]]) << (2 * i);
        step.score[cell] = score;
        step.logNull[cell] = logNull;
        step.next[cell] = next;
    }
}

}  // namespace

struct FactorPlan {
    std::vector<Factor> factors;
    Schedule schedule;
    double magnitude = 0.0;
    int width = 0;
};

void FactorPlanDeleter::operator()(FactorPlan* plan) const { delete plan; }

FactorPlanPtr planFactors(const WindowScore& score, const motif_bg& background) {
    FactorPlanPtr plan(new FactorPlan);
    plan->factors = scoreFactors(score, plan->magnitude);
    std::vector<Factor> null = nullFactors(score, background);
    plan->factors.insert(plan->factors.end(), std::make_move_iterator(null.begin()), std::make_move_iterator(null.end()));
    plan->width = score.width();
    plan->schedule = chooseSchedule(background, plan->factors, plan->width);
    return plan;
}

std::vector<int> positionsToPin(const FactorPlan& plan) {
    const Schedule& s = plan.schedule;
    auto mostRemembered = [&](const std::vector<int>& pinned) {
        std::size_t most = 0;
        for (int t = 0; t < plan.width; ++t) {
            std::size_t n = 0;
            for (int p : rememberedAfter(s, t)) n += std::find(pinned.begin(), pinned.end(), p) == pinned.end() ? 1 : 0;
            most = std::max(most, n);
        }
        return most;
    };
    // Few states cost little; the letters held over more than half of the reading are the ones
    // that multiply the states over the longest stretch.
    constexpr std::size_t kFewLetters = 3;
    std::vector<int> pinned;
    while (pinned.size() < static_cast<std::size_t>(kMaxPinned) && mostRemembered(pinned) > kFewLetters) {
        int best = -1, bestSpan = plan.width / 2;
        for (int p = 0; p < plan.width; ++p) {
            const int span = s.lastNeed[p] - s.stepOf[p];
            if (span > bestSpan && std::find(pinned.begin(), pinned.end(), p) == pinned.end()) {
                best = p;
                bestSpan = span;
            }
        }
        if (best < 0) break;
        pinned.push_back(best);
    }
    return pinned;
}

WindowFactors layOutFactors(const FactorPlan& plan, const std::vector<int>& pinned, const std::vector<int>& letters) {
    WindowFactors out;
    out.magnitude = plan.magnitude;
    const Schedule& s = plan.schedule;
    const int width = plan.width;
    std::vector<int> letter(width, 0), pinnedLetter(width, -1);
    for (std::size_t i = 0; i < pinned.size(); ++i) {
        letter[pinned[i]] = letters[i];
        pinnedLetter[pinned[i]] = letters[i];
    }
    std::vector<int> before;
    for (int t = 0; t < width; ++t) {
        std::vector<int> after;
        for (int p : rememberedAfter(s, t))
            if (pinnedLetter[p] < 0) after.push_back(p);
        if (static_cast<int>(after.size()) > kMaxRemembered)
            refuse("its Markov order and structure tie " + std::to_string(after.size()) +
                   " positions together, more than the " + std::to_string(kMaxRemembered) +
                   " the computation can hold");
        FactorStep step;
        step.position = s.order[t];
        step.before = static_cast<int>(before.size());
        step.after = static_cast<int>(after.size());
        fillStep(s, plan.factors, t, before, after, letter, pinnedLetter, step);
        out.scoringSteps += step.scores ? 1 : 0;
        out.steps.push_back(std::move(step));
        before = std::move(after);
    }
    return out;
}

WindowFactors layOutFactors(const WindowScore& score, const motif_bg& background) {
    return layOutFactors(*planFactors(score, background), {}, {});
}
