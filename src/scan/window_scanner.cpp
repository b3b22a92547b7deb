#include "scan/window_scanner.h"

#include "scan/acgt_window.h"
#include "scan/packed_windows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "base/alphabet.h"

namespace {

// Byte tables for the four readings: the forward letter folded to lower case (as the reference
// scanner's own copy of the record is folded), and the complement of a letter.
constexpr const std::array<char, 256>& kLower = alphabet::kLowerCase;
constexpr const std::array<char, 256>& kComp = alphabet::kComplement;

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

// Parallel bit extract; called only when the processor has it (the assembler takes the
// instruction whatever the compiler's target).
inline std::uint64_t extractBits(std::uint64_t src, std::uint64_t mask) {
#if defined(__x86_64__)
    std::uint64_t r;
    asm("pextq %2, %1, %0" : "=r"(r) : "r"(src), "r"(mask));
    return r;
#else
    (void)src;
    (void)mask;
    return 0;
#endif
}

// Whether the processor has a fast parallel bit extract (the first two Zen generations have it
// only in microcode, far slower than the shifts).
bool processorHasBitExtract() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
#else
    return false;
#endif
}

// Window flags besides the four readings' bits: some letter is not a, c, g or t; the readings'
// bounds are partial sums (the first pass's).
constexpr unsigned char kOtherLetter = 0x10;
constexpr unsigned char kPartial = 0x20;

}  // namespace

struct WindowScanner::PackedState {
    std::uint64_t fwd = 0;   // forward reading, position p at bits 2p, 2p+1
    std::uint64_t rc = 0;    // reverse complement reading
    long long lastOther = -1;  // last record index holding a letter other than a, c, g, t
};

struct WindowScanner::Scratch {
    std::vector<char> win;   // one reading of one window (at least one byte, `width` used)
    std::vector<double> bgScores;

    Scratch(int w, int count)
        : win(static_cast<std::size_t>(std::max(w, 1)), '\0'), bgScores(static_cast<std::size_t>(count), 0.0) {}
};

WindowScanner::WindowScanner(const motif_mcmc& model, const motif_bg& bg, const ScanSetup& setup)
    : setup_(setup),
      score_(model, setup.logRatio ? &bg : nullptr, setup.order, setup.linear),
      width_(score_.width()),
      bgWidth_(score_.backgroundWidth()),
      bounds_(score_, setup.cutoff),
      pext_(processorHasBitExtract()) {
    chooseFilterGroup();
}

// The group whose values fall furthest below their top on random letters screens the windows
// of a packed stretch first: a reading whose value there, with the top of every other group,
// stays below the threshold cannot reach it.
void WindowScanner::chooseFilterGroup() {
    const int groups = bounds_.packed() ? bounds_.groupCount() : 0;
    if (groups < 2) return;
    std::vector<std::int64_t> top(groups), pairTop(groups);
    double best = -1.0;
    for (int g = 0; g < groups; ++g) {
        const std::int16_t* v = bounds_.groupValues(g);
        const std::uint32_t* pv = bounds_.pairValues(g);
        std::int64_t sum = 0, t = v[0], pt = 0;
        for (std::uint32_t k = 0; k < BoundTables::kGroupEntries; ++k) {
            sum += v[k];
            t = std::max<std::int64_t>(t, v[k]);
            pt = std::max<std::int64_t>(pt, pv[k] & 0xFFFF);
        }
        top[g] = t;
        pairTop[g] = pt;
        const double deficit = static_cast<double>(t) - static_cast<double>(sum) / BoundTables::kGroupEntries;
        if (deficit > best) {
            best = deficit;
            filterGroup_ = g;
        }
    }
    std::int64_t rest = 0, pairRest = 0;
    for (int g = 0; g < groups; ++g)
        if (g != filterGroup_) {
            rest += top[g];
            pairRest += pairTop[g];
        }
    filterNeed_ = static_cast<std::int64_t>(bounds_.packedNeed()) - rest;
    filterPairNeed_ = static_cast<std::int64_t>(bounds_.pairNeed()) - pairRest;
}

int WindowScanner::width() const { return width_; }

void WindowScanner::scan(const char* seq, std::size_t len, std::size_t first, std::size_t last,
                          std::vector<cisMotif>& hits) const {
    const std::size_t L = static_cast<std::size_t>(width_);
    if (len < L) return;
    const std::size_t n = len - L;
    last = std::min(last, n + 1);
    if (first >= last) return;
    // Nothing is scored: a one-way scan skips every window, the others end at the first one.
    if (!score_.scoresWindows()) return;
    const std::size_t Lb = static_cast<std::size_t>(bgWidth_);
    if (setup_.logRatio && Lb > L) {
        // A wider background window does not fit the reverse complement of the first window,
        // which ends a two- or four-way scan there; a one-way scan skips the windows whose
        // background window runs past the record's end.
        if (setup_.way != ScanWay::One || len < Lb) return;
        last = std::min(last, len - Lb + 1);
        if (first >= last) return;
    }
    if (setup_.acgtOnly) scanAcgtRuns(seq, first, last, hits);
    else scanRange(seq, first, last, hits);
}

void WindowScanner::scanRange(const char* seq, std::size_t first, std::size_t last,
                              std::vector<cisMotif>& hits) const {
    const std::size_t L = static_cast<std::size_t>(width_);
    const std::size_t Lb = static_cast<std::size_t>(bgWidth_);
    if (bounds_.usable() && (!setup_.logRatio || Lb == L)) scanBounded(seq, first, last, hits);
    else scanExact(seq, first, last, hits);
}

// Each window is judged once: a window is clean when the one before it was and its last letter
// is, so a run grows letter by letter; a bad letter moves the start past itself.
void WindowScanner::scanAcgtRuns(const char* seq, std::size_t first, std::size_t last,
                                 std::vector<cisMotif>& hits) const {
    const std::size_t L = static_cast<std::size_t>(width_);
    std::size_t i = first;
    while (i < last) {
        std::size_t bad = L;
        for (std::size_t p = L; p-- > 0;)
            if (!acgt::isAcgt(static_cast<unsigned char>(seq[i + p]))) {
                bad = p;
                break;
            }
        if (bad < L) {
            i += bad + 1;
            continue;
        }
        std::size_t end = i + 1;
        while (end < last && acgt::isAcgt(static_cast<unsigned char>(seq[end + L - 1]))) ++end;
        scanRange(seq, i, end, hits);
        i = end;
    }
}

void WindowScanner::scanExact(const char* seq, std::size_t first, std::size_t last,
                               std::vector<cisMotif>& hits) const {
    const std::size_t L = static_cast<std::size_t>(width_);
    const std::size_t Lb = setup_.logRatio ? static_cast<std::size_t>(bgWidth_) : 0;
    const int k = setup_.order;
    const int count = k + 1;
    // The forward reading is laid out as far as the background reads (only a one-way scan
    // meets a background wider than the motif).
    const int W = static_cast<int>(std::max(L, Lb));
    Scratch s(W, count);
    std::vector<double> buf(4 * static_cast<std::size_t>(count), 0.0);
    double* A = buf.data();
    double* B = A + count;
    double* C = B + count;
    double* D = C + count;
    char* win = s.win.data();
    const int w = static_cast<int>(L);
    const double cutoff = setup_.cutoff;

    for (std::size_t i = first; i < last; ++i) {
        if (setup_.way == ScanWay::One) {
            layStraight(seq, i, W, kLower, win);
            score_.score(win, A, s.bgScores.data());
            if (A[k] >= cutoff) appendHit(hits, i, A, count, 1);
            continue;
        }
        layStraight(seq, i, w, kLower, win);
        score_.score(win, A, s.bgScores.data());
        const double* cand = A;
        int16_t dir = 1;
        layMirrored(seq, i, w, kComp, win);
        score_.score(win, B, s.bgScores.data());
        if (B[k] > cand[k]) {
            cand = B;
            dir = 2;
        }
        if (setup_.way == ScanWay::Four) {
            if (cand[k] >= cutoff) {
                appendHit(hits, i, cand, count, dir);
                continue;
            }
            layMirrored(seq, i, w, kLower, win);
            score_.score(win, C, s.bgScores.data());
            cand = C;
            dir = -1;
            layStraight(seq, i, w, kComp, win);
            score_.score(win, D, s.bgScores.data());
            if (D[k] > cand[k]) {
                cand = D;
                dir = -2;
            }
        }
        if (cand[k] >= cutoff) appendHit(hits, i, cand, count, dir);
    }
}

template <int Readings>
void WindowScanner::firstPass(const unsigned char* x, std::size_t count, unsigned char* flags) const {
    const BoundTables& T = bounds_;
    const int steps = T.firstPassSteps();
    const int last = width_ - 1;
    const double need = T.need(steps);
    constexpr int kMaxFirst = BoundTables::kMaxFirstPass;
    int at[kMaxFirst], mirror[kMaxFirst];
    const double* straight[kMaxFirst];
    const double* comp[kMaxFirst];
    for (int t = 0; t < steps; ++t) {
        at[t] = T.stepPos(t);
        mirror[t] = last - at[t];
        straight[t] = T.stepByStraightByte(t);
        comp[t] = T.stepByComplementByte(t);
    }
    for (std::size_t w = 0; w < count; ++w) {
        const unsigned char* y = x + w;
        double f = 0.0, r = 0.0, v = 0.0, c = 0.0;
        for (int t = 0; t < steps; ++t) {
            const unsigned char a = y[at[t]];
            f += straight[t][a];
            if constexpr (Readings >= 2) {
                const unsigned char b = y[mirror[t]];
                r += comp[t][b];
                if constexpr (Readings == 4) {
                    v += straight[t][b];
                    c += comp[t][a];
                }
            }
        }
        unsigned char bits = f >= need;
        if constexpr (Readings >= 2) bits |= static_cast<unsigned char>((r >= need) << 1);
        if constexpr (Readings == 4)
            bits |= static_cast<unsigned char>(((v >= need) << 2) | ((c >= need) << 3));
        flags[w] = bits;
    }
}

namespace {

// Group tables of a packed pass: bit masks of their positions (for the bit extract) or the
// shifts of their letters (without it).
struct PackedGroups {
    static constexpr int kMax = 64;
    int count = 0;
    std::uint64_t mask[kMax];
    int size[kMax];
    int shift[kMax][BoundTables::kGroupPositions];
    const std::int16_t* values = nullptr;
    std::int32_t need = 0;
    const std::uint32_t* pairs = nullptr;
    std::uint32_t pairNeed = 0;
};

template <bool Pext>
inline std::uint64_t groupKey(std::uint64_t word, const PackedGroups& p, int g) {
    if constexpr (Pext) {
        return extractBits(word, p.mask[g]);
    } else {
        std::uint64_t k = 0;
        for (int s = 0; s < p.size[g]; ++s) k |= ((word >> p.shift[g][s]) & 3) << (2 * s);
        return k;
    }
}

// The readings' flags of one window: the forward reading's groups read from `fwd` with the
// layout f, the reverse complement's from `rc` with the layout r (the sliding pass keeps both
// in one layout, a packed stretch holds the reverse complement in the high bits); Groups > 0
// fixes the number of tables at compile time.
template <int Readings, bool Pext, int Groups>
inline unsigned sharedBits(std::uint64_t fwd, std::uint64_t rc, const PackedGroups& f, const PackedGroups& r) {
    const int groups = Groups > 0 ? Groups : f.count;
    if constexpr (Readings == 4) {
        // Each look-up gives a reading and its complement: forward with complement, reverse
        // complement with reverse.
        std::uint32_t fc = 0, rv = 0;
        const std::uint32_t* table = f.pairs;
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g, table += BoundTables::kGroupEntries) {
            fc += table[groupKey<Pext>(fwd, f, g)];
            rv += table[groupKey<Pext>(rc, r, g)];
        }
        const std::uint32_t need = f.pairNeed;
        return ((fc & 0xFFFF) >= need) | (((rv & 0xFFFF) >= need) << 1) | (((rv >> 16) >= need) << 2) |
               (((fc >> 16) >= need) << 3);
    } else {
        std::int32_t fs = 0, rs = 0;
        const std::int16_t* table = f.values;
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g, table += BoundTables::kGroupEntries) {
            fs += table[groupKey<Pext>(fwd, f, g)];
            if constexpr (Readings == 2) rs += table[groupKey<Pext>(rc, r, g)];
        }
        unsigned bits = fs >= f.need;
        if constexpr (Readings == 2) bits |= (rs >= f.need) << 1;
        return bits;
    }
}

// The readings' flags of one window of the sliding pass, both readings in one layout.
template <int Readings, bool Pext, int Groups>
inline unsigned packedFlags(std::uint64_t fwd, std::uint64_t rc, const PackedGroups& p) {
    return sharedBits<Readings, Pext, Groups>(fwd, rc, p, p);
}

template <int Readings, bool Pext, int Groups>
bool packedLoop(const unsigned char* seq, std::size_t b0, std::size_t count, std::size_t last, int L,
                const PackedGroups& p, std::uint64_t& fwdWord, std::uint64_t& rcWord,
                long long& lastOtherAt, unsigned char* flags) {
    const int top = 2 * (L - 1);
    const std::uint64_t full = L >= 32 ? ~std::uint64_t{0} : (std::uint64_t{1} << (2 * L)) - 1;
    std::uint64_t fwd = fwdWord, rc = rcWord;
    long long lastOther = lastOtherAt;
    const bool otherBefore = lastOther >= static_cast<long long>(b0);
    for (std::size_t w = 0; w < count; ++w) {
        const std::size_t i = b0 + w;
        const auto bits = static_cast<unsigned char>(packedFlags<Readings, Pext, Groups>(fwd, rc, p));
        flags[w] = lastOther >= static_cast<long long>(i) ? kOtherLetter : bits;
        // Slide to window i + 1.
        if (i + 1 < last) {
            const std::size_t q = i + static_cast<std::size_t>(L);
            std::uint64_t b = alphabet::kTwoBit[seq[q]];
            if (b > 3) {
                lastOther = static_cast<long long>(q);
                b = 0;
            }
            fwd = (fwd >> 2) | (b << top);
            rc = ((rc << 2) & full) | (3 - b);
        }
    }
    fwdWord = fwd;
    rcWord = rc;
    // Some window of the block held another letter if one stood in it when the block began or
    // entered it later.
    const bool otherAfter = lastOther != lastOtherAt;
    lastOtherAt = lastOther;
    return otherBefore || otherAfter;
}

}  // namespace

template <int Readings, bool Pext>
bool WindowScanner::packedPass(const unsigned char* seq, std::size_t b0, std::size_t count, std::size_t last,
                                PackedState& st, unsigned char* flags) const {
    const BoundTables& T = bounds_;
    PackedGroups p;
    p.count = T.groupCount();
    for (int g = 0; g < p.count; ++g) {
        const BoundTables::Group& gr = T.group(g);
        p.mask[g] = gr.mask;
        p.size[g] = gr.size;
        for (int s = 0; s < gr.size; ++s) p.shift[g][s] = 2 * gr.pos[s];
    }
    p.values = p.count > 0 ? T.groupValues(0) : nullptr;
    p.need = T.packedNeed();
    p.pairs = p.count > 0 ? T.pairValues(0) : nullptr;
    p.pairNeed = static_cast<std::uint32_t>(T.pairNeed());
    auto run = [&](auto groups) {
        return packedLoop<Readings, Pext, decltype(groups)::value>(seq, b0, count, last, width_, p, st.fwd, st.rc,
                                                                  st.lastOther, flags);
    };
    switch (p.count) {
        case 1: return run(std::integral_constant<int, 1>{});
        case 2: return run(std::integral_constant<int, 2>{});
        case 3: return run(std::integral_constant<int, 3>{});
        case 4: return run(std::integral_constant<int, 4>{});
        case 5: return run(std::integral_constant<int, 5>{});
        case 6: return run(std::integral_constant<int, 6>{});
        case 7: return run(std::integral_constant<int, 7>{});
        case 8: return run(std::integral_constant<int, 8>{});
        default: return run(std::integral_constant<int, 0>{});
    }
}

bool WindowScanner::mayReach(const unsigned char* seq, std::size_t i, int reading, int* codes) const {
    const BoundTables& T = bounds_;
    const int L = width_;
    const bool mirrored = reading == 1 || reading == 2;
    const bool complemented = reading == 1 || reading == 3;
    const std::array<std::uint8_t, 256>& table = complemented ? T.complementCode() : T.straightCode();
    const unsigned char* x = seq + i;
    if (mirrored)
        for (int p = 0; p < L; ++p) codes[p] = table[x[L - 1 - p]];
    else
        for (int p = 0; p < L; ++p) codes[p] = table[x[p]];
    const int steps = T.stepCount();
    double sum = 0.0;
    int t = 0;
    for (; t < steps; ++t) {
        sum += T.stepValues(t)[codes[T.stepPos(t)]];
        if (sum < T.need(t + 1)) return false;
    }
    const std::size_t R = static_cast<std::size_t>(T.radix());
    for (int r = 0; r < T.residualCount(); ++r, ++t) {
        const int* pos = T.residualPos(r);
        std::size_t key = 0;
        for (int s = 0; s < T.residualSize(r); ++s) key = key * R + static_cast<std::size_t>(codes[pos[s]]);
        sum += T.residualValues(r)[key];
        if (sum < T.need(t + 1)) return false;
    }
    return true;
}

// The exact stage of a bounded scan: the flagged readings of a stretch of windows scored in full
// and decided as the reference scanner decides them. Holds the per-call scratch.
class WindowScanner::Resolver {
public:
    Resolver(const WindowScanner& scanner, const char* seq, std::vector<cisMotif>& hits)
        : w_(scanner),
          seqChars_(seq),
          seq_(reinterpret_cast<const unsigned char*>(seq)),
          hits_(hits),
          L_(scanner.width_),
          k_(scanner.setup_.order),
          count_(k_ + 1),
          cutoff_(scanner.setup_.cutoff),
          scratch_(L_, count_),
          buf_(4 * static_cast<std::size_t>(count_), 0.0),
          codes_(static_cast<std::size_t>(std::max(L_, 1))) {
        for (int r = 0; r < 4; ++r) score_[r] = buf_.data() + static_cast<std::size_t>(r) * count_;
    }

    // Windows b0 .. b0+nb-1 with their flags (bits 0-3: the readings that may reach the cutoff;
    // kPartial: only the first steps of their bounds are behind them). flags must be readable
    // up to the next multiple of eight past nb, zero there.
    void run(std::size_t b0, std::size_t nb, const unsigned char* flags) {
        for (std::size_t w = 0; w < nb; ++w) {
            if ((w & 7) == 0) {
                std::uint64_t eight;
                std::memcpy(&eight, flags + w, sizeof eight);
                if (eight == 0) {
                    w += 7;
                    continue;
                }
            }
            if (flags[w] != 0) decide(b0 + w, flags[w]);
        }
    }

    // Window i with its flags (not zero).
    void decide(std::size_t i, unsigned char flags) {
        summed_ = (flags & kPartial) == 0;
        const unsigned bits = flags & 0xF;
        if (w_.setup_.way == ScanWay::One) {
            if (exact(i, 0) && score_[0][k_] >= cutoff_) appendHit(hits_, i, score_[0], count_, 1);
            return;
        }
        if (decidePair(i, bits, 0, 1)) return;
        if (w_.setup_.way == ScanWay::Four) decidePair(i, bits, 2, 3);
    }

private:
    // Exact scores of one reading that may reach the cutoff; the others lie below it.
    // Windows the packed pass let through were summed in full already; the others have only
    // their first steps behind them.
    bool exact(std::size_t i, int reading) {
        if (!summed_ && !w_.mayReach(seq_, i, reading, codes_.data())) return false;
        char* win = scratch_.win.data();
        switch (reading) {
            case 0: layStraight(seqChars_, i, L_, kLower, win); break;
            case 1: layMirrored(seqChars_, i, L_, kComp, win); break;
            case 2: layMirrored(seqChars_, i, L_, kLower, win); break;
            default: layStraight(seqChars_, i, L_, kComp, win); break;
        }
        w_.score_.score(win, score_[reading], scratch_.bgScores.data());
        return true;
    }

    // A pair of readings decided as the scanner decides them: the first is the candidate, the
    // second wins only when strictly greater. A reading whose bound lies below the cutoff is
    // below it, so it can neither be recorded nor beat a reading that reaches the cutoff.
    bool decidePair(std::size_t i, unsigned bits, int a, int b) {
        const bool haveA = (bits >> a & 1) && exact(i, a);
        const bool haveB = (bits >> b & 1) && exact(i, b);
        const double* cand = nullptr;
        int dir = 0;
        if (haveA) {
            cand = score_[a];
            dir = a;
        }
        if (haveB && (!haveA || score_[b][k_] > cand[k_])) {
            cand = score_[b];
            dir = b;
        }
        if (cand == nullptr || !(cand[k_] >= cutoff_)) return false;
        appendHit(hits_, i, cand, count_, kReadingDirections[dir]);
        return true;
    }

    const WindowScanner& w_;
    const char* seqChars_;
    const unsigned char* seq_;
    std::vector<cisMotif>& hits_;
    const int L_, k_, count_;
    const double cutoff_;
    Scratch scratch_;
    std::vector<double> buf_;
    double* score_[4];
    std::vector<int> codes_;
    bool summed_ = false;
};

void WindowScanner::runFirstPass(const unsigned char* x, std::size_t n, unsigned char* out) const {
    switch (setup_.way) {
        case ScanWay::One: firstPass<1>(x, n, out); break;
        case ScanWay::Two: firstPass<2>(x, n, out); break;
        case ScanWay::Four: firstPass<4>(x, n, out); break;
    }
}

void WindowScanner::scanBounded(const char* seqChars, std::size_t first, std::size_t last,
                                 std::vector<cisMotif>& hits) const {
    const auto* seq = reinterpret_cast<const unsigned char*>(seqChars);
    const int L = width_;
    Resolver resolver(*this, seqChars, hits);

    const bool packed = bounds_.packed();
    PackedState st;
    if (packed) {
        for (int p = 0; p < L; ++p) {
            std::uint64_t b = alphabet::kTwoBit[seq[first + p]];
            if (b > 3) {
                st.lastOther = static_cast<long long>(first + p);
                b = 0;
            }
            st.fwd |= b << (2 * p);
            st.rc |= (3 - b) << (2 * (L - 1 - p));
        }
    }
    auto runPacked = [&](std::size_t b0, std::size_t n, unsigned char* out) {
        const int way = setup_.way == ScanWay::One ? 1 : setup_.way == ScanWay::Two ? 2 : 4;
        if (pext_) {
            if (way == 1) return packedPass<1, true>(seq, b0, n, last, st, out);
            if (way == 2) return packedPass<2, true>(seq, b0, n, last, st, out);
            return packedPass<4, true>(seq, b0, n, last, st, out);
        }
        if (way == 1) return packedPass<1, false>(seq, b0, n, last, st, out);
        if (way == 2) return packedPass<2, false>(seq, b0, n, last, st, out);
        return packedPass<4, false>(seq, b0, n, last, st, out);
    };

    constexpr std::size_t kBlock = 2048;
    alignas(8) unsigned char flags[kBlock];
    for (std::size_t b0 = first; b0 < last; b0 += kBlock) {
        const std::size_t nb = std::min(kBlock, last - b0);
        // Flags past the block's end stay clear, so that they can be read eight at a time.
        std::fill(flags + nb, flags + ((nb + 7) & ~std::size_t{7}), static_cast<unsigned char>(0));
        if (packed) {
            const bool others = runPacked(b0, nb, flags);
            if (others) boundOthers(seq + b0, nb, flags);
        } else {
            runFirstPass(seq + b0, nb, flags);
            for (std::size_t w = 0; w < nb; ++w)
                if (flags[w]) flags[w] |= kPartial;
        }
        resolver.run(b0, nb, flags);
    }
}

// Windows with other letters: the per-position bounds instead.
void WindowScanner::boundOthers(const unsigned char* x, std::size_t nb, unsigned char* flags) const {
    for (std::size_t w = 0; w < nb;) {
        if (flags[w] != kOtherLetter) {
            ++w;
            continue;
        }
        std::size_t end = w + 1;
        while (end < nb && flags[end] == kOtherLetter) ++end;
        runFirstPass(x + w, end - w, flags + w);
        for (; w < end; ++w)
            if (flags[w]) flags[w] |= kPartial;
    }
}

bool WindowScanner::sharesPackedWindows() const {
    return score_.scoresWindows() && bounds_.usable() && bounds_.packed() && width_ >= 1 &&
           width_ <= static_cast<int>(PackedWindows::kLetters) && (!setup_.logRatio || bgWidth_ == width_);
}

namespace {

// Whether some reading of a window may pass on the filter group alone.
template <int Readings, bool Pext>
inline bool filterPasses(std::uint64_t fwd, std::uint64_t rc, const PackedGroups& f, const PackedGroups& r, int g,
                         std::int64_t need) {
    if constexpr (Readings == 4) {
        const std::uint32_t* table = f.pairs + static_cast<std::size_t>(g) * BoundTables::kGroupEntries;
        const std::uint32_t fc = table[groupKey<Pext>(fwd, f, g)];
        const std::uint32_t rv = table[groupKey<Pext>(rc, r, g)];
        return ((fc & 0xFFFF) >= need) | ((rv & 0xFFFF) >= need) | ((rv >> 16) >= need) | ((fc >> 16) >= need);
    } else {
        const std::int16_t* table = f.values + static_cast<std::size_t>(g) * BoundTables::kGroupEntries;
        bool any = table[groupKey<Pext>(fwd, f, g)] >= need;
        if constexpr (Readings == 2) any |= table[groupKey<Pext>(rc, r, g)] >= need;
        return any;
    }
}

// The windows a shared screen let through, each reading the screen kept summed in full. Only
// the listed windows' flags are written (all of them, the others clear, when the stretch
// holds other letters).
template <int Readings, bool Pext, int Groups>
void screenedLoop(const PackedWindows& pw, std::size_t count, int L, const PackedGroups& f, const PackedGroups& r,
                  const ScreenedWindows& sw, unsigned char* flags) {
    const std::uint32_t otherMask = L >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << L) - 1;
    constexpr std::uint32_t kReadings = (1u << Readings) - 1;
    if (pw.anyOther) std::memset(flags, 0, count);
    for (std::size_t k = 0; k < sw.count; ++k) {
        const std::size_t w = sw.windows[k];
        if (w >= count) break;
        const std::uint32_t kept = (sw.masks[w] >> sw.lane) & kReadings;
        flags[w] = static_cast<unsigned char>(
            sharedBits<Readings, Pext, Groups>(pw.forward[w], PackedWindows::reverseComplement(pw.forward[w]), f, r) & kept);
        if (pw.anyOther && (pw.other[w] & otherMask) != 0) flags[w] = kOtherLetter;
    }
}

template <int Readings, bool Pext, int Groups>
void sharedLoop(const PackedWindows& pw, std::size_t count, int L, const PackedGroups& f, const PackedGroups& r,
                int filterGroup, std::int64_t filterNeed, unsigned char* flags) {
    if (filterGroup < 0 || pw.anyOther) {
        const std::uint32_t otherMask = L >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << L) - 1;
        for (std::size_t w = 0; w < count; ++w) {
            flags[w] = static_cast<unsigned char>(
                sharedBits<Readings, Pext, Groups>(pw.forward[w], PackedWindows::reverseComplement(pw.forward[w]), f, r));
            if (pw.anyOther && (pw.other[w] & otherMask) != 0) flags[w] = kOtherLetter;
        }
        return;
    }
    // The filter group over every window, the whole sum only for the windows it lets through.
    std::uint16_t passed[PackedWindows::kCapacity];
    std::size_t n = 0;
    for (std::size_t w = 0; w < count; ++w) {
        passed[n] = static_cast<std::uint16_t>(w);
        n += filterPasses<Readings, Pext>(pw.forward[w], PackedWindows::reverseComplement(pw.forward[w]), f, r, filterGroup, filterNeed);
    }
    std::memset(flags, 0, count);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t w = passed[k];
        flags[w] = static_cast<unsigned char>(
            sharedBits<Readings, Pext, Groups>(pw.forward[w], PackedWindows::reverseComplement(pw.forward[w]), f, r));
    }
}

}  // namespace

template <int Readings, bool Pext>
void WindowScanner::sharedFlags(const PackedWindows& pw, std::size_t count, const ScreenedWindows* screened,
                                unsigned char* flags) const {
    const BoundTables& T = bounds_;
    PackedGroups f, r;
    f.count = r.count = T.groupCount();
    // The reverse complement of this width sits 2 (32 - L) bits up in the packed word.
    const int up = 2 * (static_cast<int>(PackedWindows::kLetters) - width_);
    for (int g = 0; g < f.count; ++g) {
        const BoundTables::Group& gr = T.group(g);
        f.mask[g] = gr.mask;
        r.mask[g] = gr.mask << up;
        f.size[g] = r.size[g] = gr.size;
        for (int s = 0; s < gr.size; ++s) {
            f.shift[g][s] = 2 * gr.pos[s];
            r.shift[g][s] = 2 * gr.pos[s] + up;
        }
    }
    f.values = f.count > 0 ? T.groupValues(0) : nullptr;
    f.need = T.packedNeed();
    f.pairs = f.count > 0 ? T.pairValues(0) : nullptr;
    f.pairNeed = static_cast<std::uint32_t>(T.pairNeed());
    auto run = [&](auto groups) {
        if (screened != nullptr)
            screenedLoop<Readings, Pext, decltype(groups)::value>(pw, count, width_, f, r, *screened, flags);
        else
            sharedLoop<Readings, Pext, decltype(groups)::value>(pw, count, width_, f, r, filterGroup_,
                                                                Readings == 4 ? filterPairNeed_ : filterNeed_, flags);
    };
    switch (f.count) {
        case 1: return run(std::integral_constant<int, 1>{});
        case 2: return run(std::integral_constant<int, 2>{});
        case 3: return run(std::integral_constant<int, 3>{});
        case 4: return run(std::integral_constant<int, 4>{});
        case 5: return run(std::integral_constant<int, 5>{});
        case 6: return run(std::integral_constant<int, 6>{});
        default: return run(std::integral_constant<int, 0>{});
    }
}

int readingsOf(ScanWay way) { return way == ScanWay::One ? 1 : way == ScanWay::Two ? 2 : 4; }

int WindowScanner::readings() const { return readingsOf(setup_.way); }

void WindowScanner::scanPacked(const char* seq, std::size_t len, const PackedWindows& pw,
                               std::vector<cisMotif>& hits) const {
    scanWith(seq, len, pw, nullptr, hits);
}

void WindowScanner::scanScreened(const char* seq, std::size_t len, const PackedWindows& pw,
                                 const ScreenedWindows& screened, std::vector<cisMotif>& hits) const {
    scanWith(seq, len, pw, &screened, hits);
}

void WindowScanner::scanWith(const char* seq, std::size_t len, const PackedWindows& pw,
                             const ScreenedWindows* screened, std::vector<cisMotif>& hits) const {
    const std::size_t L = static_cast<std::size_t>(width_);
    if (len < L) return;
    const std::size_t first = pw.first;
    const std::size_t last = std::min(pw.first + pw.count, len - L + 1);
    if (first >= last) return;
    const std::size_t nb = last - first;
    alignas(8) unsigned char flags[PackedWindows::kCapacity + 8];
    std::fill(flags + nb, flags + ((nb + 7) & ~std::size_t{7}), static_cast<unsigned char>(0));
    const int way = readings();
    if (screened != nullptr && screened->count == 0) return;
    if (pext_) {
        if (way == 1) sharedFlags<1, true>(pw, nb, screened, flags);
        else if (way == 2) sharedFlags<2, true>(pw, nb, screened, flags);
        else sharedFlags<4, true>(pw, nb, screened, flags);
    } else {
        if (way == 1) sharedFlags<1, false>(pw, nb, screened, flags);
        else if (way == 2) sharedFlags<2, false>(pw, nb, screened, flags);
        else sharedFlags<4, false>(pw, nb, screened, flags);
    }
    if (pw.anyOther) {
        if (setup_.acgtOnly) {
            // Windows holding another letter are not scored at all.
            for (std::size_t w = 0; w < nb; ++w)
                if (flags[w] == kOtherLetter) flags[w] = 0;
        } else {
            boundOthers(reinterpret_cast<const unsigned char*>(seq) + first, nb, flags);
        }
    }
    if (screened != nullptr && !pw.anyOther) {
        // Only the listed windows' flags were written.
        bool any = false;
        for (std::size_t k = 0; k < screened->count && screened->windows[k] < nb; ++k)
            any |= flags[screened->windows[k]] != 0;
        if (!any) return;
        Resolver resolver(*this, seq, hits);
        for (std::size_t k = 0; k < screened->count && screened->windows[k] < nb; ++k) {
            const std::size_t w = screened->windows[k];
            if (flags[w] != 0) resolver.decide(first + w, flags[w]);
        }
        return;
    }
    Resolver resolver(*this, seq, hits);
    resolver.run(first, nb, flags);
}
