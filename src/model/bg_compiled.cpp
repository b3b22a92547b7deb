#include "model/bg_compiled.h"

#include <algorithm>
#include <cctype>

namespace bgtables {

const std::array<unsigned char, 256>& lowerCaseTable() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(std::tolower(b));
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------------------------------------
// Scoring tables

void Compiled::clear() { *this = Compiled(); }

std::int32_t Compiled::newNode(int len, double value) {
    const auto idx = static_cast<std::int32_t>(nodeVal.size());
    nodeVal.push_back(value);
    nodeKey.push_back(0);
    // Absent node of length len+1 has index len (capped at the longest length K+1).
    const std::int32_t nextAbsent = std::min(len, order);
    child.insert(child.end(), static_cast<std::size_t>(stride), nextAbsent);
    return idx;
}

void Compiled::build(int maxOrder, int motifLen, int S, const std::vector<int>& indepPositions,
                     const std::vector<int>& positionOrder,
                     const std::vector<std::map<char, double>>& indepTables,
                     const std::vector<std::map<char, double>>& letterTables,
                     const std::vector<std::map<std::string, double>>& stringTables,
                     const std::vector<double>& unseenLogProb) {
    clear();
    const int K = maxOrder;
    if (K < 0 || S < 0 || static_cast<std::size_t>(S) != positionOrder.size() ||
        indepTables.size() != indepPositions.size() ||
        letterTables.size() != static_cast<std::size_t>(S) ||
        (K > 0 && stringTables.size() != static_cast<std::size_t>(S)) || (S == 0 && K > 0))
        return;
    const bool readsAnything = S > 0 || !indepPositions.empty();
    if (readsAnything && unseenLogProb.size() < static_cast<std::size_t>(K) + 1) return;
    for (int p : indepPositions)
        if (p < 0 || p >= motifLen) return;
    for (int p : positionOrder)
        if (p < 0 || p >= motifLen) return;
    auto unseen = [&](int j) {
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
    int C = 0;
    for (int b = 0; b < 256; ++b) code[b] = used[b] ? static_cast<std::uint8_t>(++C) : 0;
    stride = C + 1;

    const std::size_t st = static_cast<std::size_t>(stride);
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
    ring.assign(static_cast<std::size_t>(S) * K1, 0);
    for (int i = 0; i < S; ++i)
        for (int m = 0; m <= K; ++m) ring[i * K1 + m] = positionOrder[(i + m) % S];

    // Absent nodes first: index len-1 for strings of length len = 1 .. K+1.
    for (int len = 1; len <= K + 1; ++len) newNode(len, unseen(len - 1));
    root.assign(static_cast<std::size_t>(S) * st, 0);
    if (K > 0) {
        for (int i = 0; i < S; ++i)
            for (const auto& kv : stringTables[i]) {
                const std::string& s = kv.first;
                if (s.size() < 2 || s.size() > K1) continue;  // never looked up
                std::size_t slot = i * st + code[static_cast<unsigned char>(s[0])];
                std::int32_t node = root[slot];
                if (node <= K) {
                    node = newNode(1, unseen(0));
                    root[slot] = node;
                }
                for (std::size_t t = 1; t < s.size(); ++t) {
                    slot = static_cast<std::size_t>(node) * st + code[static_cast<unsigned char>(s[t])];
                    std::int32_t next = child[slot];
                    if (next <= K) {
                        next = newNode(static_cast<int>(t) + 1, unseen(static_cast<int>(t)));
                        child[slot] = next;
                    }
                    node = next;
                }
                nodeVal[node] = kv.second;
                nodeKey[node] = 1;
            }
    }
    ready = true;
}

void Compiled::linear(int k, const unsigned char* x, double* scores) const {
    const std::size_t st = static_cast<std::size_t>(stride);
    double I = 0.0;
    for (std::size_t u = 0; u < indepPos.size(); ++u) I += indepVal[u * st + code[x[indepPos[u]]]];
    for (int m = 0; m <= k; ++m) scores[m] = 0.0;
    for (int i = 0; i < depCount; ++i) {
        const std::uint8_t c = code[x[depPos[i]]];
        double v = letterVal[i * st + c];
        scores[0] += v;
        double prev = v;
        std::int32_t node = root[i * st + c];
        const int lim = std::min(k, depCount - 1 - i);
        for (int m = 1; m <= lim; ++m) {
            node = child[static_cast<std::size_t>(node) * st + code[x[depPos[i + m]]]];
            v = nodeVal[node];
            scores[m] += v;
            if (i > 0) scores[m] -= prev;
            prev = v;
        }
    }
    for (int m = 0; m <= k; ++m) scores[m] = I + scores[m];
}

void Compiled::circle(int k, const unsigned char* x, double* scores) const {
    const std::size_t st = static_cast<std::size_t>(stride);
    const std::size_t K1 = static_cast<std::size_t>(order) + 1;
    double I = 0.0;
    for (std::size_t u = 0; u < indepPos.size(); ++u) I += indepVal[u * st + code[x[indepPos[u]]]];
    for (int m = 0; m <= k; ++m) scores[m] = 0.0;
    for (int i = 0; i < depCount; ++i) {
        const std::uint8_t c = code[x[depPos[i]]];
        scores[0] += letterVal[i * st + c];
        std::int32_t node = root[i * st + c];
        const int* rg = &ring[i * K1];
        for (int m = 1; m <= k; ++m) {
            node = child[static_cast<std::size_t>(node) * st + code[x[rg[m]]]];
            scores[m] += nodeVal[node];
        }
    }
    for (int m = k; m >= 1; --m) scores[m] = I + scores[m] - scores[m - 1];
    scores[0] = I + scores[0];
}

int Compiled::strict(int k, const unsigned char* x, double* acc, double& indep) const {
    const std::size_t st = static_cast<std::size_t>(stride);
    const std::size_t K1 = static_cast<std::size_t>(order) + 1;
    double I = 0.0;
    for (std::size_t u = 0; u < indepPos.size(); ++u) {
        const std::size_t slot = u * st + code[x[indepPos[u]]];
        if (!indepKey[slot]) return 0;
        I += indepVal[slot];
    }
    int n = k + 1;
    for (int m = 0; m <= k; ++m) acc[m] = 0.0;
    for (int i = 0; i < depCount; ++i) {
        const std::uint8_t c = code[x[depPos[i]]];
        if (!letterKey[i * st + c]) return 0;
        acc[0] += letterVal[i * st + c];
        std::int32_t node = root[i * st + c];
        const int* rg = &ring[i * K1];
        for (int m = 1; m < n; ++m) {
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

void Compiled::addRecordLL(const std::uint8_t* codes, std::size_t n, double* linLL, double* cirLL,
                           double* scratch) const {
    if (width < 1 || n < static_cast<std::size_t>(width)) return;
    const std::size_t windows = n - static_cast<std::size_t>(width) + 1;
    const std::size_t st = static_cast<std::size_t>(stride);
    const int K = order;
    const int S = depCount;
    const std::size_t K1 = static_cast<std::size_t>(K) + 1;
    const std::size_t nIndep = indepPos.size();
    double* accL = scratch;
    double* accC = scratch + K1;
    for (std::size_t s = 0; s < windows; ++s) {
        const std::uint8_t* x = codes + s;
        double I = 0.0;
        for (std::size_t u = 0; u < nIndep; ++u) I += indepVal[u * st + x[indepPos[u]]];
        for (int m = 0; m <= K; ++m) accL[m] = accC[m] = 0.0;
        for (int i = 0; i < S; ++i) {
            const std::uint8_t c = x[depPos[i]];
            double v = letterVal[i * st + c];
            accL[0] += v;
            double prev = v;
            std::int32_t node = root[i * st + c];
            const int* rg = &ring[i * K1];
            // The Linear chain uses the same strings as the ring up to the end of the order.
            const int lim = std::min(K, S - 1 - i);
            for (int m = 1; m <= K; ++m) {
                node = child[static_cast<std::size_t>(node) * st + x[rg[m]]];
                v = nodeVal[node];
                accC[m] += v;
                if (m <= lim) {
                    accL[m] += v;
                    if (i > 0) accL[m] -= prev;
                    prev = v;
                }
            }
        }
        accC[0] = accL[0];
        for (int m = 0; m <= K; ++m) linLL[m] += I + accL[m];
        cirLL[0] += I + accC[0];
        for (int m = 1; m <= K; ++m) cirLL[m] += I + accC[m] - accC[m - 1];
    }
}

// ---------------------------------------------------------------------------------------------
// Window counting

namespace {
// Upper bound on the flat count entries of all ordered indices together (4 bytes each).
constexpr std::size_t kDenseLimit = std::size_t{1} << 25;
}  // namespace

WindowCounter::WindowCounter(std::size_t width, const std::vector<int>& indepPositions,
                             const std::vector<int>& positionOrder, int maxOrder, bool countTables)
    : width_(width),
      indep_(indepPositions),
      depCount_(static_cast<int>(positionOrder.size())),
      order_(maxOrder),
      countTables_(countTables && width > 0) {
    codeOf_.fill(0xFF);
    if (!countTables_) return;
    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    ring_.assign(static_cast<std::size_t>(depCount_) * K1, 0);
    for (int i = 0; i < depCount_; ++i)
        for (int t = 0; t <= order_; ++t) ring_[i * K1 + t] = positionOrder[(i + t) % depCount_];
    indepCounts_.assign(indep_.size() * 256, 0);
    denseCounts_.assign(static_cast<std::size_t>(depCount_), {});
}

long long WindowCounter::windowsIn(std::size_t n, std::size_t width) {
    if (width == 0) return static_cast<long long>(n) + 1;
    return n >= width ? static_cast<long long>(n - width + 1) : 0;
}

void WindowCounter::growCodes(int oldCount) {
    if (depCount_ == 0) return;
    const std::size_t C = static_cast<std::size_t>(codeCount_);
    const std::size_t perIndex = kDenseLimit / static_cast<std::size_t>(depCount_);
    std::size_t size = 1;
    bool fits = true;
    for (int t = 0; t <= order_ && fits; ++t) {
        if (size > perIndex / C) fits = false;
        else size *= C;
    }
    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    const std::size_t oldC = static_cast<std::size_t>(oldCount);
    if (dense_ && fits) {
        std::vector<std::size_t> digits(K1);
        for (auto& counts : denseCounts_) {
            std::vector<std::uint32_t> grown(size, 0);
            for (std::size_t key = 0; key < counts.size(); ++key) {
                if (!counts[key]) continue;
                std::size_t rest = key;
                for (std::size_t t = K1; t-- > 0;) {
                    digits[t] = rest % oldC;
                    rest /= oldC;
                }
                std::size_t to = 0;
                for (std::size_t t = 0; t < K1; ++t) to = to * C + digits[t];
                grown[to] = counts[key];
            }
            counts.swap(grown);
        }
        denseSize_ = size;
    } else if (dense_) {
        dense_ = false;
        sparseCounts_.assign(static_cast<std::size_t>(depCount_), {});
        std::string key(K1, '\0');
        for (int i = 0; i < depCount_; ++i) {
            auto& counts = denseCounts_[i];
            for (std::size_t k = 0; k < counts.size(); ++k) {
                if (!counts[k]) continue;
                std::size_t rest = k;
                for (std::size_t t = K1; t-- > 0;) {
                    key[t] = static_cast<char>(rest % oldC);
                    rest /= oldC;
                }
                sparseCounts_[i][key] = counts[k];
            }
            std::vector<std::uint32_t>().swap(counts);
        }
        denseSize_ = 0;
    }
}

namespace {
// Flat counting of the window strings of one ordered index, the string length fixed at compile
// time for the usual small orders.
template <int K1>
void countFixed(const std::uint8_t* r, std::size_t windows, const int* off, std::size_t C,
                std::uint32_t* counts) {
    int o[K1];
    for (int t = 0; t < K1; ++t) o[t] = off[t];
    for (std::size_t s = 0; s < windows; ++s) {
        std::size_t key = r[s + o[0]];
        for (int t = 1; t < K1; ++t) key = key * C + r[s + o[t]];
        ++counts[key];
    }
}
}  // namespace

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
        const unsigned char b = low[r[j]];
        std::uint8_t c = codeOf_[b];
        if (c == 0xFF) {
            c = static_cast<std::uint8_t>(codeCount_++);
            codeOf_[b] = c;
            letterOf_[c] = b;
        }
        r[j] = c;
    }
    if (codeCount_ != before) growCodes(before);

    const std::size_t windows = static_cast<std::size_t>(w);
    for (std::size_t u = 0; u < indep_.size(); ++u) {
        std::uint32_t* counts = &indepCounts_[u * 256];
        const std::uint8_t* x = r + indep_[u];
        for (std::size_t s = 0; s < windows; ++s) ++counts[x[s]];
    }
    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    const std::size_t C = static_cast<std::size_t>(codeCount_);
    for (int i = 0; i < depCount_; ++i) {
        const int* off = &ring_[i * K1];
        if (dense_) {
            std::uint32_t* counts = denseCounts_[i].data();
            switch (K1) {
                case 1: countFixed<1>(r, windows, off, C, counts); break;
                case 2: countFixed<2>(r, windows, off, C, counts); break;
                case 3: countFixed<3>(r, windows, off, C, counts); break;
                case 4: countFixed<4>(r, windows, off, C, counts); break;
                default:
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
            auto level = [&](std::size_t m) -> const std::vector<std::uint32_t>& {
                return m + 1 == K1 ? denseCounts_[i] : sums[m];
            };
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
                    std::size_t rest = key;
                    for (std::size_t t = m + 1; t-- > 0;) {
                        s[t] = letter(rest % C);
                        rest /= C;
                    }
                    stringTables[i].emplace(s, static_cast<double>(counts[key]));
                }
            }
        } else {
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
