/*
 * Scores fixed-width windows of byte strings against tables of string values, and counts window
 * strings to fill tables of the same shape. Compiled::build() turns keyed maps into small letter
 * codes, a node tree and, where it fits, flat arrays; linear(), circle() and strict() then score
 * one window of raw bytes, while addRecordLL() sums over all windows of a record that is already
 * coded. WindowCounter works the other way: addRecord() codes a record in place and counts its
 * windows, and fillTables() writes the counts out as maps. Both number a string as digits in a
 * base set by the alphabet size, first letter most significant. The two code numberings differ:
 * Compiled keeps 0 for bytes without a key, WindowCounter hands out codes from 0 in order of first
 * sight.
 */
#include "model/bg_compiled.h"

#include <algorithm>
#include <functional>

#include "base/alphabet.h"

namespace bgtables {

// Built once, on the first call, and shared afterwards. Indexing by unsigned byte means bytes
// above 127 need no special case at the call site.
const std::array<unsigned char, 256>& lowerCaseTable() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(alphabet::kLowerCase[b]);
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------------------------------------
// Scoring tables

namespace {
// Upper bound on the flat string values of one model (8 bytes each): models are kept by value,
// one per motif.
constexpr std::size_t kFlatValues = std::size_t{1} << 18;
}  // namespace

void Compiled::clear() { *this = Compiled(); }

// Appends a node for a string of length len and returns its index. Its whole row of children
// starts at the shared absent node for the next length, so a lookup can keep stepping through
// unknown strings without a test for a missing child.
std::int32_t Compiled::newNode(int len, double value) {
    const auto idx = static_cast<std::int32_t>(nodeVal.size());
    nodeVal.push_back(value);
    nodeKey.push_back(0);
    // Absent node of length len+1 has index len (capped at the longest length K+1).
    const std::int32_t nextAbsent = std::min(len, order);
    child.insert(child.end(), static_cast<std::size_t>(stride), nextAbsent);
    return idx;
}

// Compiles the maps in stages that depend on each other: letter codes fix the stride, the stride
// fixes the row size of each table, and the absent nodes must take indices 0 .. K before any real
// node is made. unseenLogProb[j] is the value for a string of length j+1 that has no key.
void Compiled::build(int maxOrder, int motifLen, int S, const std::vector<int>& indepPositions,
                     const std::vector<int>& positionOrder,
                     const std::vector<std::map<char, double>>& indepTables,
                     const std::vector<std::map<char, double>>& letterTables,
                     const std::vector<std::map<std::string, double>>& stringTables,
                     const std::vector<double>& unseenLogProb) {
    clear();
    const int K = maxOrder;
    // The object is already cleared here and ready is set only at the very end, so inconsistent
    // input leaves a default-constructed object instead of a half-built one. Refusing S == 0 with
    // K > 0 also keeps a zero S away from the division in buildFlat().
    if (K < 0 || S < 0 || static_cast<std::size_t>(S) != positionOrder.size() ||
        indepTables.size() != indepPositions.size() ||
        letterTables.size() != static_cast<std::size_t>(S) ||
        (K > 0 && stringTables.size() != static_cast<std::size_t>(S)) || (S == 0 && K > 0))
        return;
    // A model with no positions at all looks nothing up, so only then may the unseen values be
    // short or empty; unseen() below answers 0.0 for the ones that are not there.
    const bool readsAnything = S > 0 || !indepPositions.empty();
    if (readsAnything && unseenLogProb.size() < static_cast<std::size_t>(K) + 1) return;
    for (int p : indepPositions)
        if (p < 0 || p >= motifLen) return;
    for (int p : positionOrder)
        if (p < 0 || p >= motifLen) return;
    const std::function<double(int)> unseen = [&](int j) {
        return static_cast<std::size_t>(j) < unseenLogProb.size() ? unseenLogProb[j] : 0.0;
    };

    order = K;
    depCount = S;
    width = motifLen;
    indepPos = indepPositions;
    depPos = positionOrder;

    // Codes for every byte some key uses, in byte order.
    std::array<bool, 256> used{};
    for (const auto& t : indepTables)
        for (const auto& kv : t) used[static_cast<unsigned char>(kv.first)] = true;
    for (const auto& t : letterTables)
        for (const auto& kv : t) used[static_cast<unsigned char>(kv.first)] = true;
    if (K > 0)
        for (const auto& t : stringTables)
            for (const auto& kv : t)
                if (kv.first.size() >= 2 && kv.first.size() <= static_cast<std::size_t>(K) + 1)
                    for (char c : kv.first) used[static_cast<unsigned char>(c)] = true;
    // Used bytes get 1, 2, ... in byte order and a byte in no key gets 0. With the keys a, c, g
    // and t the codes are 1 to 4, the stride is 5, and an n in a window reads slot 0, which holds
    // the unseen value.
    int C = 0;
    for (int b = 0; b < 256; ++b) code[b] = used[b] ? static_cast<std::uint8_t>(++C) : 0;
    stride = C + 1;

    const std::size_t st = static_cast<std::size_t>(stride);
    // Each row is filled with the unseen value first and known keys overwrite it. The parallel key
    // flags let strict() tell a stored value from a filled-in one, even if the two numbers are
    // equal.
    indepVal.assign(indepPositions.size() * st, unseen(0));
    indepKey.assign(indepPositions.size() * st, 0);
    for (std::size_t u = 0; u < indepTables.size(); ++u)
        for (const auto& kv : indepTables[u]) {
            const std::size_t slot = u * st + code[static_cast<unsigned char>(kv.first)];
            indepVal[slot] = kv.second;
            indepKey[slot] = 1;
        }
    letterVal.assign(static_cast<std::size_t>(S) * st, unseen(0));
    letterKey.assign(static_cast<std::size_t>(S) * st, 0);
    for (int i = 0; i < S; ++i)
        for (const auto& kv : letterTables[i]) {
            const std::size_t slot = i * st + code[static_cast<unsigned char>(kv.first)];
            letterVal[slot] = kv.second;
            letterKey[slot] = 1;
        }

    const std::size_t K1 = static_cast<std::size_t>(K) + 1;
    // Row i lists the positions read by the string that starts at order index i, wrapping past the
    // end. With S = 3 and K = 2, row 2 holds the positions at order indices 2, 0, 1.
    ring.assign(static_cast<std::size_t>(S) * K1, 0);
    for (int i = 0; i < S; ++i)
        for (int m = 0; m <= K; ++m) ring[i * K1 + m] = positionOrder[(i + m) % S];

    // Absent nodes first: index len-1 for strings of length len = 1 .. K+1.
    for (int len = 1; len <= K + 1; ++len) newNode(len, unseen(len - 1));
    // Index 0 is the absent node for length 1, so a start letter without longer strings leads
    // straight into the chain of absent nodes.
    root.assign(static_cast<std::size_t>(S) * st, 0);
    if (K > 0) {
        for (int i = 0; i < S; ++i)
            for (const auto& kv : stringTables[i]) {
                const std::string& s = kv.first;
                if (s.size() < 2 || s.size() > K1) continue;  // never looked up
                std::size_t slot = i * st + code[static_cast<unsigned char>(s[0])];
                std::int32_t node = root[slot];
                // Indices 0 .. K are the shared absent nodes, so this means the letter has no node
                // of its own yet. One must be made before descending, or the writes below would
                // change the shared nodes for all strings.
                if (node <= K) {
                    node = newNode(1, unseen(0));
                    root[slot] = node;
                }
                for (std::size_t t = 1; t < s.size(); ++t) {
                    // The slot is kept as an index because newNode() grows child, which can move
                    // its storage and would leave a reference dangling.
                    slot = static_cast<std::size_t>(node) * st + code[static_cast<unsigned char>(s[t])];
                    std::int32_t next = child[slot];
                    if (next <= K) {
                        // A prefix node holds the unseen value with its key flag at 0 until a key
                        // for exactly that prefix arrives, so the result does not depend on
                        // whether the prefix or the longer string comes first.
                        next = newNode(static_cast<int>(t) + 1, unseen(static_cast<int>(t)));
                        child[slot] = next;
                    }
                    node = next;
                }
                nodeVal[node] = kv.second;
                nodeKey[node] = 1;
            }
    }
    buildFlat(K, S, stringTables, unseen);
    ready = true;
}

// Lays the string values out as one full array per order index and string length, so that a lookup
// is a multiply and an add per letter. Without K >= 1, or when the arrays would exceed
// kFlatValues, flat stays false and scoring walks the nodes instead; both forms give the same
// values.
void Compiled::buildFlat(int K, int S, const std::vector<std::map<std::string, double>>& stringTables,
                         const std::function<double(int)>& unseen) {
    flat = false;
    if (K < 1) return;
    const std::size_t st = static_cast<std::size_t>(stride);
    const std::size_t K1 = static_cast<std::size_t>(K) + 1;
    std::size_t total = 0;
    std::size_t size = st;
    for (int m = 1; m <= K; ++m) {
        // Tested by division before multiplying, so size cannot overflow. At the top of the loop
        // size is stride^m, and the array for strings of length m+1 needs stride^(m+1) entries.
        if (size > kFlatValues / st) return;
        size *= st;
        total += size;
        // The limit holds for all order indices together. With stride 5 and K = 5 one index needs
        // 25 + 125 + 625 + 3125 + 15625 = 19525 values: 13 indices fit into 262144, 14 do not.
        if (total > kFlatValues / static_cast<std::size_t>(S)) return;
    }
    // Offsets are stored for m = 1 .. K; entry 0 of each row stays unused because single letters
    // are read from letterVal.
    flatOff.assign(static_cast<std::size_t>(S) * K1, 0);
    flatVal.clear();
    flatVal.reserve(total * static_cast<std::size_t>(S));
    for (int i = 0; i < S; ++i) {
        size = st;
        for (int m = 1; m <= K; ++m) {
            size *= st;
            flatOff[i * K1 + m] = flatVal.size();
            flatVal.insert(flatVal.end(), size, unseen(m));
        }
        for (const auto& kv : stringTables[i]) {
            const std::string& w = kv.first;
            if (w.size() < 2 || w.size() > K1) continue;
            std::size_t key = 0;
            // With stride 5, codes 1, 3, 2 give 1, then 1*5+3 = 8, then 8*5+2 = 42. The scoring
            // loops extend the same number letter by letter, so the key of a prefix is always a
            // step on the way to the longer one.
            for (char c : w) key = key * st + code[static_cast<unsigned char>(c)];
            flatVal[flatOff[i * K1 + (w.size() - 1)] + key] = kv.second;
        }
    }
    flat = true;
}

// Fills scores[0 .. k] for one window of raw bytes, taking the order as an open chain. For each m
// it adds the values of the strings of length m+1 and takes off the overlaps of length m between
// neighbours: with three positions and m = 1 that is v(0,1) + v(1,2) - v(1). k must not exceed the
// order given to build(), and x must cover the model width.
void Compiled::linear(int k, const unsigned char* x, double* scores) const {
    const std::size_t st = static_cast<std::size_t>(stride);
    const std::size_t K1 = static_cast<std::size_t>(order) + 1;
    double I = 0.0;
    for (std::size_t u = 0; u < indepPos.size(); ++u) I += indepVal[u * st + code[x[indepPos[u]]]];
    for (int m = 0; m <= k; ++m) scores[m] = 0.0;
    for (int i = 0; i < depCount; ++i) {
        const std::uint8_t c = code[x[depPos[i]]];
        double v = letterVal[i * st + c];
        scores[0] += v;
        double prev = v;
        // Strings that would run past the end of the order are left out. If m >= depCount no
        // string fits, and scores[m] ends up as the independent part alone.
        const int lim = std::min(k, depCount - 1 - i);
        std::int32_t node = root[i * st + c];
        std::size_t key = c;
        const std::size_t* off = flat ? &flatOff[i * K1] : nullptr;
        for (int m = 1; m <= lim; ++m) {
            const std::uint8_t d = code[x[depPos[i + m]]];
            if (flat) {
                key = key * st + d;
                v = flatVal[off[m] + key];
            } else {
                node = child[static_cast<std::size_t>(node) * st + d];
                v = nodeVal[node];
            }
            // prev is the value of the same string without its last letter. The first string has
            // no left neighbour to overlap with, so nothing is taken off for i == 0.
            scores[m] += v;
            if (i > 0) scores[m] -= prev;
            prev = v;
        }
    }
    for (int m = 0; m <= k; ++m) scores[m] = I + scores[m];
}

// Fills scores[0 .. k] like linear(), but on the closed ring: a string starts at each order index
// and wraps around. With three positions and m = 1 the score is v(0,1) + v(1,2) + v(2,0) - v(0) -
// v(1) - v(2), plus the independent part.
void Compiled::circle(int k, const unsigned char* x, double* scores) const {
    const std::size_t st = static_cast<std::size_t>(stride);
    const std::size_t K1 = static_cast<std::size_t>(order) + 1;
    double I = 0.0;
    for (std::size_t u = 0; u < indepPos.size(); ++u) I += indepVal[u * st + code[x[indepPos[u]]]];
    for (int m = 0; m <= k; ++m) scores[m] = 0.0;
    for (int i = 0; i < depCount; ++i) {
        const std::uint8_t c = code[x[depPos[i]]];
        scores[0] += letterVal[i * st + c];
        const int* rg = &ring[i * K1];
        if (flat) {
            const std::size_t* off = &flatOff[i * K1];
            std::size_t key = c;
            for (int m = 1; m <= k; ++m) {
                key = key * st + code[x[rg[m]]];
                scores[m] += flatVal[off[m] + key];
            }
        } else {
            std::int32_t node = root[i * st + c];
            for (int m = 1; m <= k; ++m) {
                node = child[static_cast<std::size_t>(node) * st + code[x[rg[m]]]];
                scores[m] += nodeVal[node];
            }
        }
    }
    // Runs from high to low because scores[m - 1] must still be the raw sum when it is subtracted;
    // going upwards would subtract an already finished score.
    for (int m = k; m >= 1; --m) scores[m] = I + scores[m] - scores[m - 1];
    scores[0] = I + scores[0];
}

// Sums ring values as circle() does, but only over strings that have a key, and returns how many
// orders, counted from 0, are fully covered. A result of 0 means some single letter has no key;
// indep is then not written and acc may be partly filled. Otherwise acc[m] for m < result holds
// raw sums, without the independent part and without the differences taken.
int Compiled::strict(int k, const unsigned char* x, double* acc, double& indep) const {
    const std::size_t st = static_cast<std::size_t>(stride);
    const std::size_t K1 = static_cast<std::size_t>(order) + 1;
    double I = 0.0;
    for (std::size_t u = 0; u < indepPos.size(); ++u) {
        const std::size_t slot = u * st + code[x[indepPos[u]]];
        if (!indepKey[slot]) return 0;
        I += indepVal[slot];
    }
    // n only shrinks. Once a string of length m+1 is missing at one index, order m and those above
    // it are dropped for the whole window, and later indices stop before them; acc entries from n
    // upwards are then partial.
    int n = k + 1;
    for (int m = 0; m <= k; ++m) acc[m] = 0.0;
    for (int i = 0; i < depCount; ++i) {
        const std::uint8_t c = code[x[depPos[i]]];
        if (!letterKey[i * st + c]) return 0;
        acc[0] += letterVal[i * st + c];
        std::int32_t node = root[i * st + c];
        const int* rg = &ring[i * K1];
        for (int m = 1; m < n; ++m) {
            // Walks the nodes even when flat arrays exist, since only nodes carry key flags.
            // Absent nodes and prefixes without a key of their own both have flag 0.
            node = child[static_cast<std::size_t>(node) * st + code[x[rg[m]]]];
            if (!nodeKey[node]) {
                n = m;
                break;
            }
            acc[m] += nodeVal[node];
        }
    }
    indep = I;
    return n;
}

namespace {
// Two doubles handled lane by lane: each lane goes through exactly the scalar operations.
using Pair = double __attribute__((vector_size(16)));

// The per-window values of an order known at compile time, for two windows xa and xb at once
// (one per lane): values[m] = I + acc[m] of the Linear chain for lin, and of the ring for cir,
// with the ring's differences already taken.
template <int K, bool Flat>
inline void pairValues(const Compiled& t, const std::uint8_t* xa, const std::uint8_t* xb, Pair* lin,
                       Pair* cir) {
    // K must equal t.order, because the rows of ring and flatOff are order + 1 wide. The windows
    // hold codes below the stride, not raw bytes, and index the tables directly.
    const std::size_t st = static_cast<std::size_t>(t.stride);
    const int S = t.depCount;
    const std::size_t nIndep = t.indepPos.size();
    const int* indepPos = t.indepPos.data();
    const int* depPos = t.depPos.data();
    const double* indepVal = t.indepVal.data();
    const double* letterVal = t.letterVal.data();
    Pair I = {0.0, 0.0};
    for (std::size_t u = 0; u < nIndep; ++u) {
        const double* val = indepVal + u * st;
        const int p = indepPos[u];
        I += Pair{val[xa[p]], val[xb[p]]};
    }
    Pair a0 = {0.0, 0.0};
    Pair aL[K + 1] = {};
    Pair aC[K + 1] = {};
    for (int i = 0; i < S; ++i) {
        const int p = depPos[i];
        const std::uint8_t ca = xa[p], cb = xb[p];
        const double* lv = letterVal + i * st;
        Pair v = {lv[ca], lv[cb]};
        a0 += v;
        if constexpr (K > 0) {
            Pair prev = v;
            const int* rg = t.ring.data() + i * (K + 1);
            // One pass over the ring serves both results: each string counts for the ring, and
            // those with m <= lim, which do not wrap, count for the chain as well.
            const int lim = std::min(K, S - 1 - i);
            [[maybe_unused]] const std::int32_t* rt = t.root.data() + i * st;
            [[maybe_unused]] std::int32_t na = 0, nb = 0;
            [[maybe_unused]] std::size_t ka = ca, kb = cb;
            [[maybe_unused]] const std::size_t* off = t.flatOff.data() + i * (K + 1);
            if constexpr (!Flat) {
                na = rt[ca];
                nb = rt[cb];
            }
#pragma GCC unroll 8
            for (int m = 1; m <= K; ++m) {
                const int q = rg[m];
                if constexpr (Flat) {
                    ka = ka * st + xa[q];
                    kb = kb * st + xb[q];
                    const double* fv = t.flatVal.data() + off[m];
                    v = Pair{fv[ka], fv[kb]};
                } else {
                    na = t.child[static_cast<std::size_t>(na) * st + xa[q]];
                    nb = t.child[static_cast<std::size_t>(nb) * st + xb[q]];
                    v = Pair{t.nodeVal[na], t.nodeVal[nb]};
                }
                aC[m] += v;
                if (m <= lim) {
                    aL[m] += v;
                    // Additions and subtractions come in the same sequence as in linear().
                    // Floating-point sums depend on that sequence, so regrouping them here could
                    // make the two disagree in the last digits.
                    if (i > 0) aL[m] -= prev;
                    prev = v;
                }
            }
        }
    }
    // A single letter cannot wrap, so order 0 is the same for the chain and the ring. aC[0] gets
    // the letter sum here because the loop below subtracts it for m = 1.
    lin[0] = I + a0;
    cir[0] = lin[0];
    aC[0] = a0;
#pragma GCC unroll 8
    for (int m = 1; m <= K; ++m) {
        lin[m] = I + aL[m];
        cir[m] = I + aC[m] - aC[m - 1];
    }
}

// The sums for an order known at compile time, two windows per step; the sums themselves take
// the windows one by one, in order.
template <int K, bool Flat>
void addFixedOrderLL(const Compiled& t, const std::uint8_t* codes, std::size_t windows, double* linLL,
                     double* cirLL) {
    // The running sums start from the caller's values and are written back once after the last
    // window, so a record adds to the totals of earlier ones.
    double sumL[K + 1], sumC[K + 1];
    for (int m = 0; m <= K; ++m) {
        sumL[m] = linLL[m];
        sumC[m] = cirLL[m];
    }
    Pair lin[K + 1], cir[K + 1];
    std::size_t s = 0;
    // The lanes are added one after the other, window s before window s + 1, which keeps the order
    // of additions that a loop over single windows would have.
    for (; s + 1 < windows; s += 2) {
        pairValues<K, Flat>(t, codes + s, codes + s + 1, lin, cir);
#pragma GCC unroll 8
        for (int m = 0; m <= K; ++m) {
            sumL[m] += lin[m][0];
            sumL[m] += lin[m][1];
            sumC[m] += cir[m][0];
            sumC[m] += cir[m][1];
        }
    }
    // With an odd number the last window has no partner. It is passed for both lanes, which avoids
    // reading beyond the record, and only lane 0 is added.
    if (s < windows) {
        pairValues<K, Flat>(t, codes + s, codes + s, lin, cir);
        for (int m = 0; m <= K; ++m) {
            sumL[m] += lin[m][0];
            sumC[m] += cir[m][0];
        }
    }
    for (int m = 0; m <= K; ++m) {
        linLL[m] = sumL[m];
        cirLL[m] = sumC[m];
    }
}
}  // namespace

// Adds the chain and ring scores of all windows of a coded record to linLL[0 .. order] and cirLL[0
// .. order]. The codes must be those of this model's code table. A record shorter than the width
// has no window and changes nothing; 10 letters at width 4 give 7 windows.
void Compiled::addRecordLL(const std::uint8_t* codes, std::size_t n, double* linLL, double* cirLL) const {
    if (width < 1 || n < static_cast<std::size_t>(width)) return;
    const std::size_t windows = n - static_cast<std::size_t>(width) + 1;
    // Combines order and table form into one number: order 2 with flat arrays gives 5. buildFlat()
    // never sets flat for order 0, so both of its cases can use the node variant.
    switch (order * 2 + (flat ? 1 : 0)) {
        case 0:
        case 1: return addFixedOrderLL<0, false>(*this, codes, windows, linLL, cirLL);
        case 2: return addFixedOrderLL<1, false>(*this, codes, windows, linLL, cirLL);
        case 3: return addFixedOrderLL<1, true>(*this, codes, windows, linLL, cirLL);
        case 4: return addFixedOrderLL<2, false>(*this, codes, windows, linLL, cirLL);
        case 5: return addFixedOrderLL<2, true>(*this, codes, windows, linLL, cirLL);
        case 6: return addFixedOrderLL<3, false>(*this, codes, windows, linLL, cirLL);
        case 7: return addFixedOrderLL<3, true>(*this, codes, windows, linLL, cirLL);
        case 8: return addFixedOrderLL<4, false>(*this, codes, windows, linLL, cirLL);
        case 9: return addFixedOrderLL<4, true>(*this, codes, windows, linLL, cirLL);
        // Orders above 4 fall through to the general code below, which uses the nodes even if flat
        // arrays are present.
        default: break;
    }
    const std::size_t st = static_cast<std::size_t>(stride);
    const int K = order;
    const int S = depCount;
    const std::size_t K1 = static_cast<std::size_t>(K) + 1;

    // Windows go through in blocks: each step below runs over the windows of a block, which are
    // independent of one another, while every window still sees its own additions in the order
    // of the single-window scoring. The sums then take the windows one by one, in order.
    constexpr std::size_t B = 128;
    // Holds three rows of B values (I, prev, acc0) followed by K rows for the chain and K for the
    // ring. Order m sits in row m - 1 because order 0 has acc0 to itself.
    std::vector<double> buf((3 + 2 * static_cast<std::size_t>(K)) * B);
    std::vector<std::int32_t> nodes(B);
    double* I = buf.data();
    double* prev = I + B;
    double* acc0 = prev + B;
    double* accL = acc0 + B;                                  // [(m-1) * B + s]
    double* accC = accL + static_cast<std::size_t>(K) * B;    // [(m-1) * B + s]

    for (std::size_t s0 = 0; s0 < windows; s0 += B) {
        const std::size_t nb = std::min(B, windows - s0);
        const std::uint8_t* x = codes + s0;
        std::fill(buf.begin(), buf.end(), 0.0);
        for (std::size_t u = 0; u < indepPos.size(); ++u) {
            const double* val = &indepVal[u * st];
            const std::uint8_t* xp = x + indepPos[u];
            for (std::size_t s = 0; s < nb; ++s) I[s] += val[xp[s]];
        }
        for (int i = 0; i < S; ++i) {
            const double* lv = &letterVal[i * st];
            const std::int32_t* rt = &root[i * st];
            const std::uint8_t* xp = x + depPos[i];
            for (std::size_t s = 0; s < nb; ++s) {
                const std::uint8_t c = xp[s];
                const double v = lv[c];
                // Starts the walk for this order index: prev and nodes are set anew for each i, so
                // nothing carries over from the string that began one index earlier.
                acc0[s] += v;
                prev[s] = v;
                nodes[s] = rt[c];
            }
            const int* rg = &ring[i * K1];
            // The Linear chain uses the same strings as the ring up to the end of the order.
            const int lim = std::min(K, S - 1 - i);
            for (int m = 1; m <= K; ++m) {
                const std::uint8_t* xm = x + rg[m];
                double* aL = accL + static_cast<std::size_t>(m - 1) * B;
                double* aC = accC + static_cast<std::size_t>(m - 1) * B;
                // Here the string wraps, so it counts for the ring only. The three branches keep
                // the tests on m and i outside the loops over the windows.
                if (m > lim) {
                    for (std::size_t s = 0; s < nb; ++s) {
                        const std::int32_t nd = child[static_cast<std::size_t>(nodes[s]) * st + xm[s]];
                        nodes[s] = nd;
                        aC[s] += nodeVal[nd];
                    }
                } else if (i > 0) {
                    for (std::size_t s = 0; s < nb; ++s) {
                        const std::int32_t nd = child[static_cast<std::size_t>(nodes[s]) * st + xm[s]];
                        nodes[s] = nd;
                        const double v = nodeVal[nd];
                        aC[s] += v;
                        aL[s] += v;
                        aL[s] -= prev[s];
                        prev[s] = v;
                    }
                } else {
                    // For the first order index there is no overlap to take off, but prev must
                    // still be kept for the next m.
                    for (std::size_t s = 0; s < nb; ++s) {
                        const std::int32_t nd = child[static_cast<std::size_t>(nodes[s]) * st + xm[s]];
                        nodes[s] = nd;
                        const double v = nodeVal[nd];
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
                // The ring difference subtracts the raw sum of the next lower order for the same
                // window: acc0 when m is 1, otherwise the row just before, B entries back.
                cirLL[m] += I[s] + accC[at] - (m == 1 ? acc0[s] : accC[at - B]);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Window counting

namespace {
// Upper bound on the flat count entries of all ordered indices together (4 bytes each).
constexpr std::size_t kDenseLimit = std::size_t{1} << 25;
// Interleaved copies of each flat count array.
constexpr std::size_t kCopies = 4;
}  // namespace

// Sets up counting for windows of the given width. Table counting needs a width above 0; otherwise
// only the number of windows is kept. The positions are used later as offsets into a window
// without a check, so they must lie in 0 .. width - 1.
WindowCounter::WindowCounter(std::size_t width, const std::vector<int>& indepPositions,
                             const std::vector<int>& positionOrder, int maxOrder, bool countTables)
    : width_(width),
      indep_(indepPositions),
      depCount_(static_cast<int>(positionOrder.size())),
      order_(maxOrder),
      countTables_(countTables && width > 0) {
    // 0xFF marks a byte that has no code yet; addRecord() gives codes out as new letters turn up.
    codeOf_.fill(0xFF);
    if (!countTables_) return;
    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    ring_.assign(static_cast<std::size_t>(depCount_) * K1, 0);
    for (int i = 0; i < depCount_; ++i)
        for (int t = 0; t <= order_; ++t) ring_[i * K1 + t] = positionOrder[(i + t) % depCount_];
    // Each independent position has room for 256 codes from the start, so these counts never need
    // rearranging when the alphabet grows, unlike the string counts.
    indepCounts_.assign(indep_.size() * 256, 0);
    denseCounts_.assign(static_cast<std::size_t>(depCount_), {});
}

// Number of windows in n letters: n = 10 and width = 4 give 7, n = 3 gives 0. The comparison comes
// before the subtraction because the unsigned difference would wrap. An empty window fits at n + 1
// places.
long long WindowCounter::windowsIn(std::size_t n, std::size_t width) {
    if (width == 0) return static_cast<long long>(n) + 1;
    return n >= width ? static_cast<long long>(n - width + 1) : 0;
}

// Adds the interleaved copies into one array for order index i. The split of windows over the
// copies carries no meaning, so only this sum is usable as a count.
std::vector<std::uint32_t> WindowCounter::mergedCounts(int i) const {
    const auto& counts = denseCounts_[i];
    std::vector<std::uint32_t> merged(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(denseSize_));
    for (std::size_t copy = 1; copy < kCopies; ++copy)
        for (std::size_t key = 0; key < denseSize_; ++key) merged[key] += counts[copy * denseSize_ + key];
    return merged;
}

// Adapts the string counts to an alphabet that has grown from oldCount to codeCount_ letters.
// Existing letters keep their codes, so only the base of the keys changes: they are renumbered, or
// moved to maps if the flat arrays would become too large. It must run before any window with a
// new code is counted.
void WindowCounter::growCodes(int oldCount) {
    if (depCount_ == 0) return;
    const std::size_t C = static_cast<std::size_t>(codeCount_);
    // Share of one order index in one copy. With 8 indices this is 2^25 / 4 / 8 = 2^20 entries, so
    // 4 letters allow strings up to length 10 (4^10 = 2^20), while 5 letters allow only length 8.
    const std::size_t perIndex = kDenseLimit / kCopies / static_cast<std::size_t>(depCount_);
    std::size_t size = 1;
    bool fits = true;
    for (int t = 0; t <= order_ && fits; ++t) {
        // Dividing instead of multiplying first keeps size from overflowing for long strings.
        if (size > perIndex / C) fits = false;
        else size *= C;
    }
    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    const std::size_t oldC = static_cast<std::size_t>(oldCount);
    if (dense_ && fits) {
        std::vector<std::size_t> digits(K1);
        for (auto& counts : denseCounts_) {
            std::vector<std::uint32_t> grown(kCopies * size, 0);
            for (std::size_t copy = 0; copy < kCopies; ++copy)
                for (std::size_t key = 0; key < denseSize_; ++key) {
                    const std::uint32_t n = counts[copy * denseSize_ + key];
                    if (!n) continue;
                    std::size_t rest = key;
                    // Splits the key into letters in the old base, last letter first, and puts it
                    // together again in the new one. Going from 2 to 3 letters, key 5 has the
                    // digits 1, 0, 1 and becomes 1*9 + 0*3 + 1 = 10.
                    for (std::size_t t = K1; t-- > 0;) {
                        digits[t] = rest % oldC;
                        rest /= oldC;
                    }
                    std::size_t to = 0;
                    for (std::size_t t = 0; t < K1; ++t) to = to * C + digits[t];
                    grown[copy * size + to] = n;
                }
            counts.swap(grown);
        }
        denseSize_ = size;
    } else if (dense_) {
        // The change to maps is final: with dense_ false, later calls fall through both branches.
        // Map keys are plain strings of code bytes, independent of the alphabet size, so further
        // growth needs no conversion.
        dense_ = false;
        sparseCounts_.assign(static_cast<std::size_t>(depCount_), {});
        std::string key(K1, '\0');
        for (int i = 0; i < depCount_; ++i) {
            const std::vector<std::uint32_t> counts = mergedCounts(i);
            for (std::size_t k = 0; k < counts.size(); ++k) {
                if (!counts[k]) continue;
                std::size_t rest = k;
                for (std::size_t t = K1; t-- > 0;) {
                    key[t] = static_cast<char>(rest % oldC);
                    rest /= oldC;
                }
                sparseCounts_[i][key] = counts[k];
            }
            // Swapping with an empty vector gives the memory back at once, index by index; clear()
            // would keep the capacity.
            std::vector<std::uint32_t>().swap(denseCounts_[i]);
        }
        denseSize_ = 0;
    }
}

namespace {
// Flat counting of the window strings of one ordered index, the string length fixed at compile
// time for the usual small orders.
// Consecutive windows go to the four copies of the count array in turn, so that a run of equal
// strings does not wait on the previous increment.
template <int K1>
void countFixed(const std::uint8_t* r, std::size_t windows, const int* off, std::size_t C,
                std::uint32_t* counts, std::size_t size) {
    int o[K1];
    for (int t = 0; t < K1; ++t) o[t] = off[t];
    auto key = [&](std::size_t s) {
        // Same numbering as in growCodes() and fillTables(), which take keys apart again; the
        // three must agree on the base and on the first letter being most significant.
        std::size_t k = r[s + o[0]];
        for (int t = 1; t < K1; ++t) k = k * C + r[s + o[t]];
        return k;
    };
    std::size_t s = 0;
    for (; s + 4 <= windows; s += 4) {
        ++counts[key(s)];
        ++counts[size + key(s + 1)];
        ++counts[2 * size + key(s + 2)];
        ++counts[3 * size + key(s + 3)];
    }
    // The up to three windows left over all go to the first copy, which is fine because the copies
    // are summed before use.
    for (; s < windows; ++s) ++counts[key(s)];
}
}  // namespace

namespace {
// Letter counts of r[0 .. n-1], in four interleaved tables so that runs of one letter do not
// wait on the previous increment.
std::array<std::uint64_t, 256> letterCounts(const std::uint8_t* r, std::size_t n) {
    std::vector<std::uint32_t> part(4 * 256, 0);
    std::array<std::uint64_t, 256> total{};
    std::size_t j = 0;
    constexpr std::size_t kFlush = std::size_t{1} << 30;  // keeps the 32-bit parts from wrapping
    while (j < n) {
        // Within one stretch of 2^30 letters each part receives about a quarter, near 2^28, far
        // below the 32-bit limit. The parts are then moved to the 64-bit totals and reset.
        const std::size_t end = std::min(n, j + kFlush);
        for (; j + 4 <= end; j += 4) {
            ++part[r[j]];
            ++part[256 + r[j + 1]];
            ++part[512 + r[j + 2]];
            ++part[768 + r[j + 3]];
        }
        for (; j < end; ++j) ++part[r[j]];
        for (int c = 0; c < 256; ++c) {
            total[c] += std::uint64_t{part[c]} + part[256 + c] + part[512 + c] + part[768 + c];
            part[c] = part[256 + c] = part[512 + c] = part[768 + c] = 0;
        }
    }
    return total;
}
}  // namespace

// Counts the windows of one record and overwrites seq with letter codes while doing so; the
// caller's text is gone afterwards. If the record has no window or tables are not wanted, the
// function returns earlier and seq stays as it was.
void WindowCounter::addRecord(std::string& seq) {
    const std::size_t n = seq.size();
    const long long w = windowsIn(n, width_);
    if (w == 0) return;
    windows_ += w;
    if (!countTables_) return;

    const auto& low = lowerCaseTable();
    auto* r = reinterpret_cast<std::uint8_t*>(seq.data());
    const int before = codeCount_;
    for (std::size_t j = 0; j < n; ++j) {
        // Folding to lower case before coding makes A and a one letter, so the tables filled later
        // hold lower-case keys.
        const unsigned char b = low[r[j]];
        std::uint8_t c = codeOf_[b];
        if (c == 0xFF) {
            c = static_cast<std::uint8_t>(codeCount_++);
            codeOf_[b] = c;
            letterOf_[c] = b;
        }
        r[j] = c;
    }
    // Has to come after the whole record is coded and before any counting: the keys below use the
    // new alphabet size as base, and the arrays must already match it.
    if (codeCount_ != before) growCodes(before);

    const std::size_t windows = static_cast<std::size_t>(w);
    // The letter at window offset p over all windows is the stretch r[p .. p + windows - 1].
    // Every such stretch holds the core r[width-1 .. windows-1]; its letters are counted once.
    const bool haveCore = windows >= width_;
    std::array<std::uint64_t, 256> core{};
    if (haveCore) core = letterCounts(r + width_ - 1, windows - width_ + 1);
    auto countStretch = [&](std::size_t p, std::uint32_t* counts) {
        // With fewer windows than the width the stretches share no common core, so the letters are
        // counted directly.
        if (!haveCore) {
            for (std::size_t s = 0; s < windows; ++s) ++counts[r[p + s]];
            return;
        }
        // The core plus the letters before and after it make up the stretch. With 10 letters,
        // width 4 and p = 1, there are 7 windows and the stretch is r[1 .. 7]: r[1] and r[2] in
        // front, the core r[3 .. 6], and r[7] behind.
        for (int c = 0; c < codeCount_; ++c) counts[c] += static_cast<std::uint32_t>(core[c]);
        for (std::size_t j = p; j + 1 < width_; ++j) ++counts[r[j]];
        for (std::size_t j = windows; j < p + windows; ++j) ++counts[r[j]];
    };
    for (std::size_t u = 0; u < indep_.size(); ++u)
        countStretch(static_cast<std::size_t>(indep_[u]), &indepCounts_[u * 256]);

    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    const std::size_t C = static_cast<std::size_t>(codeCount_);
    for (int i = 0; i < depCount_; ++i) {
        const int* off = &ring_[i * K1];
        // Strings of one letter are just the letters at one position, so the shared core serves
        // here too instead of a pass over the windows.
        if (dense_ && K1 == 1) {
            countStretch(static_cast<std::size_t>(off[0]), denseCounts_[i].data());
        } else if (dense_) {
            std::uint32_t* counts = denseCounts_[i].data();
            switch (K1) {
                case 2: countFixed<2>(r, windows, off, C, counts, denseSize_); break;
                case 3: countFixed<3>(r, windows, off, C, counts, denseSize_); break;
                case 4: countFixed<4>(r, windows, off, C, counts, denseSize_); break;
                case 5: countFixed<5>(r, windows, off, C, counts, denseSize_); break;
                default:
                    // Longer strings are counted one window at a time into the first copy only;
                    // mergedCounts() adds the other copies, which stay at zero.
                    for (std::size_t s = 0; s < windows; ++s) {
                        std::size_t key = r[s + off[0]];
                        for (std::size_t t = 1; t < K1; ++t) key = key * C + r[s + off[t]];
                        ++counts[key];
                    }
            }
        } else {
            auto& counts = sparseCounts_[i];
            std::string key(K1, '\0');
            for (std::size_t s = 0; s < windows; ++s) {
                for (std::size_t t = 0; t < K1; ++t) key[t] = static_cast<char>(r[s + off[t]]);
                ++counts[key];
            }
        }
    }
}

// Writes the counts as maps keyed by the lower-case letters, discarding what the output held. The
// outputs get one entry per position even when nothing was counted. Strings of length 2 .. order +
// 1 go to stringTables and single letters to letterTables, the split that Compiled::build()
// expects; the values are plain counts.
void WindowCounter::fillTables(std::vector<std::map<char, double>>& indepTables,
                               std::vector<std::map<char, double>>& letterTables,
                               std::vector<std::map<std::string, double>>& stringTables) const {
    indepTables.assign(indep_.size(), {});
    letterTables.assign(static_cast<std::size_t>(depCount_), {});
    stringTables.assign(static_cast<std::size_t>(depCount_), {});
    if (!countTables_ || codeCount_ == 0) return;
    const std::size_t C = static_cast<std::size_t>(codeCount_);
    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    auto letter = [&](std::size_t code) { return static_cast<char>(letterOf_[code]); };

    for (std::size_t u = 0; u < indep_.size(); ++u)
        for (std::size_t c = 0; c < C; ++c)
            if (const std::uint32_t n = indepCounts_[u * 256 + c])
                indepTables[u].emplace(letter(c), static_cast<double>(n));

    std::string s;
    for (int i = 0; i < depCount_; ++i) {
        if (dense_) {
            // levels[m]: counts of the strings of length m+1, as sums over their extensions.
            std::vector<std::vector<std::uint32_t>> sums(K1 - 1);
            const std::vector<std::uint32_t> top = mergedCounts(i);
            auto level = [&](std::size_t m) -> const std::vector<std::uint32_t>& {
                return m + 1 == K1 ? top : sums[m];
            };
            // Only the longest strings are counted directly. Each shorter count is the sum over
            // its possible last letters: with 4 letters, the string with key 6 gets entries 24 to
            // 27 of the next level. The loop must go downwards, as each level needs the longer one
            // finished; for order 0 it does not run.
            for (std::size_t m = K1 - 1; m >= 1; --m) {
                const auto& longer = level(m);
                auto& shorter = sums[m - 1];
                shorter.assign(longer.size() / C, 0);
                for (std::size_t q = 0; q < shorter.size(); ++q)
                    for (std::size_t d = 0; d < C; ++d) shorter[q] += longer[q * C + d];
            }
            const auto& letters = level(0);
            for (std::size_t c = 0; c < letters.size(); ++c)
                if (letters[c]) letterTables[i].emplace(letter(c), static_cast<double>(letters[c]));
            for (std::size_t m = 1; m < K1; ++m) {
                const auto& counts = level(m);
                s.assign(m + 1, '\0');
                for (std::size_t key = 0; key < counts.size(); ++key) {
                    if (!counts[key]) continue;
                    // Reads the letters off from the end, since the last one is the lowest digit.
                    // The length m + 1 is needed as well as the key, because leading zero digits
                    // stand for real letters.
                    std::size_t rest = key;
                    for (std::size_t t = m + 1; t-- > 0;) {
                        s[t] = letter(rest % C);
                        rest /= C;
                    }
                    stringTables[i].emplace(s, static_cast<double>(counts[key]));
                }
            }
        } else {
            // Each full-length key adds its count to all of its prefixes, so += is needed:
            // different keys share prefixes. A count of 5 for the codes 0, 2, 1 adds 5 to the
            // entries for 0, for 0 2 and for 0 2 1, matching the sums of the flat branch.
            for (const auto& kv : sparseCounts_[i]) {
                const double n = static_cast<double>(kv.second);
                s.assign(1, letter(static_cast<unsigned char>(kv.first[0])));
                letterTables[i][s[0]] += n;
                for (std::size_t m = 1; m < K1; ++m) {
                    s += letter(static_cast<unsigned char>(kv.first[m]));
                    stringTables[i][s] += n;
                }
            }
        }
    }
}

}  // namespace bgtables
