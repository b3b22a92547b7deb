// The deciding score of a motif-width window at one Markov order and structure: the motif
// model's log probability, or, with a background, the log ratio motif minus background. The
// one source the window scanner and its score bounds read, both as values per window and as a
// sum of tables over window positions.
#pragma once
#include <cstdint>
#include <vector>

#include "base/alphabet.h"
#include "model/compiled_chain.h"
#include "model/motif_bg.h"
#include "model/motif_mcmc.h"

// The log ratio of the scores of orders 0 .. count-1: motif minus background, order by order.
// The one place the ratio is formed (the scanners and the cutoff calibration all call it).
inline void formLogRatio(const double* motif, const double* background, int count, double* out) {
    for (int m = 0; m < count; ++m) out[m] = motif[m] - background[m];
}

class WindowScore {
public:
    // `bg` null: log probabilities. The models must outlive the score and stay unchanged.
    WindowScore(const motif_mcmc& model, const motif_bg* bg, int order, bool linear);

    int order() const { return order_; }
    bool linear() const { return linear_; }
    bool logRatio() const { return bg_ != nullptr; }
    int width() const { return width_; }
    int backgroundWidth() const { return bgWidth_; }
    // Whether every window gets order+1 values: the motif model scores this order, and so does
    // the background for a log ratio (false: no window is scored at all).
    bool scoresWindows() const { return motifScores_ && (!logRatio() || bgScores_); }

    // The deciding values of the window at `x` (width() bytes, or backgroundWidth() when that
    // is larger) into out[0 .. order]; `scratch` holds order+1 doubles. Requires scoresWindows().
    void score(const char* x, double* out, double* scratch) const {
        if (linear_) motif_.linear(x, order_, out);
        else motif_.circle(x, order_, out);
        if (!bg_) return;
        if (linear_) background_.linear(x, order_, scratch);
        else background_.circle(x, order_, scratch);
        formLogRatio(out, scratch, order_ + 1, out);
    }

    // The deciding score at `order` as a sum of tables over window positions: the motif's terms,
    // then the background's with their sign turned. The tables are indexed by `code`, the codes
    // of every letter either model holds. `magnitude` bounds the values added up on the way, for
    // the margin of rounding between a sum over the terms and score(). False when there are no
    // compiled chains to take the terms from, a value is not finite, the background's window is
    // not the motif's, or the tables would be too large to enumerate.
    bool terms(std::vector<ScoreTerm>& terms, alphabet::LetterCode& code, double& magnitude) const;

    // Tables holding more values than this over all terms are not enumerated.
    static constexpr std::uint64_t kMaxTermValues = std::uint64_t{1} << 22;
    // The values the tables of terms() would hold over all terms (a value for every string of
    // letter codes at every table), UINT64_MAX when beyond 64 bits; 0 when there are no chains
    // to take terms from.
    std::uint64_t termValues() const;

private:
    // The chains terms() takes its tables from and the letter codes of both; false when there
    // are none (or the background's do not fit the motif).
    bool termChains(const CompiledChain*& motif, const CompiledChain*& bg, alphabet::LetterCode& code) const;

    const motif_mcmc* model_;
    const motif_bg* bg_;
    int order_;
    bool linear_;
    int width_ = 0;
    int bgWidth_ = 0;
    ChainScorer motif_;
    ChainScorer background_;
    bool motifScores_ = false;
    bool bgScores_ = false;
};
