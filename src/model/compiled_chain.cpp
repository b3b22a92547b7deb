#include "model/compiled_chain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

#include "model/order0_values.h"
#include "model/ordered_sum.h"

namespace {

std::size_t sizeOf(const std::vector<int>* list) { return list ? list->size() : 0; }

template <typename Table>
const Table* tableAt(const std::vector<Table>* tables, std::size_t i) {
    return tables && i < tables->size() ? &(*tables)[i] : nullptr;
}

double maxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Compiling

void CompiledChain::clear() { *this = CompiledChain(); }

std::int32_t CompiledChain::newNode(int len, double value) {
    const auto idx = static_cast<std::int32_t>(nodeVal_.size());
    nodeVal_.push_back(value);
    nodeKey_.push_back(0);
    // The absent node of length len+1 has index len (capped at the longest length).
    const std::int32_t nextAbsent = std::min(len, maxLen_ - 1);
    child_.insert(child_.end(), static_cast<std::size_t>(radix()), nextAbsent);
    return idx;
}

void CompiledChain::placeInTree(int i, const std::string& key, double value) {
    const std::size_t R = static_cast<std::size_t>(radix());
    const std::int32_t lastAbsent = maxLen_ - 1;
    std::size_t slot = i * R + letters_[key[0]];
    std::int32_t node = root_[slot];
    if (node <= lastAbsent) {
        node = newNode(1, nodeVal_[0]);
        root_[slot] = node;
    }
    for (std::size_t t = 1; t < key.size(); ++t) {
        slot = static_cast<std::size_t>(node) * R + letters_[key[t]];
        std::int32_t next = child_[slot];
        if (next <= lastAbsent) {
            next = newNode(static_cast<int>(t) + 1, nodeVal_[t]);
            child_[slot] = next;
        }
        node = next;
    }
    nodeVal_[node] = value;
    nodeKey_[node] = 1;
}

namespace {

bool stringFits(const std::string& s, int maxLen) {
    return s.size() >= 2 && s.size() <= static_cast<std::size_t>(maxLen);
}

// Letter codes: every byte of every key that scoring can reach.
alphabet::LetterCode letterCodeOf(const ChainTables& t, int maxLen) {
    std::array<bool, 256> used{};
    for (std::size_t u = 0; u < sizeOf(t.indepPositions); ++u)
        if (const auto* table = tableAt(t.indepTables, u))
            for (const auto& kv : *table) used[static_cast<unsigned char>(kv.first)] = true;
    for (std::size_t i = 0; i < sizeOf(t.positionOrder); ++i) {
        if (const auto* table = tableAt(t.letterTables, i))
            for (const auto& kv : *table) used[static_cast<unsigned char>(kv.first)] = true;
        if (const auto* table = tableAt(t.stringTables, i))
            for (const auto& kv : *table)
                if (stringFits(kv.first, maxLen))
                    for (char ch : kv.first) used[static_cast<unsigned char>(ch)] = true;
    }
    return alphabet::LetterCode::fromUsed(used);
}

// Offsets of the string lengths 1 .. maxLen within a dense row, and the row length; false when
// S rows and U letter tables of radix R would exceed `limit` doubles (checked before anything
// can overflow).
bool denseRows(std::size_t S, std::size_t U, std::size_t R, int maxLen, std::size_t limit,
               std::vector<std::size_t>& offsets, std::size_t& stride) {
    offsets.assign(static_cast<std::size_t>(maxLen), 0);
    stride = 0;
    std::size_t block = 1;
    for (int l = 1; l <= maxLen; ++l) {
        if (block > limit / R) return false;
        block *= R;
        offsets[l - 1] = stride;
        stride += block;
        if (stride > limit) return false;
    }
    return (S == 0 || stride <= limit / S) && S * stride + U * R <= limit;
}

}  // namespace

bool CompiledChain::compile(const ChainTables& t, int maxLen) {
    clear();
    const std::size_t S = sizeOf(t.positionOrder);
    const std::size_t U = sizeOf(t.indepPositions);
    if (t.width < 0 || maxLen < 1 || !t.positionsFit()) return false;
    if ((S > 0 || U > 0) && (!t.unseenLogProb || t.unseenLogProb->size() < static_cast<std::size_t>(maxLen)))
        return false;
    letters_ = letterCodeOf(t, maxLen);
    maxLen_ = maxLen;
    const std::size_t R = static_cast<std::size_t>(radix());
    dense_ = denseRows(S, U, R, maxLen, kMaxDenseValues, lenOffset_, stride_);
    // Back-off values of absent strings differ string by string, which the trees' one absent
    // node per length cannot hold: such chains score from the maps.
    if (!dense_ && t.prior == PriorKind::Backoff && S > 0 && maxLen > 1) {
        clear();
        return false;
    }
    if (!dense_) {
        lenOffset_ = {0};
        stride_ = R;
    }
    fillRows(t);
    fillIndependent(t);
    if (!dense_) {
        // Absent nodes first: index len-1 for strings of length len = 1 .. maxLen.
        for (int len = 1; len <= maxLen; ++len) newNode(len, t.unseen(len));
        root_.assign(S * R, 0);
    }
    placeStrings(t);
    if (dense_ && t.prior == PriorKind::Backoff) fillBackoff(t);
    ring_.resize(S == 0 ? 0 : S + maxLen - 1);
    for (std::size_t j = 0; j < ring_.size(); ++j) ring_[j] = (*t.positionOrder)[j % S];
    width_ = t.width;
    depCount_ = static_cast<int>(S);
    ready_ = true;
    return true;
}

// Every row starts with the unseen value of each string length, then takes the letters.
void CompiledChain::fillRows(const ChainTables& t) {
    const std::size_t S = sizeOf(t.positionOrder);
    const std::size_t R = static_cast<std::size_t>(radix());
    values_.resize(S * stride_);
    keys_.assign(S * stride_, 0);
    for (std::size_t i = 0; i < S; ++i) {
        double* row = values_.data() + i * stride_;
        std::uint8_t* key = keys_.data() + i * stride_;
        std::size_t blockLen = 1;
        for (std::size_t l = 1; l <= lenOffset_.size(); ++l) {
            blockLen *= R;
            std::fill(row + lenOffset_[l - 1], row + lenOffset_[l - 1] + blockLen, t.unseen(l));
        }
        if (const auto* table = tableAt(t.letterTables, i))
            for (const auto& kv : *table) {
                row[letters_[kv.first]] = kv.second;
                key[letters_[kv.first]] = 1;
            }
    }
}

void CompiledChain::fillIndependent(const ChainTables& t) {
    const std::size_t U = sizeOf(t.indepPositions);
    const std::size_t R = static_cast<std::size_t>(radix());
    indepPos_ = U > 0 ? *t.indepPositions : std::vector<int>();
    indepVals_.assign(U * R, t.unseen(1));
    indepKeys_.assign(U * R, 0);
    for (std::size_t u = 0; u < U; ++u)
        if (const auto* table = tableAt(t.indepTables, u))
            for (const auto& kv : *table) {
                indepVals_[u * R + letters_[kv.first]] = kv.second;
                indepKeys_[u * R + letters_[kv.first]] = 1;
            }
}

// The strings of two letters and more: into their dense rows, or into the trees.
void CompiledChain::placeStrings(const ChainTables& t) {
    const std::size_t R = static_cast<std::size_t>(radix());
    for (std::size_t i = 0; i < sizeOf(t.positionOrder); ++i)
        if (const auto* table = tableAt(t.stringTables, i))
            for (const auto& kv : *table) {
                if (!stringFits(kv.first, maxLen_)) continue;
                if (!dense_) {
                    placeInTree(static_cast<int>(i), kv.first, kv.second);
                    continue;
                }
                std::size_t c = 0;
                for (char ch : kv.first) c = c * R + letters_[ch];
                const std::size_t at = i * stride_ + lenOffset_[kv.first.size() - 1] + c;
                values_[at] = kv.second;
                keys_[at] = 1;
            }
}

// The strings the maps do not hold take the unseen letter value plus the value of their tail
// (the string less its first letter) at the next ordered index, as ChainTables::stringValue
// gives; shorter lengths first, since each length reads the one below.
void CompiledChain::fillBackoff(const ChainTables& t) {
    const std::size_t S = sizeOf(t.positionOrder);
    const std::size_t R = static_cast<std::size_t>(radix());
    const double step = t.unseen(1);
    std::size_t tails = R;
    for (std::size_t l = 2; l <= lenOffset_.size(); ++l, tails *= R) {
        const std::size_t block = tails * R;
        for (std::size_t i = 0; i < S; ++i) {
            double* row = values_.data() + i * stride_ + lenOffset_[l - 1];
            const std::uint8_t* key = keys_.data() + i * stride_ + lenOffset_[l - 1];
            const double* tail = values_.data() + ((i + 1) % S) * stride_ + lenOffset_[l - 2];
            for (std::size_t c = 0; c < block; ++c)
                if (!key[c]) row[c] = step + tail[c % tails];
        }
    }
}

// ---------------------------------------------------------------------------------------------
// One window

double CompiledChain::indepPart(const unsigned char* x) const {
    double I = 0.0;
    const double* tab = indepVals_.data();
    const std::size_t R = static_cast<std::size_t>(radix());
    for (std::size_t u = 0; u < indepPos_.size(); ++u, tab += R) I += tab[letters_.of[x[indepPos_[u]]]];
    return I;
}

// The strings read at one ordered index, one letter longer at each step: the value of the
// string and whether the maps hold it.
template <>
struct StringWalk<true> {
    const double* row;
    const std::uint8_t* keyRow;
    const std::size_t* off;
    std::size_t R;
    std::size_t code;
    std::size_t at = 0;

    StringWalk(const CompiledChain& c, int i, std::size_t first)
        : row(c.values_.data() + i * c.stride_),
          keyRow(c.keys_.data() + i * c.stride_),
          off(c.lenOffset_.data()),
          R(static_cast<std::size_t>(c.radix())),
          code(first) {}
    double next(int m, std::size_t d) {
        code = code * R + d;
        at = off[m] + code;
        return row[at];
    }
    bool isKey() const { return keyRow[at] != 0; }
};

template <>
struct StringWalk<false> {
    const CompiledChain& c;
    std::size_t R;
    std::int32_t node;

    StringWalk(const CompiledChain& chain, int i, std::size_t first)
        : c(chain), R(static_cast<std::size_t>(chain.radix())), node(chain.root_[i * R + first]) {}
    double next(int, std::size_t d) {
        node = c.child_[static_cast<std::size_t>(node) * R + d];
        return c.nodeVal_[node];
    }
    bool isKey() const { return c.nodeKey_[node] != 0; }
};

// General loops: any order, either row form, the running sums kept in the caller's buffer.

template <bool Dense>
void CompiledChain::linearAny(const unsigned char* x, int order, double* out) const {
    const double I = indepPart(x);
    for (int m = 0; m <= order; ++m) out[m] = 0.0;
    const int S = depCount_;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        const std::size_t c = letters_.of[x[ring_[i]]];
        double v = row[c];
        out[0] += v;
        double prev = v;
        StringWalk<Dense> walk(*this, i, c);
        const int top = std::min(order, S - 1 - i);
        for (int m = 1; m <= top; ++m) {
            v = walk.next(m, letters_.of[x[ring_[i + m]]]);
            out[m] += v;
            if (i > 0) out[m] -= prev;
            prev = v;
        }
    }
    for (int m = 0; m <= order; ++m) out[m] = I + out[m];
}

template <bool Dense>
void CompiledChain::circleAny(const unsigned char* x, int order, double* out) const {
    const double I = indepPart(x);
    for (int m = 0; m <= order; ++m) out[m] = 0.0;
    const int S = depCount_;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        const std::size_t c = letters_.of[x[ring_[i]]];
        out[0] += row[c];
        StringWalk<Dense> walk(*this, i, c);
        for (int m = 1; m <= order; ++m) out[m] += walk.next(m, letters_.of[x[ring_[i + m]]]);
    }
    // Downwards, so that out[m-1] still holds the sum of order m-1 when order m needs it.
    for (int m = order; m >= 1; --m) out[m] = I + out[m] - out[m - 1];
    out[0] = I + out[0];
}

template <bool Dense>
void CompiledChain::bothAny(const unsigned char* x, int order, double* outL, double* outC) const {
    const double I = indepPart(x);
    for (int m = 0; m <= order; ++m) outL[m] = outC[m] = 0.0;
    const int S = depCount_;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        const std::size_t c = letters_.of[x[ring_[i]]];
        double v = row[c];
        outL[0] += v;
        outC[0] += v;
        double prev = v;
        StringWalk<Dense> walk(*this, i, c);
        const int top = std::min(order, S - 1 - i);
        for (int m = 1; m <= order; ++m) {
            v = walk.next(m, letters_.of[x[ring_[i + m]]]);
            outC[m] += v;
            if (m <= top) {
                outL[m] += v;
                if (i > 0) outL[m] -= prev;
            }
            prev = v;
        }
    }
    for (int m = 0; m <= order; ++m) outL[m] = I + outL[m];
    for (int m = order; m >= 1; --m) outC[m] = I + outC[m] - outC[m - 1];
    outC[0] = I + outC[0];
}

// Fixed-order kernels over dense rows: N = order + 1 values. The letter codes of the chain are
// gathered once per window; the sums live in local arrays the compiler keeps in registers.

template <int N>
struct CompiledChain::Gathered {
    std::uint32_t y[kGather];  // letter codes at ring_[0 .. S+N-2]
    std::size_t off[N];        // row offsets of the string lengths 1 .. N
    std::size_t R;
    double I;                  // the independent positions' part

    Gathered(const CompiledChain& c, const unsigned char* x) : R(static_cast<std::size_t>(c.radix())) {
        const int gathered = c.depCount_ == 0 ? 0 : c.depCount_ + N - 1;
        for (int j = 0; j < gathered; ++j) y[j] = c.letters_.of[x[c.ring_[j]]];
        for (int m = 0; m < N; ++m) off[m] = c.lenOffset_[m];
        I = c.indepPart(x);
    }
};

template <int N>
void CompiledChain::linearFixed(const unsigned char* x, double* out) const {
    const Gathered<N> g(*this, x);
    const int S = depCount_;
    double acc[N];
    for (int m = 0; m < N; ++m) acc[m] = 0.0;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        std::size_t c = g.y[i];
        double v = row[c];
        acc[0] += v;
        double prev = v;
        const int top = S - 1 - i;
#pragma GCC unroll 8
        for (int m = 1; m < N; ++m) {
            if (m <= top) {
                c = c * g.R + g.y[i + m];
                v = row[g.off[m] + c];
                acc[m] += v;
                if (i > 0) acc[m] -= prev;
                prev = v;
            }
        }
    }
    for (int m = 0; m < N; ++m) out[m] = g.I + acc[m];
}

template <int N>
void CompiledChain::circleFixed(const unsigned char* x, double* out) const {
    const Gathered<N> g(*this, x);
    const int S = depCount_;
    double acc[N];
    for (int m = 0; m < N; ++m) acc[m] = 0.0;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        std::size_t c = g.y[i];
        acc[0] += row[c];
#pragma GCC unroll 8
        for (int m = 1; m < N; ++m) {
            c = c * g.R + g.y[i + m];
            acc[m] += row[g.off[m] + c];
        }
    }
    for (int m = N - 1; m >= 1; --m) out[m] = g.I + acc[m] - acc[m - 1];
    out[0] = g.I + acc[0];
}

template <int N>
void CompiledChain::bothFixed(const unsigned char* x, double* outL, double* outC) const {
    const Gathered<N> g(*this, x);
    const int S = depCount_;
    double accL[N], accC[N];
    for (int m = 0; m < N; ++m) accL[m] = accC[m] = 0.0;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        std::size_t c = g.y[i];
        double v = row[c];
        accL[0] += v;
        accC[0] += v;
        double prev = v;
        const int top = S - 1 - i;
#pragma GCC unroll 8
        for (int m = 1; m < N; ++m) {
            c = c * g.R + g.y[i + m];
            v = row[g.off[m] + c];
            accC[m] += v;
            if (m <= top) {
                accL[m] += v;
                if (i > 0) accL[m] -= prev;
            }
            prev = v;
        }
    }
    for (int m = 0; m < N; ++m) outL[m] = g.I + accL[m];
    for (int m = N - 1; m >= 1; --m) outC[m] = g.I + accC[m] - accC[m - 1];
    outC[0] = g.I + accC[0];
}

// Dispatch on the order and the row form.

template <class Kernel>
bool CompiledChain::withFixedOrder(int order, Kernel kernel) const {
    if (!dense_ || order >= kFixedOrders || depCount_ + order > kGather) return false;
    switch (order) {
        case 0: kernel(std::integral_constant<int, 1>{}); return true;
        case 1: kernel(std::integral_constant<int, 2>{}); return true;
        case 2: kernel(std::integral_constant<int, 3>{}); return true;
        case 3: kernel(std::integral_constant<int, 4>{}); return true;
        case 4: kernel(std::integral_constant<int, 5>{}); return true;
        default: return false;
    }
}

void CompiledChain::linear(const char* xs, int order, double* out) const {
    const auto* x = reinterpret_cast<const unsigned char*>(xs);
    if (withFixedOrder(order, [&](auto n) { linearFixed<decltype(n)::value>(x, out); })) return;
    if (dense_) linearAny<true>(x, order, out);
    else linearAny<false>(x, order, out);
}

void CompiledChain::circle(const char* xs, int order, double* out) const {
    const auto* x = reinterpret_cast<const unsigned char*>(xs);
    if (withFixedOrder(order, [&](auto n) { circleFixed<decltype(n)::value>(x, out); })) return;
    if (dense_) circleAny<true>(x, order, out);
    else circleAny<false>(x, order, out);
}

void CompiledChain::both(const char* xs, int order, double* outL, double* outC) const {
    const auto* x = reinterpret_cast<const unsigned char*>(xs);
    if (withFixedOrder(order, [&](auto n) { bothFixed<decltype(n)::value>(x, outL, outC); })) return;
    if (dense_) bothAny<true>(x, order, outL, outC);
    else bothAny<false>(x, order, outL, outC);
}

namespace {
template <bool Dense, typename Chain>
int strictWalk(const Chain& c, const unsigned char* x, int order, double* out, const std::vector<double>& values,
               const std::vector<std::uint8_t>& keys, std::size_t stride, const std::vector<int>& ring) {
    int n = order + 1;
    for (int m = 0; m < n; ++m) out[m] = 0.0;
    const auto& code = c.letterCode().of;
    for (int i = 0; i < c.depCount(); ++i) {
        const std::size_t first = code[x[ring[i]]];
        const std::size_t slot = i * stride + first;
        if (!keys[slot]) return 0;
        out[0] += values[slot];
        StringWalk<Dense> walk(c, i, first);
        for (int m = 1; m < n; ++m) {
            const double v = walk.next(m, code[x[ring[i + m]]]);
            if (!walk.isKey()) {
                n = m;
                break;
            }
            out[m] += v;
        }
    }
    return n;
}
}  // namespace

int CompiledChain::strict(const char* xs, int order, double* out) const {
    const auto* x = reinterpret_cast<const unsigned char*>(xs);
    const std::size_t R = static_cast<std::size_t>(radix());
    double I = 0.0;
    for (std::size_t u = 0; u < indepPos_.size(); ++u) {
        const std::size_t slot = u * R + letters_.of[x[indepPos_[u]]];
        if (!indepKeys_[slot]) return 0;
        I += indepVals_[slot];
    }
    const int n = dense_ ? strictWalk<true>(*this, x, order, out, values_, keys_, stride_, ring_)
                         : strictWalk<false>(*this, x, order, out, values_, keys_, stride_, ring_);
    if (n == 0) return 0;
    for (int m = n - 1; m >= 1; --m) out[m] = I + out[m] - out[m - 1];
    out[0] = I + out[0];
    return n;
}

// ---------------------------------------------------------------------------------------------
// Every window of a record

namespace {
// Two doubles handled lane by lane: each lane goes through exactly the scalar operations.
using Pair = double __attribute__((vector_size(16)));
// Windows whose values are formed before the sums take them.
constexpr std::size_t kSumBlock = 256;
// Windows a thread takes at once when several share the sums of one record.
constexpr std::size_t kSumSlice = 64 * kSumBlock;
}  // namespace

template <int K, bool Dense>
struct RecordSums {
    // The per-window values of an order known at compile time, for two windows xa and xb at once
    // (one per lane): values[m] = I + acc[m] of the Linear chain for lin, and of the ring for
    // cir, with the ring's differences already taken.
    static void pairValues(const CompiledChain& t, const std::uint8_t* xa, const std::uint8_t* xb, Pair* lin,
                           Pair* cir) {
        const std::size_t R = static_cast<std::size_t>(t.radix());
        const int S = t.depCount_;
        const std::size_t nIndep = t.indepPos_.size();
        const int* indepPos = t.indepPos_.data();
        const int* ring = t.ring_.data();
        const double* indepVal = t.indepVals_.data();
        Pair I = {0.0, 0.0};
        for (std::size_t u = 0; u < nIndep; ++u) {
            const double* val = indepVal + u * R;
            const int p = indepPos[u];
            I += Pair{val[xa[p]], val[xb[p]]};
        }
        Pair a0 = {0.0, 0.0};
        Pair aL[K + 1] = {};
        Pair aC[K + 1] = {};
        for (int i = 0; i < S; ++i) {
            const int p = ring[i];
            const std::uint8_t ca = xa[p], cb = xb[p];
            const double* row = t.values_.data() + i * t.stride_;
            Pair v = {row[ca], row[cb]};
            a0 += v;
            if constexpr (K > 0) {
                Pair prev = v;
                const int* rg = ring + i;
                const int lim = std::min(K, S - 1 - i);
                [[maybe_unused]] std::int32_t na = 0, nb = 0;
                [[maybe_unused]] std::size_t ka = ca, kb = cb;
                if constexpr (!Dense) {
                    na = t.root_[i * R + ca];
                    nb = t.root_[i * R + cb];
                }
#pragma GCC unroll 8
                for (int m = 1; m <= K; ++m) {
                    const int q = rg[m];
                    if constexpr (Dense) {
                        ka = ka * R + xa[q];
                        kb = kb * R + xb[q];
                        const double* fv = row + t.lenOffset_[m];
                        v = Pair{fv[ka], fv[kb]};
                    } else {
                        na = t.child_[static_cast<std::size_t>(na) * R + xa[q]];
                        nb = t.child_[static_cast<std::size_t>(nb) * R + xb[q]];
                        v = Pair{t.nodeVal_[na], t.nodeVal_[nb]};
                    }
                    aC[m] += v;
                    if (m <= lim) {
                        aL[m] += v;
                        if (i > 0) aL[m] -= prev;
                        prev = v;
                    }
                }
            }
        }
        lin[0] = I + a0;
        cir[0] = lin[0];
        aC[0] = a0;
#pragma GCC unroll 8
        for (int m = 1; m <= K; ++m) {
            lin[m] = I + aL[m];
            cir[m] = I + aC[m] - aC[m - 1];
        }
    }

    // The values of up to kSumBlock windows: per order, those of the Linear chain and of the ring.
    struct Block {
        double lin[K + 1][kSumBlock];
        double cir[K + 1][kSumBlock];
    };

    // The tables of an order-0 chain as the vector registers take them, when they can.
    struct Order0Tables {
        std::vector<double> tables;
        std::vector<int> pos;
        Order0Layout layout;
        bool usable = false;
    };

    static void layOut(const CompiledChain& t, Order0Tables& out) {
        if (K != 0 || !order0ValuesAvailable(t.radix())) return;
        constexpr int W = Order0Layout::kMaxCodes;
        const std::size_t R = static_cast<std::size_t>(t.radix());
        const int nIndep = static_cast<int>(t.indepPos_.size());
        const int count = nIndep + t.depCount_;
        out.tables.assign(static_cast<std::size_t>(count) * W, 0.0);
        out.pos.resize(static_cast<std::size_t>(count));
        for (int j = 0; j < count; ++j) {
            const double* from = j < nIndep ? &t.indepVals_[static_cast<std::size_t>(j) * R]
                                            : t.values_.data() + static_cast<std::size_t>(j - nIndep) * t.stride_;
            std::copy(from, from + R, out.tables.begin() + static_cast<std::ptrdiff_t>(j) * W);
            out.pos[j] = j < nIndep ? t.indepPos_[j] : t.ring_[j - nIndep];
        }
        out.layout = Order0Layout{out.tables.data(), out.pos.data(), nIndep, count};
        out.usable = true;
    }

    // The values of the nb windows from x: two windows per step, or at order 0 eight at a time
    // from the tables in vector registers (the ring's values are then the Linear ones).
    static void blockValues(const CompiledChain& t, const Order0Tables& order0, const std::uint8_t* x, std::size_t nb,
                            Block& block) {
        if (order0.usable) {
            order0Values(order0.layout, x, nb, block.lin[0]);
            return;
        }
        Pair lin[K + 1], cir[K + 1];
        for (std::size_t s = 0; s < nb; s += 2) {
            const bool pair = s + 1 < nb;
            pairValues(t, x + s, pair ? x + s + 1 : x + s, lin, cir);
            for (int m = 0; m <= K; ++m) {
                block.lin[m][s] = lin[m][0];
                block.cir[m][s] = cir[m][0];
                if (pair) {
                    block.lin[m][s + 1] = lin[m][1];
                    block.cir[m][s + 1] = cir[m][1];
                }
            }
        }
    }

    // Each sum takes the block's values in order. At order 0 both structures have the same
    // values, so equal sums stay equal and are taken once.
    static void addBlock(const Block& block, std::size_t nb, double* linLL, double* cirLL) {
        const bool same0 = std::bit_cast<std::uint64_t>(linLL[0]) == std::bit_cast<std::uint64_t>(cirLL[0]);
        linLL[0] = addInOrder(linLL[0], block.lin[0], nb);
        cirLL[0] = same0 ? linLL[0] : addInOrder(cirLL[0], block.lin[0], nb);
        for (int m = 1; m <= K; ++m) {
            linLL[m] = addInOrder(linLL[m], block.lin[m], nb);
            cirLL[m] = addInOrder(cirLL[m], block.cir[m], nb);
        }
    }

    // The sums for an order known at compile time: the values of a block of windows, then each
    // sum takes them one by one, in order. With `threads` > 1 and a long record the windows go
    // in slices to the threads, which form their slices' values side by side and add them to
    // the sums in slice order, one thread at a time. At order 0 the values cost less than the
    // sums that must take them in order, and handing the turn from thread to thread cost more
    // than the values' share saved: one thread does it all.
    static void add(const CompiledChain& t, const std::uint8_t* codes, std::size_t windows, double* linLL,
                    double* cirLL, unsigned threads) {
        Order0Tables order0;
        layOut(t, order0);
        if (K > 0 && threads > 1 && windows >= 2 * kSumSlice) {
            if (addInSlices(t, order0, codes, windows, linLL, cirLL, threads)) return;
        }
        auto block = std::make_unique<Block>();
        for (std::size_t s0 = 0; s0 < windows; s0 += kSumBlock) {
            const std::size_t nb = std::min(kSumBlock, windows - s0);
            blockValues(t, order0, codes + s0, nb, *block);
            addBlock(*block, nb, linLL, cirLL);
        }
    }

    // False (nothing added) when no second thread could be started.
    static bool addInSlices(const CompiledChain& t, const Order0Tables& order0, const std::uint8_t* codes,
                            std::size_t windows, double* linLL, double* cirLL, unsigned threads) {
        constexpr std::size_t perSlice = kSumSlice / kSumBlock;
        const std::size_t slices = (windows + kSumSlice - 1) / kSumSlice;
        const unsigned parts = static_cast<unsigned>(std::min<std::size_t>(threads, slices));
        // Every thread's blocks are allocated here, so that a thread cannot run out of memory.
        std::vector<std::vector<Block>> buffers(parts, std::vector<Block>(perSlice));
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> turn{0};
        auto work = [&](unsigned part) {
            std::vector<Block>& blocks = buffers[part];
            for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < slices;) {
                const std::size_t first = k * kSumSlice;
                const std::size_t end = std::min(windows, first + kSumSlice);
                for (std::size_t b = 0, s0 = first; s0 < end; ++b, s0 += kSumBlock)
                    blockValues(t, order0, codes + s0, std::min(kSumBlock, end - s0), blocks[b]);
                for (std::size_t now; (now = turn.load(std::memory_order_acquire)) != k;) turn.wait(now);
                for (std::size_t b = 0, s0 = first; s0 < end; ++b, s0 += kSumBlock)
                    addBlock(blocks[b], std::min(kSumBlock, end - s0), linLL, cirLL);
                turn.store(k + 1, std::memory_order_release);
                turn.notify_all();
            }
        };
        std::vector<std::thread> helpers;
        for (unsigned part = 1; part < parts; ++part) {
            try {
                helpers.emplace_back(work, part);
            } catch (const std::system_error&) {
                break;
            }
        }
        if (helpers.empty()) return false;
        work(0);
        for (std::thread& helper : helpers) helper.join();
        return true;
    }
};

void CompiledChain::addRecordLL(const std::uint8_t* codes, std::size_t n, double* linLL, double* cirLL,
                                unsigned threads) const {
    if (width_ < 1 || n < static_cast<std::size_t>(width_)) return;
    const std::size_t windows = n - static_cast<std::size_t>(width_) + 1;
    switch ((maxLen_ - 1) * 2 + (dense_ ? 1 : 0)) {
        case 0:
        case 1: return RecordSums<0, true>::add(*this, codes, windows, linLL, cirLL, threads);
        case 2: return RecordSums<1, false>::add(*this, codes, windows, linLL, cirLL, threads);
        case 3: return RecordSums<1, true>::add(*this, codes, windows, linLL, cirLL, threads);
        case 4: return RecordSums<2, false>::add(*this, codes, windows, linLL, cirLL, threads);
        case 5: return RecordSums<2, true>::add(*this, codes, windows, linLL, cirLL, threads);
        case 6: return RecordSums<3, false>::add(*this, codes, windows, linLL, cirLL, threads);
        case 7: return RecordSums<3, true>::add(*this, codes, windows, linLL, cirLL, threads);
        case 8: return RecordSums<4, false>::add(*this, codes, windows, linLL, cirLL, threads);
        case 9: return RecordSums<4, true>::add(*this, codes, windows, linLL, cirLL, threads);
        default: break;
    }
    if (dense_) addRecordLLAny<true>(codes, windows, linLL, cirLL);
    else addRecordLLAny<false>(codes, windows, linLL, cirLL);
}

// Any order: windows go through in blocks; each step below runs over the windows of a block,
// which are independent of one another, while every window still sees its own additions in the
// order of the single-window scoring. The sums then take the windows one by one, in order.
template <bool Dense>
void CompiledChain::addRecordLLAny(const std::uint8_t* codes, std::size_t windows, double* linLL,
                                   double* cirLL) const {
    const std::size_t R = static_cast<std::size_t>(radix());
    const int K = maxLen_ - 1;
    const int S = depCount_;
    constexpr std::size_t B = 128;
    std::vector<double> buf((3 + 2 * static_cast<std::size_t>(K)) * B);
    std::vector<std::size_t> walks(B);  // dense: string code; tree: node
    double* I = buf.data();
    double* prev = I + B;
    double* acc0 = prev + B;
    double* accL = acc0 + B;                                  // [(m-1) * B + s]
    double* accC = accL + static_cast<std::size_t>(K) * B;    // [(m-1) * B + s]

    for (std::size_t s0 = 0; s0 < windows; s0 += B) {
        const std::size_t nb = std::min(B, windows - s0);
        const std::uint8_t* x = codes + s0;
        std::fill(buf.begin(), buf.end(), 0.0);
        for (std::size_t u = 0; u < indepPos_.size(); ++u) {
            const double* val = &indepVals_[u * R];
            const std::uint8_t* xp = x + indepPos_[u];
            for (std::size_t s = 0; s < nb; ++s) I[s] += val[xp[s]];
        }
        for (int i = 0; i < S; ++i) {
            const double* row = values_.data() + i * stride_;
            const std::uint8_t* xp = x + ring_[i];
            for (std::size_t s = 0; s < nb; ++s) {
                const std::uint8_t c = xp[s];
                const double v = row[c];
                acc0[s] += v;
                prev[s] = v;
                if constexpr (Dense) walks[s] = c;
                else walks[s] = static_cast<std::size_t>(root_[i * R + c]);
            }
            // The Linear chain uses the same strings as the ring up to the end of the order.
            const int lim = std::min(K, S - 1 - i);
            for (int m = 1; m <= K; ++m) {
                const std::uint8_t* xm = x + ring_[i + m];
                double* aL = accL + static_cast<std::size_t>(m - 1) * B;
                double* aC = accC + static_cast<std::size_t>(m - 1) * B;
                const double* lenRow = row + lenOffset_[Dense ? m : 0];
                auto step = [&](std::size_t s) {
                    if constexpr (Dense) {
                        walks[s] = walks[s] * R + xm[s];
                        return lenRow[walks[s]];
                    } else {
                        walks[s] = static_cast<std::size_t>(child_[walks[s] * R + xm[s]]);
                        return nodeVal_[walks[s]];
                    }
                };
                if (m > lim) {
                    for (std::size_t s = 0; s < nb; ++s) aC[s] += step(s);
                } else if (i > 0) {
                    for (std::size_t s = 0; s < nb; ++s) {
                        const double v = step(s);
                        aC[s] += v;
                        aL[s] += v;
                        aL[s] -= prev[s];
                        prev[s] = v;
                    }
                } else {
                    for (std::size_t s = 0; s < nb; ++s) {
                        const double v = step(s);
                        aC[s] += v;
                        aL[s] += v;
                        prev[s] = v;
                    }
                }
            }
        }
        for (std::size_t s = 0; s < nb; ++s) {
            const double order0 = I[s] + acc0[s];
            linLL[0] += order0;
            cirLL[0] += order0;
            for (int m = 1; m <= K; ++m) {
                const std::size_t at = static_cast<std::size_t>(m - 1) * B + s;
                linLL[m] += I[s] + accL[at];
                cirLL[m] += I[s] + accC[at] - (m == 1 ? acc0[s] : accC[at - B]);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The score as a sum of terms

double CompiledChain::stringValue(int i, const std::uint16_t* d, int len) const {
    const double* row = values_.data() + static_cast<std::size_t>(i) * stride_;
    if (len == 1) return row[d[0]];
    if (dense_) {
        StringWalk<true> walk(*this, i, d[0]);
        double v = 0.0;
        for (int m = 1; m < len; ++m) v = walk.next(m, d[m]);
        return v;
    }
    StringWalk<false> walk(*this, i, d[0]);
    double v = 0.0;
    for (int m = 1; m < len; ++m) v = walk.next(m, d[m]);
    return v;
}

void CompiledChain::appendTerms(int k, bool linear, bool negate, const std::vector<std::uint16_t>& ownCode, int radix,
                                std::vector<ScoreTerm>& terms, double& magnitude) const {
    const std::size_t R = static_cast<std::size_t>(radix);
    const std::size_t ownR = static_cast<std::size_t>(this->radix());
    const auto add = [&](std::vector<int> pos, std::vector<double> val) {
        magnitude += maxAbs(val);
        terms.push_back({std::move(pos), std::move(val)});
    };
    const auto sign = [negate](double v) { return negate ? -v : v; };

    for (std::size_t u = 0; u < indepPos_.size(); ++u) {
        std::vector<double> v(R);
        for (std::size_t c = 0; c < R; ++c) v[c] = sign(indepVals_[u * ownR + ownCode[c]]);
        add({indepPos_[u]}, std::move(v));
    }
    const int S = depCount_;
    std::size_t tuple = 1;
    for (int m = 0; m <= k; ++m) tuple *= R;
    std::vector<std::uint16_t> d(static_cast<std::size_t>(k) + 1);
    for (int i = 0; i < S; ++i) {
        if (k == 0) {
            std::vector<double> v(R);
            for (std::size_t c = 0; c < R; ++c) v[c] = sign(values_[i * stride_ + ownCode[c]]);
            add({ring_[i]}, std::move(v));
            continue;
        }
        if (linear && i + k > S - 1) continue;
        std::vector<int> pos(ring_.begin() + i, ring_.begin() + i + k + 1);
        const bool subtract = !linear || i > 0;
        std::vector<double> v(tuple);
        double topMax = 0.0, subMax = 0.0;
        for (std::size_t key = 0; key < tuple; ++key) {
            std::size_t rest = key;
            for (int m = k; m >= 0; --m) {
                d[m] = ownCode[rest % R];
                rest /= R;
            }
            double x = stringValue(i, d.data(), k + 1);
            topMax = std::max(topMax, std::fabs(x));
            if (subtract) {
                const double s = stringValue(i, d.data(), k);
                subMax = std::max(subMax, std::fabs(s));
                x = x - s;
            }
            v[key] = sign(x);
        }
        magnitude += topMax + subMax;
        add(std::move(pos), std::move(v));
    }
}
