#include "model/motif_mcmc.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>

#include "base/alphabet.h"
#include "base/run_error.h"
#include "model/criterion_choice.h"

namespace {

// Bound on the flat 32-bit counters of cal_prob (positions x alphabet^(K+1), 16 MB); beyond it the
// counting happens key by key in the maps.
constexpr std::size_t kMaxCounters = std::size_t(1) << 22;

double logProb(double count, double pseudo, double denom)
{
    return std::log((count + pseudo) / denom);
}

const char* ordinalSuffix(int k)
{
    switch (k) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

double findLetter(const std::vector<std::map<char, double>>& tables, std::size_t i, char c,
                  double fallback)
{
    if (i < tables.size()) {
        auto it = tables[i].find(c);
        if (it != tables[i].end()) return it->second;
    }
    return fallback;
}

double findString(const std::vector<std::map<std::string, double>>& tables, std::size_t i,
                  const std::string& s, double fallback)
{
    if (i < tables.size()) {
        auto it = tables[i].find(s);
        if (it != tables[i].end()) return it->second;
    }
    return fallback;
}

template <typename Key>
void countKey(std::map<Key, double>& table, const Key& key)
{
    auto [it, inserted] = table.try_emplace(key, 1.0);
    if (!inserted) it->second += 1.0;
}

std::size_t ringIndex(long long i, std::size_t S)
{
    const long long s = static_cast<long long>(S);
    return static_cast<std::size_t>(((i % s) + s) % s);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Training

motif_mcmc::motif_mcmc(std::vector<std::string>& sites, int maxOrderArg, double priorArg,
                       std::ostream* notes)
{
    prior = priorArg;

    // Only the motif's own width is folded to lower case; anything after it is left alone.
    const std::size_t L = sites.empty() ? 0 : sites[0].size();
    for (std::string& s : sites)
        for (std::size_t p = 0; p < L && p < s.size(); ++p)
            s[p] = alphabet::lowerCase(s[p]);

    numSites = static_cast<int>(sites.size());
    long long requested = maxOrderArg;
    if (requested < 0) requested = -requested;
    int K = static_cast<int>(std::min<long long>(requested, INT_MAX));

    if (numSites < 1) {
        motifLen = 0;
        throw RunError("Error: No traning data found\n");
    }
    motifLen = static_cast<int>(L);
    requireSites(sites);

    dependence.optimized_k_order(sites, positionOrder, 1);

    const int S = static_cast<int>(positionOrder.size());
    depCount = S;
    if (S <= K) {
        K = S > 0 ? S - 1 : 0;
        if (notes) *notes << "Warning: The maximum Markov order is reset to " << K << " to fit the data\n";
    }
    maxOrder = K;

    std::vector<bool> dependent(L, false);
    for (int p : positionOrder)
        if (p >= 0 && static_cast<std::size_t>(p) < L) dependent[p] = true;
    for (std::size_t p = 0; p < L; ++p)
        if (!dependent[p]) indepPositions.push_back(static_cast<int>(p));

    models.assign(K + 1, PModel());
    cal_prob(sites);
    models[0].positionOrder = positionOrder;
    models[0].letterTables = letterTables;
    loadedOrder = K;

    linearLL.assign(K + 1, 0.0);
    circleLL.assign(K + 1, 0.0);
    std::vector<double> v;
    for (const std::string& x : sites)
        if (score_mcmLinear(0, v, x, 0) > 0) linearLL[0] += v[0];
    circleLL[0] = linearLL[0];

    std::vector<double> bestL(K + 1, 0.0), bestC(K + 1, 0.0), FL, FC;
    for (int k = 1; k <= K; ++k) {
        if (k > 1) {
            dependence.optimized_k_order(positionOrder, k);
            cal_prob(sites);
        }
        evaluate(sites, FL, FC);
        if (k == 1) {
            for (int m = 1; m <= K; ++m) {
                models[m].positionOrder = positionOrder;
                models[m].letterTables = letterTables;
                models[m].stringTables = stringTables;
            }
            bestL = FL;
            bestC = FC;
        } else {
            offerWorking(FL, FC, bestL, bestC);
        }

        std::reverse(positionOrder.begin(), positionOrder.end());
        cal_prob(sites);
        evaluate(sites, FL, FC);
        const int won = offerWorking(FL, FC, bestL, bestC);
        // Keep the reversed orientation only where it won for at least half of the orders. The
        // tables go stale here; the rotations below recompute them before any scoring.
        if (2 * won < K) std::reverse(positionOrder.begin(), positionOrder.end());

        if (S > 1) {
            for (int r = 0; r < S - 1; ++r) {
                std::rotate(positionOrder.begin(), positionOrder.begin() + 1, positionOrder.end());
                cal_prob(sites);
                evaluate(sites, FL, FC);
                offerWorking(FL, FC, bestL, bestC);
            }
        }
    }

    for (int m = 1; m <= K; ++m) {
        linearLL[m] = bestL[m];
        circleLL[m] = bestC[m];
    }
    loadWorkingFrom(models[K]);
    recompile();

    calDfSet(sites);
    selectModel();
}

void motif_mcmc::requireSites(const std::vector<std::string>& sites) const
{
    for (std::size_t s = 0; s < sites.size(); ++s)
        if (sites[s].size() < static_cast<std::size_t>(std::max(motifLen, 0)))
            throw RunError("Error: training site " + std::to_string(s + 1) + " has " +
                           std::to_string(sites[s].size()) + " characters, fewer than the motif length " +
                           std::to_string(motifLen) + "\n");
}

void motif_mcmc::loadWorkingFrom(const PModel& m)
{
    positionOrder = m.positionOrder;
    letterTables = m.letterTables;
    stringTables = m.stringTables;
}

void motif_mcmc::evaluate(const std::vector<std::string>& sites, std::vector<double>& FL,
                          std::vector<double>& FC) const
{
    const int K = maxOrder;
    FL.assign(K + 1, 0.0);
    FC.assign(K + 1, 0.0);
    std::vector<double> vL(K + 1), vC(K + 1);
    const mcmc_dense* dense = dense_for(K);
    for (const std::string& x : sites) {
        if (x.size() < static_cast<std::size_t>(motifLen)) continue;
        if (dense) {
            dense->both(x.data(), K, vL.data(), vC.data());
        } else if (!referenceLinear(K, x.data(), vL.data()) ||
                   !referenceCircle(K, x.data(), vC.data())) {
            continue;
        }
        for (int m = 0; m <= K; ++m) FL[m] += vL[m];
        for (int m = 0; m <= K; ++m) FC[m] += vC[m];
    }
}

int motif_mcmc::offerWorking(const std::vector<double>& FL, const std::vector<double>& FC,
                             std::vector<double>& bestL, std::vector<double>& bestC)
{
    int won = 0;
    for (int m = 1; m <= maxOrder; ++m) {
        if (FL[m] > bestL[m]) {
            bestL[m] = FL[m];
            bestC[m] = FC[m];
            models[m].positionOrder = positionOrder;
            models[m].letterTables = letterTables;
            models[m].stringTables = stringTables;
            ++won;
        }
    }
    return won;
}

// ---------------------------------------------------------------------------------------------
// Probability tables

void motif_mcmc::setPseudocounts(std::vector<double>& pseudo, double& denom)
{
    if (alphabetSize <= 0)
        throw RunError("Error: the training sites hold no character other than '-', so there is no "
                       "alphabet to estimate probabilities over\n");
    const int K = maxOrder;
    const double M = numSites * prior;
    denom = numSites + M;
    pseudo.assign(K + 1, 0.0);
    unseenLogProb.assign(K + 1, 0.0);
    // A^(j+1) as a double: exact wherever a 32-bit power would be, and still meaningful where
    // that power would wrap around.
    double power = 1.0;
    for (int j = 0; j <= K; ++j) {
        power *= alphabetSize;
        pseudo[j] = M / power;
        unseenLogProb[j] = prior >= 1e-08 ? std::log(pseudo[j] / denom) : -100.0;
    }
}

void motif_mcmc::cal_prob_maps(std::vector<std::string>& sites)
{
    if (numSites <= 0 || motifLen <= 0) return;
    requireSites(sites);
    const int K = maxOrder;
    const std::size_t S = positionOrder.size();
    const std::size_t U = indepPositions.size();

    indepTables.assign(U, {});
    letterTables.assign(S, {});
    stringTables.assign(S, {});
    std::set<char> alphabet;
    alphabetSize = 0;
    auto noteLetter = [&](char c) {
        if (c != '-' && alphabet.insert(c).second) ++alphabetSize;
    };

    for (const std::string& x : sites) {
        for (std::size_t u = 0; u < U; ++u) {
            const char c = x[indepPositions[u]];
            noteLetter(c);
            countKey(indepTables[u], c);
        }
        for (std::size_t i = 0; i < S; ++i) {
            const char c = x[positionOrder[i]];
            noteLetter(c);
            countKey(letterTables[i], c);
            std::string s(1, c);
            for (int m = 1; m <= K; ++m) {
                s.push_back(x[positionOrder[(i + m) % S]]);
                countKey(stringTables[i], s);
            }
        }
    }

    std::vector<double> t;
    double D = 0.0;
    setPseudocounts(t, D);
    for (auto& table : indepTables)
        for (auto& kv : table) kv.second = logProb(kv.second, t[0], D);
    for (auto& table : letterTables)
        for (auto& kv : table) kv.second = logProb(kv.second, t[0], D);
    for (auto& table : stringTables)
        for (auto& kv : table) kv.second = logProb(kv.second, t[kv.first.size() - 1], D);
    compileWorking();
}

void motif_mcmc::cal_prob(std::vector<std::string>& sites)
{
    if (numSites <= 0 || motifLen <= 0) return;
    requireSites(sites);
    const int K = maxOrder;
    const std::size_t S = positionOrder.size();
    const std::size_t U = indepPositions.size();

    // Letter codes for the bytes at the positions that are counted, in increasing byte order.
    std::array<bool, 256> seen{};
    for (const std::string& x : sites) {
        for (int p : indepPositions) seen[static_cast<unsigned char>(x[p])] = true;
        for (int p : positionOrder) seen[static_cast<unsigned char>(x[p])] = true;
    }
    std::array<std::uint32_t, 256> code{};
    std::vector<char> byteOf;
    for (int b = 0; b < 256; ++b)
        if (seen[b]) {
            code[b] = static_cast<std::uint32_t>(byteOf.size());
            byteOf.push_back(static_cast<char>(b));
        }
    const std::size_t R = byteOf.size();

    // Counters for the longest window strings: R^(K+1) per ordered index.
    bool flat = R > 0;
    std::size_t P = 1;
    for (int l = 0; flat && l <= K; ++l) {
        if (P > kMaxCounters / R) flat = false;
        else P *= R;
    }
    if (flat && S > 0 && P > kMaxCounters / S) flat = false;
    if (flat && U * R > kMaxCounters) flat = false;
    if (!flat) {
        cal_prob_maps(sites);
        return;
    }

    std::vector<std::uint32_t> indepCount(U * R, 0);
    std::vector<std::uint32_t> fullCount(S * P, 0);
    std::vector<std::uint32_t> ring(S + K);
    for (const std::string& x : sites) {
        for (std::size_t u = 0; u < U; ++u)
            ++indepCount[u * R + code[static_cast<unsigned char>(x[indepPositions[u]])]];
        if (S == 0) continue;
        for (std::size_t j = 0; j < S; ++j)
            ring[j] = code[static_cast<unsigned char>(x[positionOrder[j]])];
        for (std::size_t j = S; j < S + K; ++j) ring[j] = ring[j % S];
        std::uint32_t* row = fullCount.data();
        for (std::size_t i = 0; i < S; ++i, row += P) {
            std::size_t f = 0;
            for (int t = 0; t <= K; ++t) f = f * R + ring[i + t];
            ++row[f];
        }
    }

    alphabetSize = static_cast<int>(R) - (seen[static_cast<unsigned char>('-')] ? 1 : 0);
    std::vector<double> t;
    double D = 0.0;
    setPseudocounts(t, D);

    indepTables.assign(U, {});
    for (std::size_t u = 0; u < U; ++u)
        for (std::size_t c = 0; c < R; ++c)
            if (const std::uint32_t n = indepCount[u * R + c])
                indepTables[u].emplace_hint(indepTables[u].end(), byteOf[c], logProb(n, t[0], D));

    // Every window string of length l at index i is the prefix of exactly one counted string of
    // length K+1 there, so the shorter counts are sums over the trailing letters.
    letterTables.assign(S, {});
    stringTables.assign(S, {});
    std::vector<std::vector<std::uint32_t>> level(K + 1);
    std::string key;
    for (std::size_t i = 0; i < S; ++i) {
        level[K].assign(fullCount.begin() + i * P, fullCount.begin() + (i + 1) * P);
        for (int l = K; l >= 1; --l) {
            const std::vector<std::uint32_t>& longer = level[l];
            std::vector<std::uint32_t>& shorter = level[l - 1];
            shorter.assign(longer.size() / R, 0);
            for (std::size_t p = 0; p < shorter.size(); ++p) {
                std::uint32_t sum = 0;
                for (std::size_t c = 0; c < R; ++c) sum += longer[p * R + c];
                shorter[p] = sum;
            }
        }
        for (std::size_t c = 0; c < R; ++c)
            if (const std::uint32_t n = level[0][c])
                letterTables[i].emplace_hint(letterTables[i].end(), byteOf[c], logProb(n, t[0], D));
        for (int l = 1; l <= K; ++l) {
            const std::vector<std::uint32_t>& counts = level[l];
            key.assign(l + 1, '\0');
            for (std::size_t p = 0; p < counts.size(); ++p) {
                if (counts[p] == 0) continue;
                std::size_t rest = p;
                for (int q = l; q >= 0; --q) {
                    key[q] = byteOf[rest % R];
                    rest /= R;
                }
                stringTables[i].emplace_hint(stringTables[i].end(), key, logProb(counts[p], t[l], D));
            }
        }
    }
    compileWorking();
}

void motif_mcmc::calDfSet(std::vector<std::string>& sites)
{
    requireSites(sites);
    const std::size_t L = static_cast<std::size_t>(std::max(motifLen, 0));
    std::vector<std::array<bool, 256>> seen(L);
    for (const std::string& x : sites)
        for (std::size_t p = 0; p < L; ++p)
            if (x[p] != '-') seen[p][static_cast<unsigned char>(x[p])] = true;
    dfSet.assign(L, 0);
    for (std::size_t p = 0; p < L; ++p)
        dfSet[p] = static_cast<int>(std::count(seen[p].begin(), seen[p].end(), true));
}

// ---------------------------------------------------------------------------------------------
// Flat scoring form

void motif_mcmc::compileWorking()
{
    if (compiled_.empty()) compiled_.resize(1);
    compiled_[0].compile(motifLen, indepPositions, indepTables, positionOrder, letterTables,
                         stringTables, unseenLogProb, maxOrder + 1);
}

void motif_mcmc::recompile()
{
    compiled_.assign(std::max<std::size_t>(1, models.size()), mcmc_dense());
    compileWorking();
    for (std::size_t m = 1; m < models.size(); ++m) {
        if (static_cast<int>(m) == loadedOrder) continue;
        compiled_[m].compile(motifLen, indepPositions, indepTables, models[m].positionOrder,
                             models[m].letterTables, models[m].stringTables, unseenLogProb,
                             static_cast<int>(m) + 1);
    }
}

const mcmc_dense* motif_mcmc::dense_for(int order) const
{
    if (order < 0 || order > maxOrder) return nullptr;
    const std::size_t idx = (order >= 1 && order != loadedOrder) ? order : 0;
    if (idx >= compiled_.size()) return nullptr;
    const mcmc_dense& d = compiled_[idx];
    if (!d.ready() || order >= d.maxLen() || d.width() != motifLen) return nullptr;
    return &d;
}

// ---------------------------------------------------------------------------------------------
// Map-based scoring

bool motif_mcmc::tablesFor(int order, TableRefs& refs) const
{
    if (order >= 1 && order != loadedOrder) {
        if (static_cast<std::size_t>(order) >= models.size()) return false;
        const PModel& m = models[order];
        refs = {&m.positionOrder, &m.letterTables, &m.stringTables};
    } else {
        refs = {&positionOrder, &letterTables, &stringTables};
    }
    for (int p : *refs.order)
        if (p < 0 || p >= motifLen) return false;
    for (int p : indepPositions)
        if (p < 0 || p >= motifLen) return false;
    return true;
}

double motif_mcmc::unseenAt(std::size_t len) const
{
    return len >= 1 && len <= unseenLogProb.size() ? unseenLogProb[len - 1] : -100.0;
}

double motif_mcmc::indepPartMaps(const char* x) const
{
    double I = 0.0;
    for (std::size_t u = 0; u < indepPositions.size(); ++u)
        I += findLetter(indepTables, u, x[indepPositions[u]], unseenAt(1));
    return I;
}

bool motif_mcmc::referenceLinear(int order, const char* x, double* out) const
{
    TableRefs t;
    if (order < 0 || !tablesFor(order, t)) return false;
    const std::vector<int>& po = *t.order;
    const int S = static_cast<int>(po.size());
    const double I = indepPartMaps(x);
    for (int m = 0; m <= order; ++m) out[m] = 0.0;
    std::string s;
    for (int i = 0; i < S; ++i) {
        const char c = x[po[i]];
        double v = findLetter(*t.letters, i, c, unseenAt(1));
        out[0] += v;
        double prev = v;
        s.assign(1, c);
        for (int m = 1; m <= order && i + m <= S - 1; ++m) {
            s.push_back(x[po[i + m]]);
            v = findString(*t.strings, i, s, unseenAt(m + 1));
            out[m] += v;
            if (i > 0) out[m] -= prev;
            prev = v;
        }
    }
    for (int m = 0; m <= order; ++m) out[m] = I + out[m];
    return true;
}

bool motif_mcmc::referenceCircle(int order, const char* x, double* out) const
{
    TableRefs t;
    if (order < 0 || !tablesFor(order, t)) return false;
    const std::vector<int>& po = *t.order;
    const std::size_t S = po.size();
    const double I = indepPartMaps(x);
    // `out` holds the running sums first; the differences are taken from the top down so that
    // out[m-1] still holds its sum when order m needs it.
    for (int m = 0; m <= order; ++m) out[m] = 0.0;
    std::string s;
    for (std::size_t i = 0; i < S; ++i) {
        const char c = x[po[i]];
        out[0] += findLetter(*t.letters, i, c, unseenAt(1));
        s.assign(1, c);
        for (int m = 1; m <= order; ++m) {
            s.push_back(x[po[(i + m) % S]]);
            out[m] += findString(*t.strings, i, s, unseenAt(m + 1));
        }
    }
    for (int m = order; m >= 1; --m) out[m] = I + out[m] - out[m - 1];
    out[0] = I + out[0];
    return true;
}

// ---------------------------------------------------------------------------------------------
// Public scoring

bool motif_mcmc::windowFits(const std::string& seq, int start) const
{
    return start >= 0 &&
           static_cast<std::size_t>(start) + static_cast<std::size_t>(std::max(motifLen, 0)) <= seq.size();
}

// Linear and Circle share everything but the chain and the word of the order message.
int motif_mcmc::scoreChain(bool linear, int order, std::vector<double>& scores, const std::string& seq,
                           int start) const
{
    scores.clear();
    if (order > maxOrder) {
        std::cerr << (linear ? "Error" : "Warning") << ": Required order of chain " << order
                  << " is larger than the maximum order: " << maxOrder << std::endl;
        order = maxOrder;
    }
    if (order < 0 || !windowFits(seq, start)) return 0;
    scores.resize(order + 1);
    const char* x = seq.data() + start;
    if (const mcmc_dense* d = dense_for(order)) {
        if (linear) d->linear(x, order, scores.data());
        else d->circle(x, order, scores.data());
        return order + 1;
    }
    if (linear ? referenceLinear(order, x, scores.data()) : referenceCircle(order, x, scores.data()))
        return order + 1;
    scores.clear();
    return 0;
}

int motif_mcmc::score_mcmLinear(int order, std::vector<double>& scores, const std::string& seq,
                                int start) const
{
    return scoreChain(true, order, scores, seq, start);
}

int motif_mcmc::score_mcmCircle(int order, std::vector<double>& scores, const std::string& seq,
                                int start) const
{
    return scoreChain(false, order, scores, seq, start);
}

int motif_mcmc::score_mcm(int order, std::vector<double>& scores, const std::string& seq,
                          int start) const
{
    scores.clear();
    if (order > maxOrder) {
        std::cerr << "Error: Required order of chain:" << order
                  << " larger than  maximum Markov Chain defined: " << maxOrder << std::endl;
        return 0;
    }
    if (order < 0 || !windowFits(seq, start)) return 0;
    TableRefs t;
    if (!tablesFor(order, t)) return 0;
    const char* x = seq.data() + start;

    int n = order + 1;
    double I = 0.0;
    for (std::size_t u = 0; u < indepPositions.size(); ++u) {
        if (u >= indepTables.size()) return 0;
        auto it = indepTables[u].find(x[indepPositions[u]]);
        if (it == indepTables[u].end()) return 0;
        I += it->second;
    }
    // The caller's list doubles as the accumulator, so the call allocates nothing of its own.
    scores.assign(n, 0.0);
    const std::vector<int>& po = *t.order;
    const std::size_t S = po.size();
    std::string s;
    for (std::size_t i = 0; i < S; ++i) {
        const char c = x[po[i]];
        if (i >= t.letters->size()) { scores.clear(); return 0; }
        auto lt = (*t.letters)[i].find(c);
        if (lt == (*t.letters)[i].end()) { scores.clear(); return 0; }
        scores[0] += lt->second;
        s.assign(1, c);
        for (int m = 1; m < n; ++m) {
            s.push_back(x[po[(i + m) % S]]);
            if (i >= t.strings->size()) { n = m; break; }
            auto st = (*t.strings)[i].find(s);
            if (st == (*t.strings)[i].end()) { n = m; break; }
            scores[m] += st->second;
        }
    }
    for (int m = n - 1; m >= 1; --m) scores[m] = I + scores[m] - scores[m - 1];
    scores[0] = I + scores[0];
    scores.resize(n);
    return n;
}

int motif_mcmc::score_BestModel(char criterion, std::vector<double>& scores, const std::string& seq,
                                int start) const
{
    if (criterion == 'B')
        return bicIsLinear ? score_mcmLinear(bicOrder, scores, seq, start)
                           : score_mcmCircle(bicOrder, scores, seq, start);
    return aicIsLinear ? score_mcmLinear(aicOrder, scores, seq, start)
                       : score_mcmCircle(aicOrder, scores, seq, start);
}

// ---------------------------------------------------------------------------------------------
// Model selection

void motif_mcmc::selectModel()
{
    const std::size_t n = linearLL.size();
    bicLinear.resize(n);
    bicCircle.resize(n);
    aicLinear.resize(n);
    aicCircle.resize(n);
    if (n == 0) return;

    // Parameter counts are 32-bit; the products run in unsigned arithmetic so that a count too
    // large for 32 bits wraps instead of being undefined.
    auto d = [&](int q) -> std::uint32_t {
        return q >= 0 && static_cast<std::size_t>(q) < dfSet.size()
                   ? static_cast<std::uint32_t>(dfSet[q]) : 0u;
    };
    const std::vector<int>& p = positionOrder;
    const std::size_t S = p.size();
    std::uint32_t base = 0;
    for (int q : indepPositions) base += d(q) - 1u;

    const double lnN = std::log(static_cast<double>(numSites));
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t dfl = base, dfc = base;
        for (std::size_t i = 0; i < S; ++i) {
            std::uint32_t prod = d(p[i]);
            for (std::size_t j = i > k ? i - k : 0; j < i; ++j) prod *= d(p[j]);
            dfl += prod - 1u;
        }
        for (std::size_t i = 0; i < S; ++i) {
            std::uint32_t prod = d(p[i]);
            for (std::size_t t = 1; t <= k; ++t)
                prod *= d(p[ringIndex(static_cast<long long>(i) - static_cast<long long>(t), S)]);
            dfc += prod - 1u;
        }
        const int dfL = static_cast<int>(dfl);
        const int dfC = static_cast<int>(dfc);
        const double llL = linearLL[k];
        const double llC = k < circleLL.size() ? circleLL[k] : 0.0;
        bicLinear[k] = dfL * lnN - 2 * llL;
        bicCircle[k] = dfC * lnN - 2 * llC;
        aicLinear[k] = -2 * llL + 2.0 * dfL;
        aicCircle[k] = -2 * llC + 2.0 * dfC;
    }

    chooseByCriterion(bicLinear, bicCircle, bicOrder, bicIsLinear);
    chooseByCriterion(aicLinear, aicCircle, aicOrder, aicIsLinear);
}

int motif_mcmc::set2Best()
{
    const int K = maxOrder;
    if (K <= 0) return 0;
    // The cross matrices are the caller's to fill; without K rows of K+1 values there is nothing
    // to compare, and nothing is changed.
    if (crossLinearLL.size() < static_cast<std::size_t>(K) ||
        crossCircleLL.size() < static_cast<std::size_t>(K) ||
        models.size() < static_cast<std::size_t>(K) + 1 ||
        linearLL.size() < static_cast<std::size_t>(K) + 1 ||
        circleLL.size() < static_cast<std::size_t>(K) + 1)
        return 0;
    for (int r = 0; r < K; ++r)
        if (crossLinearLL[r].size() < static_cast<std::size_t>(K) + 1 ||
            crossCircleLL[r].size() < static_cast<std::size_t>(K) + 1)
            return 0;

    // The working set must stay equal to models[loadedOrder], which scoring at loadedOrder reads.
    // It is therefore refreshed when models[loadedOrder] itself was replaced, and also when an
    // order adopted the position order of models[loadedOrder] (a copy of equal tables, kept so
    // that the result reports that case too).
    bool refresh = false;
    for (int m = 1; m <= K; ++m) {
        double bestL = crossLinearLL[m - 1][m];
        double bestC = crossCircleLL[m - 1][m];
        int best = m - 1;
        for (int r = 0; r < K; ++r) {
            if (r == m - 1) continue;
            if (crossLinearLL[r][m] > bestL + 0.1 && crossCircleLL[r][m] > bestC + 0.1) {
                bestL = crossLinearLL[r][m];
                bestC = crossCircleLL[r][m];
                best = r;
            }
        }
        if (best != m - 1) {
            linearLL[m] = crossLinearLL[best][m];
            circleLL[m] = crossCircleLL[best][m];
            models[m] = models[best + 1];
            if (m == loadedOrder || best + 1 == loadedOrder) refresh = true;
        }
    }
    if (refresh && loadedOrder >= 0 && static_cast<std::size_t>(loadedOrder) < models.size())
        loadWorkingFrom(models[loadedOrder]);
    recompile();
    return refresh ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Report

namespace {

double pvalueAt(const contingency& dep, int a, int b)
{
    if (a < 0 || b < 0 || static_cast<std::size_t>(a) >= dep.pvalMatrix.size()) return 1.0;
    const std::vector<double>& row = dep.pvalMatrix[a];
    return static_cast<std::size_t>(b) < row.size() ? row[b] : 1.0;
}

void writeSeparator(std::ostream& out)
{
    out << '\n' << std::string(84, '-') << std::endl;
}

void writeValues(std::ostream& out, const char* label, const std::vector<double>& values)
{
    out << label;
    for (double v : values) out << v << "\t";
    out << std::endl;
}

}  // namespace

int motif_mcmc::paraNum(std::vector<int>& order, std::string& out, int k, bool /*linear*/)
{
    out.clear();
    int listed = 0;
    const std::size_t S = order.size();
    for (std::size_t i = 0; i < S; ++i) {
        out += "\t";
        out += std::to_string(order[i]);
        std::string deps;
        for (int t = k; t >= 1; --t) {
            const int e = order[ringIndex(static_cast<long long>(i) - t, S)];
            if (e != order[i] && pvalueAt(dependence, order[i], e) < 0.05) {
                if (!deps.empty()) deps += ",";
                deps += std::to_string(e);
                ++listed;
            }
        }
        if (!deps.empty()) out += "(" + deps + ")";
    }
    return listed;
}

void motif_mcmc::print_Model(std::ostream& out)
{
    writeSeparator(out);
    out << "1) About Training data" << std::endl;
    out << "\tThe number of motifs in the training set: " << numSites << std::endl;
    out << "\tMotif length: " << motifLen << std::endl;
    out << "\tThe p-values of pairwise Chi-square tests of motif positions: " << std::endl;
    const std::size_t R = dependence.pvalMatrix.size();
    out << "\t";
    for (std::size_t u = 0; u < R; ++u) out << "\t" << u;
    out << std::endl;
    const std::streamsize precision = out.precision();
    out.setf(std::ios_base::scientific, std::ios_base::floatfield);
    out.precision(2);
    for (std::size_t u = 0; u < R; ++u) {
        out << "\t" << u;
        for (std::size_t v = 0; v < u; ++v)
            out << "\t" << pvalueAt(dependence, static_cast<int>(u), static_cast<int>(v));
        out << std::endl;
    }
    out.unsetf(std::ios_base::scientific);
    out.precision(precision);

    writeSeparator(out);
    out << "2) The optimized position order for Markov models of different orders" << std::endl;
    out << "\tThe arrangement of independent positions:\t";
    for (int p : indepPositions) out << p << "\t";
    out << std::endl;
    out << "\tThe arrangement of dependent positions:\n";
    for (int k = 1; k <= maxOrder && static_cast<std::size_t>(k) < models.size(); ++k) {
        out << "\t\t" << k << ordinalSuffix(k) << "\tArrangement:\t";
        for (int p : models[k].positionOrder) out << p << "\t";
        out << std::endl;
        std::string deps;
        paraNum(models[k].positionOrder, deps, k, true);
        out << "\t\t\tDependence:" << deps << std::endl;
    }

    writeSeparator(out);
    out << "3) Model Selection" << std::endl;
    out << "\tAIC selection" << std::endl;
    out << "\t\tMarkov order: " << aicOrder << std::endl;
    if (aicIsLinear) out << "\t\tMarkov structure: Linear" << std::endl;
    else out << "\t\tMarkov structure: Circle" << std::endl;
    out << "\n\tBIC selection" << std::endl;
    out << "\t\tMarkov order: " << bicOrder << std::endl;
    if (bicIsLinear) out << "\t\tMarkov structure: Linear" << std::endl;
    else out << "\t\tMarkov structure: Circle" << std::endl << std::endl;

    out << "\n\tLog likelihood of models" << std::endl;
    writeValues(out, "\t\tlinear:\t", linearLL);
    writeValues(out, "\t\tcircle:\t", circleLL);
    out << "\n\tAkaike information criterion (AIC)" << std::endl;
    writeValues(out, "\t\tlinear:\t", aicLinear);
    writeValues(out, "\t\tcircle:\t", aicCircle);
    out << "\n\tBayesian information criterion (BIC)" << std::endl;
    writeValues(out, "\t\tlinear:\t", bicLinear);
    writeValues(out, "\t\tcircle:\t", bicCircle);
    writeSeparator(out);
    out << std::endl;
}

// ---------------------------------------------------------------------------------------------
// Random position orders

void motif_mcmc::ScoreRandOrder(std::vector<std::string>& sites, int n, std::string fileName)
{
    std::ofstream out(fileName);
    if (!out) throw RunError("can't open file:" + fileName + "\n");
    const int K = maxOrder;
    std::vector<double> sumL, sumC;

    std::sort(positionOrder.begin(), positionOrder.end());
    cal_prob(sites);
    evaluate(sites, sumL, sumC);
    std::vector<double> bestL = sumL, bestC = sumC;
    std::vector<std::vector<int>> bestOrderL(K + 1, positionOrder), bestOrderC(K + 1, positionOrder);

    out << "L";
    for (int m = 1; m <= K; ++m) out << "\t" << sumL[m];
    out << std::endl;
    out << "C";
    for (int m = 1; m <= K; ++m) out << "\t" << sumC[m];
    out << std::endl;

    srandom(static_cast<unsigned>(time(nullptr)));
    const int S = static_cast<int>(positionOrder.size());
    for (int rep = 1; rep < n; ++rep) {
        if (S > 1)
            for (int swaps = 0; swaps < S - 1; ++swaps) {
                const int a = rand() % S;
                const int b = rand() % S;
                std::swap(positionOrder[a], positionOrder[b]);
            }
        cal_prob(sites);
        evaluate(sites, sumL, sumC);
        out << "L";
        for (int m = 1; m <= K; ++m) {
            out << "\t" << sumL[m];
            if (sumL[m] > bestL[m]) {
                bestL[m] = sumL[m];
                bestOrderL[m] = positionOrder;
            }
        }
        out << std::endl;
        out << "C";
        for (int m = 1; m <= K; ++m) {
            out << "\t" << sumC[m];
            if (sumC[m] > bestC[m]) {
                bestC[m] = sumC[m];
                bestOrderC[m] = positionOrder;
            }
        }
        out << std::endl;
    }

    out << "The best position range different order Markov models from " << n
        << " random permutation" << std::endl;
    for (int m = 1; m <= K; ++m) {
        out << m << ordinalSuffix(m) << " (Linear)\t" << bestL[m] << std::endl;
        for (int p : bestOrderL[m]) out << "\t" << p;
        out << std::endl;
        out << m << ordinalSuffix(m) << " (Circle)\t" << bestC[m] << std::endl;
        for (int p : bestOrderC[m]) out << "\t" << p;
        out << std::endl;
    }
    out << std::endl;

    if (loadedOrder >= 0 && static_cast<std::size_t>(loadedOrder) < models.size())
        loadWorkingFrom(models[loadedOrder]);
    recompile();
    out.close();
}
