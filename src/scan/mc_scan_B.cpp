#include "scan/mc_scan_B.h"

#include "scan/acgt_window.h"

#include <array>
#include <cstddef>
#include <utility>

#include "base/alphabet.h"
#include "model/window_score.h"

namespace {

// True when a scoring call filled exactly the order+1 values the deciding index needs.
// A negative order has no deciding value, so nothing is ever scored for it.
inline bool filledFor(int order, int got, const std::vector<double>& scores) {
    return order >= 0 && static_cast<long long>(got) == static_cast<long long>(order) + 1 &&
           scores.size() == static_cast<std::size_t>(order) + 1;
}

// Log probability of one reading of one window under the motif model alone.
template <bool Linear>
struct ProbScorer {
    const motif_mcmc& model;
    int order;

    bool operator()(const std::string& reading, int start, std::vector<double>& out) {
        int got = Linear ? model.score_mcmLinear(order, out, reading, start)
                         : model.score_mcmCircle(order, out, reading, start);
        return filledFor(order, got, out);
    }
};

// Log ratio of one reading of one window: motif minus background, order by order.
template <bool Linear>
struct RatioScorer {
    const motif_mcmc& model;
    const motif_bg& bg;
    int order;
    std::vector<double>& bgScratch;

    bool operator()(const std::string& reading, int start, std::vector<double>& out) {
        int got = Linear ? model.score_mcmLinear(order, out, reading, start)
                         : model.score_mcmCircle(order, out, reading, start);
        // The background is consulted even when the motif model refused the window, so that
        // both models report an unsupported order.
        int bgGot = Linear ? bg.score_mcmLinear(order, bgScratch, reading, start)
                           : bg.score_mcmCircle(order, bgScratch, reading, start);
        if (!filledFor(order, got, out)) return false;
        // Without a full background list there is no ratio: the window counts as not scored.
        if (!filledFor(order, bgGot, bgScratch)) return false;
        formLogRatio(out.data(), bgScratch.data(), static_cast<int>(out.size()), out.data());
        return true;
    }
};

int hitCount(const std::vector<cisMotif>& hits) { return static_cast<int>(hits.size()); }

}  // namespace

mc_scan::mc_scan(std::string seq) {
    // Models hold lower-case letters only; folding here lets upper-case and mixed-case
    // sequence files find the same sites. Only ASCII A-Z is folded.
    for (char& ch : seq) ch = alphabet::lowerCase(ch);
    seqLen = static_cast<int>(seq.size());
    fwdSeq = std::move(seq);
    const std::size_t len = fwdSeq.size();

    revSeq.assign(fwdSeq.rbegin(), fwdSeq.rend());
    revCompSeq.resize(len);
    compSeq.resize(len);

    std::array<bool, 256> met{};
    const char* fwd = fwdSeq.data();
    const char* rev = revSeq.data();
    char* rc = revCompSeq.data();
    char* comp = compSeq.data();
    for (std::size_t k = 0; k < len; ++k) {
        unsigned char r = static_cast<unsigned char>(rev[k]);
        unsigned char f = static_cast<unsigned char>(fwd[k]);
        rc[k] = alphabet::kComplement[r];
        comp[k] = alphabet::kComplement[f];
        met[f] = true;
    }

    // The eight letters with a complement, and every other character met with NUL as its
    // complement.
    for (int b = 0; b < 256; ++b) {
        if (met[b] || alphabet::kComplement[b] != '\0')
            complementOf.emplace(static_cast<char>(b), alphabet::kComplement[b]);
    }

    strandsReady = true;
    scanEnabled = false;
}

namespace {

// Forward reading only; a window that cannot be scored is skipped.
template <class Scorer>
int scanOneWay(mc_scan& s, std::vector<cisMotif>& hits, Scorer score) {
    const int order = s.order;
    const double cutoff = s.cutoff;
    const long long n = static_cast<long long>(s.seqLen) - s.motifLen;
    std::vector<double> fwd;
    for (long long i = 0; i <= n; ++i) {
        const int at = static_cast<int>(i);
        if (s.acgtOnly && !acgt::window(s.fwdSeq.data() + at, static_cast<std::size_t>(s.motifLen))) continue;
        if (!score(s.fwdSeq, at, fwd)) continue;
        if (fwd[order] >= cutoff) appendHit(hits, at, fwd.data(), fwd.size(), 1);
    }
    return hitCount(hits);
}

// Forward and reverse complement, then (FourWay) the reverse and complement readings for
// windows where neither strand reaches the cutoff. A window that cannot be scored ends the scan.
template <bool FourWay, class Scorer>
int scanMultiWay(mc_scan& s, std::vector<cisMotif>& hits, Scorer score) {
    const int order = s.order;
    const double cutoff = s.cutoff;
    const long long n = static_cast<long long>(s.seqLen) - s.motifLen;
    std::vector<double> bufA, bufB, bufC, bufD;
    for (long long i = 0; i <= n; ++i) {
        const int at = static_cast<int>(i);
        const int mirror = static_cast<int>(n - i);
        if (s.acgtOnly && !acgt::window(s.fwdSeq.data() + at, static_cast<std::size_t>(s.motifLen))) continue;

        if (!score(s.fwdSeq, at, bufA)) break;
        const std::vector<double>* cand = &bufA;
        int16_t dir = 1;
        if (!score(s.revCompSeq, mirror, bufB)) break;
        if (bufB[order] > (*cand)[order]) {
            cand = &bufB;
            dir = 2;
        }
        if constexpr (FourWay) {
            if ((*cand)[order] >= cutoff) {
                appendHit(hits, at, cand->data(), cand->size(), dir);
                continue;
            }
            if (!score(s.revSeq, mirror, bufC)) break;
            cand = &bufC;
            dir = -1;
            if (!score(s.compSeq, at, bufD)) break;
            if (bufD[order] > (*cand)[order]) {
                cand = &bufD;
                dir = -2;
            }
        }
        if ((*cand)[order] >= cutoff) appendHit(hits, at, cand->data(), cand->size(), dir);
    }
    return hitCount(hits);
}

// Strict scoring of every reading in turn, keeping the reading with the most scores (then the
// strictly greatest last score); one record per window with at least one scored reading.
int scanUnfiltered(const mc_scan& s, const motif_mcmc& model, int order,
                   std::vector<cisMotif>& hits, int readings) {
    const long long n = static_cast<long long>(s.seqLen) - model.motifLen;
    std::vector<double> buf[4];
    const std::string* text[4] = {&s.fwdSeq, &s.revCompSeq, &s.revSeq, &s.compSeq};
    for (long long i = 0; i <= n; ++i) {
        const int at = static_cast<int>(i);
        const int mirror = static_cast<int>(n - i);
        const int starts[4] = {at, mirror, mirror, at};
        int best = -1;
        int bestN = 0;
        for (int r = 0; r < readings; ++r) {
            int got = model.score_mcm(order, buf[r], *text[r], starts[r]);
            if (got <= 0 || buf[r].size() < static_cast<std::size_t>(got)) continue;
            if (best < 0 || got > bestN || (got == bestN && buf[r][got - 1] > buf[best][bestN - 1])) {
                best = r;
                bestN = got;
            }
        }
        if (best < 0) continue;
        appendHit(hits, at, buf[best].data(), static_cast<std::size_t>(bestN), kReadingDirections[best]);
    }
    return hitCount(hits);
}

}  // namespace

int mc_scan::scanLgProbL(std::vector<cisMotif>& hits, const motif_mcmc& model) {
    if (!scanEnabled) return 0;
    motifLen = model.motifLen;
    return scanOneWay(*this, hits, ProbScorer<true>{model, order});
}

int mc_scan::scanLgProbC(std::vector<cisMotif>& hits, const motif_mcmc& model) {
    if (!scanEnabled) return 0;
    motifLen = model.motifLen;
    return scanOneWay(*this, hits, ProbScorer<false>{model, order});
}

int mc_scan::scanLgRatioL(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg) {
    if (!scanEnabled) return 0;
    motifLen = model.motifLen;
    std::vector<double> bgScratch;
    return scanOneWay(*this, hits, RatioScorer<true>{model, bg, order, bgScratch});
}

int mc_scan::scanLgRatioC(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg) {
    if (!scanEnabled) return 0;
    motifLen = model.motifLen;
    std::vector<double> bgScratch;
    return scanOneWay(*this, hits, RatioScorer<false>{model, bg, order, bgScratch});
}

int mc_scan::scan2WayLgProbL(std::vector<cisMotif>& hits, const motif_mcmc& model) {
    if (!scanEnabled || !strandsReady) return 0;
    motifLen = model.motifLen;
    return scanMultiWay<false>(*this, hits, ProbScorer<true>{model, order});
}

int mc_scan::scan2WayLgProbC(std::vector<cisMotif>& hits, const motif_mcmc& model) {
    if (!scanEnabled || !strandsReady) return 0;
    motifLen = model.motifLen;
    return scanMultiWay<false>(*this, hits, ProbScorer<false>{model, order});
}

int mc_scan::scan2WayLgRatioL(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg) {
    if (!scanEnabled || !strandsReady) return 0;
    motifLen = model.motifLen;
    std::vector<double> bgScratch;
    return scanMultiWay<false>(*this, hits, RatioScorer<true>{model, bg, order, bgScratch});
}

int mc_scan::scan2WayLgRatioC(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg) {
    if (!scanEnabled || !strandsReady) return 0;
    motifLen = model.motifLen;
    std::vector<double> bgScratch;
    return scanMultiWay<false>(*this, hits, RatioScorer<false>{model, bg, order, bgScratch});
}

int mc_scan::scan4WayLgProbL(std::vector<cisMotif>& hits, const motif_mcmc& model) {
    if (!scanEnabled || !strandsReady) return 0;
    motifLen = model.motifLen;
    return scanMultiWay<true>(*this, hits, ProbScorer<true>{model, order});
}

int mc_scan::scan4WayLgProbC(std::vector<cisMotif>& hits, const motif_mcmc& model) {
    if (!scanEnabled || !strandsReady) return 0;
    motifLen = model.motifLen;
    return scanMultiWay<true>(*this, hits, ProbScorer<false>{model, order});
}

int mc_scan::scan4WayLgRatioL(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg) {
    if (!scanEnabled || !strandsReady) return 0;
    motifLen = model.motifLen;
    std::vector<double> bgScratch;
    return scanMultiWay<true>(*this, hits, RatioScorer<true>{model, bg, order, bgScratch});
}

int mc_scan::scan4WayLgRatioC(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg) {
    if (!scanEnabled || !strandsReady) return 0;
    motifLen = model.motifLen;
    std::vector<double> bgScratch;
    return scanMultiWay<true>(*this, hits, RatioScorer<false>{model, bg, order, bgScratch});
}

int mc_scan::scan_seq_2way(const motif_mcmc& model, int order, std::vector<cisMotif>& hits) {
    if (!strandsReady) return 0;
    return scanUnfiltered(*this, model, order, hits, 2);
}

int mc_scan::scan_seq_4way(const motif_mcmc& model, int order, std::vector<cisMotif>& hits) {
    if (!strandsReady) return 0;
    return scanUnfiltered(*this, model, order, hits, 4);
}
