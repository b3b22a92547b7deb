#include "model/window_score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Letter codes beyond this make the tables over several positions too large to be worth it.
constexpr int kMaxRadix = 64;

// Each code of `code` as a code of `chain` (the unseen one for letters the chain does not hold).
std::vector<std::uint16_t> codesOf(const CompiledChain& chain, const alphabet::LetterCode& code) {
    std::vector<std::uint16_t> own(static_cast<std::size_t>(code.radix()));
    for (int c = 0; c < code.count; ++c) own[c] = chain.letterCode().of[code.letter[c]];
    own[code.count] = static_cast<std::uint16_t>(chain.letterCode().unseen());
    return own;
}

std::size_t termTables(const CompiledChain& chain) {
    return static_cast<std::size_t>(chain.indepCount() + chain.depCount());
}

}  // namespace

WindowScore::WindowScore(const motif_mcmc& model, const motif_bg* bg, int order, bool linear)
    : model_(&model),
      bg_(bg),
      order_(order),
      linear_(linear),
      width_(std::max(model.motifLen, 0)),
      motif_(model.scorerFor(order)) {
    // The motif model answers an order above its maximum with fewer values, and a negative order
    // or missing tables with none: such a score gives no window a value.
    motifScores_ = order >= 0 && order <= model.maxOrder && motif_.usable();
    if (bg) {
        bgWidth_ = std::max(bg->motifLen, 0);
        background_ = bg->scorerFor(order);
        bgScores_ = order >= 0 && order <= bg->maxOrder && background_.usable();
    }
}

bool WindowScore::termChains(const CompiledChain*& motif, const CompiledChain*& bg, alphabet::LetterCode& code) const {
    const int k = order_;
    motif = model_->chainFor(k);
    bg = nullptr;
    if (k < 0 || motif == nullptr) return false;
    if (bg_) {
        bg = &bg_->chain();
        if (!bg->ready() || bg->width() != width_ || k >= bg->maxLen()) return false;
    }
    std::array<bool, 256> used{};
    for (const CompiledChain* chain : {motif, bg})
        if (chain)
            for (int c = 0; c < chain->letterCode().count; ++c) used[chain->letterCode().letter[c]] = true;
    code = alphabet::LetterCode::fromUsed(used);
    return true;
}

std::uint64_t WindowScore::termValues() const {
    const CompiledChain* motif = nullptr;
    const CompiledChain* bg = nullptr;
    alphabet::LetterCode code;
    if (!termChains(motif, bg, code)) return 0;
    // R^(k+1) per table, counted in doubles so that no order wraps the count around.
    double values = static_cast<double>(termTables(*motif) + (bg ? termTables(*bg) : 0));
    for (int m = 0; m <= order_; ++m) values *= code.radix();
    return values < 1.8e19 ? static_cast<std::uint64_t>(values) : UINT64_MAX;
}

bool WindowScore::terms(std::vector<ScoreTerm>& terms, alphabet::LetterCode& code, double& magnitude) const {
    const int k = order_;
    const CompiledChain* motif = nullptr;
    const CompiledChain* bg = nullptr;
    if (!termChains(motif, bg, code)) return false;
    const int R = code.radix();
    if (R > kMaxRadix) return false;

    // Each table alone, and all of them together, within the limit.
    std::size_t tuple = 1;
    for (int m = 0; m <= k && tuple <= kMaxTermValues; ++m) tuple *= static_cast<std::size_t>(R);
    if (tuple > kMaxTermValues || termValues() > kMaxTermValues) return false;

    terms.clear();
    magnitude = 0.0;
    motif->appendTerms(k, linear_, false, codesOf(*motif, code), R, terms, magnitude);
    if (bg) bg->appendTerms(k, linear_, true, codesOf(*bg, code), R, terms, magnitude);
    for (const ScoreTerm& t : terms)
        for (double x : t.val)
            if (!std::isfinite(x)) return false;
    return magnitude < 1e250;
}
