#include "scan/window_scanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace {

// Byte tables for the four readings: the forward letter folded to lower case (ASCII A-Z only,
// as the scanner's own copy of the record is folded), and the complement of a letter (a<->t,
// c<->g in either case, always lower case; NUL for every other byte).
struct ReadingTables {
    std::array<char, 256> lower{};
    std::array<char, 256> comp{};
    ReadingTables() {
        for (int b = 0; b < 256; ++b) {
            char c = static_cast<char>(b);
            if (b >= 'A' && b <= 'Z') c = static_cast<char>(b - 'A' + 'a');
            lower[b] = c;
        }
        const char pairs[4][2] = {{'a', 't'}, {'c', 'g'}, {'g', 'c'}, {'t', 'a'}};
        for (const auto& p : pairs) {
            comp[static_cast<unsigned char>(p[0])] = p[1];
            comp[static_cast<unsigned char>(p[0] - 'a' + 'A')] = p[1];
        }
    }
};

const ReadingTables kReading;

inline unsigned char byteAt(const char* s, std::size_t k) { return static_cast<unsigned char>(s[k]); }

// Lays out one reading of the window starting at `at`: straight (forward and complement) or
// mirrored (reverse and reverse complement), through `table`.
inline void layStraight(const char* seq, std::size_t at, int w, const std::array<char, 256>& table,
                        char* out) {
    for (int p = 0; p < w; ++p) out[p] = table[byteAt(seq, at + p)];
}
inline void layMirrored(const char* seq, std::size_t at, int w, const std::array<char, 256>& table,
                        char* out) {
    for (int p = 0; p < w; ++p) out[p] = table[byteAt(seq, at + w - 1 - p)];
}

void appendHit(std::vector<cisMotif>& hits, std::size_t pos, const double* scores, int count,
               int16_t direction) {
    cisMotif hit;
    hit.pos = static_cast<int32_t>(pos);
    hit.scores.assign(scores, scores + count);
    hit.direction = direction;
    hits.push_back(std::move(hit));
}

}  // namespace

struct window_scanner::Scratch {
    std::vector<char> win;
    std::vector<double> bgScores;
    std::string bgText;
};

window_scanner::window_scanner(const motif_mcmc& model, const motif_bg& bg, const ScanSetup& setup)
    : model_(&model), bg_(&bg), setup_(setup), motif_(model, setup.order) {
    width_ = std::max(model.motifLen, 0);
    bgWidth_ = std::max(bg.motifLen, 0);
    const int k = setup.order;
    // The motif model answers an order above its maximum with fewer values, and a negative order
    // or missing tables with none: such a setup scores no window at all.
    motifScores_ = k >= 0 && k <= model.maxOrder && motif_.valid();
    bgScores_ = k >= 0 && k <= bg.maxOrder;
    bgCompiled_ = bg.hasCompiledTables();
}

int window_scanner::width() const { return width_; }

bool window_scanner::scoreExact(const char* win, Scratch& s, double* out) const {
    if (setup_.linear) motif_.linear(win, out);
    else motif_.circle(win, out);
    if (!setup_.logRatio) return true;
    const int k = setup_.order;
    double* b = s.bgScores.data();
    if (bgCompiled_) {
        const auto* x = reinterpret_cast<const unsigned char*>(win);
        if (setup_.linear) bg_->compiledTables().linear(k, x, b);
        else bg_->compiledTables().circle(k, x, b);
    } else {
        // Background without flat tables: its own scoring on a copy of the window.
        s.bgText.assign(win, s.win.size());
        std::vector<double> v;
        const int got = setup_.linear ? bg_->score_mcmLinear(k, v, s.bgText, 0)
                                      : bg_->score_mcmCircle(k, v, s.bgText, 0);
        if (got != k + 1 || v.size() != static_cast<std::size_t>(k) + 1) return false;
        std::copy(v.begin(), v.end(), b);
    }
    for (int m = 0; m <= k; ++m) out[m] = out[m] - b[m];
    return true;
}

void window_scanner::scan(const char* seq, std::size_t len, std::size_t first, std::size_t last,
                          std::vector<cisMotif>& hits) const {
    const std::size_t L = static_cast<std::size_t>(width_);
    if (len < L) return;
    const std::size_t n = len - L;
    last = std::min(last, n + 1);
    if (first >= last) return;
    // Nothing is scored: a one-way scan skips every window, the others end at the first one.
    if (!motifScores_ || (setup_.logRatio && !bgScores_)) return;
    const std::size_t Lb = static_cast<std::size_t>(bgWidth_);
    if (setup_.logRatio && Lb > L) {
        // A wider background window does not fit the reverse complement of the first window,
        // which ends a two- or four-way scan there; a one-way scan skips the windows whose
        // background window runs past the record's end.
        if (setup_.way != ScanWay::One || len < Lb) return;
        last = std::min(last, len - Lb + 1);
        if (first >= last) return;
    }

    const int k = setup_.order;
    const int count = k + 1;
    const int W = static_cast<int>(std::max(L, Lb));
    Scratch s;
    s.win.assign(static_cast<std::size_t>(std::max(W, 1)), '\0');
    s.win.resize(static_cast<std::size_t>(W));
    s.bgScores.assign(static_cast<std::size_t>(count), 0.0);
    std::vector<double> buf(4 * static_cast<std::size_t>(count), 0.0);
    double* A = buf.data();
    double* B = A + count;
    double* C = B + count;
    double* D = C + count;
    char* win = s.win.data();
    const int w = static_cast<int>(L);
    const double cutoff = setup_.cutoff;

    for (std::size_t i = first; i < last; ++i) {
        const std::size_t j = n - i;
        (void)j;
        if (setup_.way == ScanWay::One) {
            layStraight(seq, i, W, kReading.lower, win);
            if (!scoreExact(win, s, A)) continue;
            if (A[k] >= cutoff) appendHit(hits, i, A, count, 1);
            continue;
        }
        layStraight(seq, i, w, kReading.lower, win);
        if (!scoreExact(win, s, A)) return;
        const double* cand = A;
        int16_t dir = 1;
        layMirrored(seq, i, w, kReading.comp, win);
        if (!scoreExact(win, s, B)) return;
        if (B[k] > cand[k]) {
            cand = B;
            dir = 2;
        }
        if (setup_.way == ScanWay::Four) {
            if (cand[k] >= cutoff) {
                appendHit(hits, i, cand, count, dir);
                continue;
            }
            layMirrored(seq, i, w, kReading.lower, win);
            if (!scoreExact(win, s, C)) return;
            cand = C;
            dir = -1;
            layStraight(seq, i, w, kReading.comp, win);
            if (!scoreExact(win, s, D)) return;
            if (D[k] > cand[k]) {
                cand = D;
                dir = -2;
            }
        }
        if (cand[k] >= cutoff) appendHit(hits, i, cand, count, dir);
    }
}
