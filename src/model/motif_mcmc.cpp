/*
 * Trains a Markov chain model of a motif from its sites, or an order-0 model from a count matrix,
 * then scores windows and picks orders by BIC and AIC. Training tries position orders in turn:
 * cal_prob turns site counts into the working tables of log probabilities, evaluate sums the
 * scores over the sites, and offerWorking saves the tables for the orders they improve. The
 * working tables stand for the model of loadedOrder, while other orders above 0 read their own
 * entry in models. Scoring goes through compiled chains, which must be rebuilt after the tables
 * change.
 */
#include "model/motif_mcmc.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>

#include "base/alphabet.h"
#include "base/run_error.h"
#include "model/backoff_prior.h"
#include "model/criterion_choice.h"

namespace {

// Bound on the flat 32-bit counters of cal_prob (positions x alphabet^(K+1), 16 MB); beyond it the
// counting happens key by key in the maps.
constexpr std::size_t kMaxCounters = std::size_t(1) << 22;

// With 10 sites, prior 1 and 4 letters, pseudo is 2.5 and denom 20, so a letter seen 5 times gets
// ln(7.5 / 20) = ln 0.375. Callers pass counts above zero, which keeps the logarithm finite even
// with a zero prior.
double logProb(double count, double pseudo, double denom)
{
    return std::log((count + pseudo) / denom);
}

// A single lookup either inserts the key with count 1 or finds the entry to raise, so a key that
// was not met has no entry at all.
template <typename Key>
void countKey(std::map<Key, double>& table, const Key& key)
{
    auto [it, inserted] = table.try_emplace(key, 1.0);
    if (!inserted) it->second += 1.0;
}

}  // namespace

// The % operator keeps the sign of its left operand, so s is added before the second %: for S = 5,
// index -1 gives -1, then 4. S must not be zero.
std::size_t motif_mcmc::ringIndex(long long i, std::size_t S)
{
    const long long s = static_cast<long long>(S);
    return static_cast<std::size_t>(((i % s) + s) % s);
}

// ---------------------------------------------------------------------------------------------
// Training

motif_mcmc::motif_mcmc(std::vector<std::string>& sites, int maxOrderArg, double priorArg,
                       std::ostream* notes, PriorKind kind)
{
    // Both values feed the pseudocounts and the scoring tables, so they have to be in place before
    // the first cal_prob.
    prior = priorArg;
    priorKind = kind;

    // Only the motif's own width is folded to lower case; anything after it is left alone.
    const std::size_t L = sites.empty() ? 0 : sites[0].size();
    // The caller's strings are changed in place. A site shorter than the first is folded as far as
    // it goes and refused by requireSites below.
    for (std::string& s : sites)
        for (std::size_t p = 0; p < L && p < s.size(); ++p)
            s[p] = alphabet::lowerCase(s[p]);

    numSites = static_cast<int>(sites.size());
    // A negative order counts by its size, so -3 means 3. The sign is turned in 64 bits because
    // the smallest int has no positive counterpart in 32 bits.
    long long requested = maxOrderArg;
    if (requested < 0) requested = -requested;
    int K = static_cast<int>(std::min<long long>(requested, INT_MAX));

    if (numSites < 1) {
        motifLen = 0;
        throw RunError("Error: No traning data found\n");
    }
    motifLen = static_cast<int>(L);
    // Compares against motifLen, so it has to follow the assignment above; the counting loops
    // index the sites without a check of their own.
    requireSites(sites);

    dependence.optimized_k_order(sites, positionOrder, 1);

    const int S = static_cast<int>(positionOrder.size());
    depCount = S;
    // An order of K conditions a position on K others, so S ordered positions allow at most S - 1:
    // with S = 4, a request for 6 becomes 3. Without ordered positions the order is 0.
    if (S <= K) {
        K = S > 0 ? S - 1 : 0;
        if (notes) *notes << "Warning: The maximum Markov order is reset to " << K << " to fit the data\n";
    }
    maxOrder = K;

    // The width is split in two: positions in positionOrder are dependent, the rest go to
    // indepPositions in ascending order and are modelled letter by letter.
    std::vector<bool> dependent(L, false);
    for (int p : positionOrder)
        if (p >= 0 && static_cast<std::size_t>(p) < L) dependent[p] = true;
    for (std::size_t p = 0; p < L; ++p)
        if (!dependent[p]) indepPositions.push_back(static_cast<int>(p));

    // One slot per order from 0 to K. Slot 0 is a record of the first order and letter tables;
    // scoring at order 0 reads the working set instead.
    models.assign(K + 1, PModel());
    cal_prob(sites);
    models[0].positionOrder = positionOrder;
    models[0].letterTables = letterTables;
    // Set before any scoring: it makes tableSetOf send order K to the working tables, so evaluate
    // measures the trial just counted and not a saved model.
    loadedOrder = K;

    // At order 0 no letter depends on another, so the position order does not matter and one sum
    // serves the linear and the circular chain. The search below starts at order 1.
    linearLL.assign(K + 1, 0.0);
    circleLL.assign(K + 1, 0.0);
    std::vector<double> v;
    for (const std::string& x : sites)
        if (score_mcmLinear(0, v, x, 0) > 0) linearLL[0] += v[0];
    circleLL[0] = linearLL[0];

    std::vector<double> bestL(K + 1, 0.0), bestC(K + 1, 0.0), FL, FC;
    for (int k = 1; k <= K; ++k) {
        // For k = 1 the order found above and its tables are still loaded. A later k asks for a
        // new order, and the tables must be recounted because they are indexed by place in
        // positionOrder.
        if (k > 1) {
            dependence.optimized_k_order(positionOrder, k);
            cal_prob(sites);
        }
        evaluate(sites, FL, FC);
        // The first trial is stored for every order without a comparison, since log-likelihoods
        // below zero could not beat the initial zeros in bestL.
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

        // Reversal changes which positions follow one another, so the strings have to be counted
        // again before this direction is scored.
        std::reverse(positionOrder.begin(), positionOrder.end());
        cal_prob(sites);
        evaluate(sites, FL, FC);
        const int won = offerWorking(FL, FC, bestL, bestC);
        // Keep the reversed orientation only where it won for at least half of the orders. The
        // tables go stale here; the rotations below recompute them before any scoring.
        if (2 * won < K) std::reverse(positionOrder.begin(), positionOrder.end());

        // A linear chain has a first position, so every starting point is tried. The current one
        // is already scored, which leaves S - 1 rotations: for S = 4, [0,1,2,3] is followed by
        // [1,2,3,0], [2,3,0,1] and [3,0,1,2].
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
    // The working set still holds the last trial. It must become the winner of order K again,
    // because loadedOrder says so and recompile builds chain 0 from it.
    loadWorkingFrom(models[K]);
    recompile();

    // selectModel takes its parameter counts from dfSet, so the letters per position have to be
    // counted first.
    calDfSet(sites);
    selectModel();
}

// Trains from column counts, which may be fractional, without any sites. All columns are
// independent, so the model has order 0 and needs no search.
motif_mcmc::motif_mcmc(const std::vector<ColumnCounts>& columns, double priorArg, PriorKind kind)
{
    prior = priorArg;
    priorKind = kind;
    if (columns.empty()) throw RunError("Error: a count matrix without columns has nothing to train\n");
    const std::size_t L = columns.size();
    std::vector<double> sums(L, 0.0);
    std::array<bool, 4> seen{};
    double most = 0.0;
    for (std::size_t u = 0; u < L; ++u) {
        for (std::size_t l = 0; l < 4; ++l) {
            sums[u] += columns[u][l];
            seen[l] = seen[l] || columns[u][l] > 0.0;
        }
        // Written as a negated comparison so that a NaN sum is refused along with zero and
        // negative ones. The message numbers columns from 1.
        if (!(sums[u] > 0.0) || !std::isfinite(sums[u]))
            throw RunError("Error: column " + std::to_string(u + 1) +
                           " of a count matrix does not sum to a positive number\n");
        most = std::max(most, sums[u]);
    }
    motifLen = static_cast<int>(L);
    // The largest column sum stands in for the number of sites. It is held within 1 and INT_MAX: a
    // sum of 0.4 rounds to 0 and becomes 1, which keeps the logarithm in selectModel finite.
    numSites = most >= INT_MAX ? INT_MAX : std::max(1, static_cast<int>(std::lround(most)));
    // Counts letters with a positive count in at least one column. setPseudocounts divides by this
    // size and throws when it is zero, so it is set before the loop below.
    alphabetSize = static_cast<int>(std::count(seen.begin(), seen.end(), true));
    maxOrder = 0;
    loadedOrder = 0;
    depCount = 0;
    models.assign(1, PModel());

    // Every position is independent: a letter seen n times in a column of sum N scores
    // ln((n + t0) / D), as cal_prob gives for N sites, and an unseen one the model's value of
    // unseen letters, whatever the column (with N sites of every column alike that is the same).
    std::vector<double> t;
    double D = 0.0;
    dfSet.assign(L, 0);
    indepTables.assign(L, {});
    double loglik = 0.0;
    for (std::size_t u = 0; u < L; ++u) {
        indepPositions.push_back(static_cast<int>(u));
        // Column sums may differ, so each column gets its own pseudocount and denominator. A count
        // of 3 in a column of sum 4, with prior 1 and 4 letters, gives ln((3 + 1) / 8) = ln 0.5.
        setPseudocounts(sums[u], t, D);
        for (std::size_t l = 0; l < 4; ++l) {
            const double n = columns[u][l];
            if (!(n > 0.0)) continue;
            const double value = logProb(n, t[0], D);
            indepTables[u].emplace(kColumnLetters[l], value);
            ++dfSet[u];
            // All n occurrences of a letter contribute the same log probability, so n * value is
            // their share of the training log-likelihood.
            loglik += n * value;
        }
    }
    // This last call settles unseenLogProb, which every call overwrites. The value is ln(prior /
    // (A * (1 + prior))) for A letters whatever the sum, apart from rounding; prior 1 and 4
    // letters give ln 0.125.
    setPseudocounts(most, t, D);
    linearLL.assign(1, loglik);
    circleLL.assign(1, loglik);
    recompile();
    selectModel();
}

// Sites longer than motifLen pass, as the extra characters are not read. Numbers in the message
// start at 1.
void motif_mcmc::requireSites(const std::vector<std::string>& sites) const
{
    for (std::size_t s = 0; s < sites.size(); ++s)
        if (sites[s].size() < static_cast<std::size_t>(std::max(motifLen, 0)))
            throw RunError("Error: training site " + std::to_string(s + 1) + " has " +
                           std::to_string(sites[s].size()) + " characters, fewer than the motif length " +
                           std::to_string(motifLen) + "\n");
}

// Copies just what differs between orders; the tables of independent positions are shared. The
// compiled chain still describes the old tables until the caller runs recompile.
void motif_mcmc::loadWorkingFrom(const PModel& m)
{
    positionOrder = m.positionOrder;
    letterTables = m.letterTables;
    stringTables = m.stringTables;
}

// Sums the log scores of the sites for all orders 0 to maxOrder in one pass. If the working tables
// cannot be used, both lists stay zero.
void motif_mcmc::evaluate(const std::vector<std::string>& sites, std::vector<double>& FL,
                          std::vector<double>& FC) const
{
    const int K = maxOrder;
    FL.assign(K + 1, 0.0);
    FC.assign(K + 1, 0.0);
    std::vector<double> vL(K + 1), vC(K + 1);
    const ChainScorer scorer = scorerFor(K);
    if (!scorer.usable()) return;
    for (const std::string& x : sites) {
        if (x.size() < static_cast<std::size_t>(motifLen)) continue;
        scorer.both(x.data(), K, vL.data(), vC.data());
        for (int m = 0; m <= K; ++m) FL[m] += vL[m];
        for (int m = 0; m <= K; ++m) FC[m] += vC[m];
    }
}

// An order adopts the working tables only when its linear sum strictly rises, so a tie keeps the
// earlier trial. The circular sum is carried along even if it drops. FL and FC must come from the
// tables now loaded, or models would store tables that do not match their likelihood.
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

void motif_mcmc::setPseudocounts(double sites, std::vector<double>& pseudo, double& denom)
{
    // A size of zero would make the powers below zero and the pseudocounts infinite or NaN, so
    // training stops here.
    if (alphabetSize <= 0)
        throw RunError("Error: the training sites hold no character other than '-', so there is no "
                       "alphabet to estimate probabilities over\n");
    const int K = maxOrder;
    const double M = sites * prior;
    denom = sites + M;
    pseudo.assign(K + 1, 0.0);
    unseenLogProb.assign(K + 1, 0.0);
    // A^(j+1) as a double: exact wherever a 32-bit power would be, and still meaningful where
    // that power would wrap around.
    double power = 1.0;
    // Strings of length j + 1 share the pseudocount mass M evenly among A^(j+1) possibilities. For
    // 10 sites, prior 1 and A = 4, M is 10 and denom 20, giving pseudo 2.5 and 0.625 and unseen
    // values ln 0.125 and ln 0.03125.
    for (int j = 0; j <= K; ++j) {
        power *= alphabetSize;
        pseudo[j] = M / power;
        // With a prior near zero the logarithm would run to minus infinity, so a fixed -100 is
        // used.
        unseenLogProb[j] = prior >= 1e-08 ? std::log(pseudo[j] / denom) : -100.0;
    }
}

// Expects raw counts in both table lists, and setPseudocounts to have run, since it passes on
// unseenLogProb[0].
void motif_mcmc::backoffTables(const std::vector<double>& pseudo, double denom)
{
    backoffLogProbs(letterTables, stringTables, pseudo[0], denom, unseenLogProb[0]);
}

// Does the counting of cal_prob with map lookups, at a cost that depends on the strings that occur
// and not on all possible ones. cal_prob turns to it when the flat counters would grow too large.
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
    // A '-' gets table entries like any other character but does not enlarge the alphabet that the
    // pseudocounts are spread over.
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
            // Grows the string one letter at a time and counts every length. The index wraps round
            // the ring: for S = 3 and i = 2, the letters come from places 2, 0 and 1 of
            // positionOrder.
            for (int m = 1; m <= K; ++m) {
                s.push_back(x[positionOrder[(i + m) % S]]);
                countKey(stringTables[i], s);
            }
        }
    }

    std::vector<double> t;
    double D = 0.0;
    // Needs the final alphabetSize, so it cannot run until all sites are counted.
    setPseudocounts(numSites, t, D);
    for (auto& table : indepTables)
        for (auto& kv : table) kv.second = logProb(kv.second, t[0], D);
    if (priorKind == PriorKind::Backoff) {
        backoffTables(t, D);
        compileWorking();
        return;
    }
    for (auto& table : letterTables)
        for (auto& kv : table) kv.second = logProb(kv.second, t[0], D);
    // A string of n letters takes pseudocount t[n - 1], so a pair uses t[1].
    for (auto& table : stringTables)
        for (auto& kv : table) kv.second = logProb(kv.second, t[kv.first.size() - 1], D);
    compileWorking();
}

// Rebuilds all probability tables for the current positionOrder and maxOrder, then compiles the
// working chain. Without sites or width it returns and leaves the tables as they were. Counts go
// into flat arrays indexed by letter codes, which avoids a map lookup per string.
void motif_mcmc::cal_prob(std::vector<std::string>& sites)
{
    if (numSites <= 0 || motifLen <= 0) return;
    requireSites(sites);
    const int K = maxOrder;
    const std::size_t S = positionOrder.size();
    const std::size_t U = indepPositions.size();

    // Letter codes for the bytes at the positions that are counted, in increasing byte order.
    std::array<bool, 256> seen{};
    // Bytes at positions in neither list are ignored, so they cannot enlarge the alphabet.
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
    // Dividing the limit avoids overflow in the product. With R = 4 and K = 11, P reaches 4^11 =
    // 4194304, and the next factor is refused because P exceeds 4194304 / 4; the maps are used
    // then.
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
    // The ring is laid out with its first K codes repeated at the end, so a string that wraps is
    // read straight on. For S = 4 and K = 2, entries 4 and 5 repeat entries 0 and 1.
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
            // Reads the K + 1 codes as a base-R number, first letter most significant: codes 2, 0,
            // 3 with R = 4 give 2 * 16 + 0 * 4 + 3 = 35.
            for (int t = 0; t <= K; ++t) f = f * R + ring[i + t];
            ++row[f];
        }
    }

    // The '-' has a code and is counted, but is left out of the alphabet size. Sites holding
    // nothing else give 0, which setPseudocounts refuses.
    alphabetSize = static_cast<int>(R) - (seen[static_cast<unsigned char>('-')] ? 1 : 0);
    std::vector<double> t;
    double D = 0.0;
    setPseudocounts(numSites, t, D);

    // Zero counts get no entry. Codes follow unsigned byte order while the map compares char,
    // which may be signed; the end position is a mere hint, so the entries land correctly either
    // way.
    indepTables.assign(U, {});
    for (std::size_t u = 0; u < U; ++u)
        for (std::size_t c = 0; c < R; ++c)
            if (const std::uint32_t n = indepCount[u * R + c])
                indepTables[u].emplace_hint(indepTables[u].end(), byteOf[c], logProb(n, t[0], D));

    // Every window string of length l at index i is the prefix of exactly one counted string of
    // length K+1 there, so the shorter counts are sums over the trailing letters.
    letterTables.assign(S, {});
    stringTables.assign(S, {});
    // The back-off prior needs the counts of the tail strings, so its tables take counts first.
    const bool backoff = priorKind == PriorKind::Backoff;
    // Under the back-off prior the tables are filled with plain counts here and converted in one
    // go by backoffTables; otherwise the log probability is stored at once.
    const auto value = [&](std::uint32_t n, int l) { return backoff ? double(n) : logProb(n, t[l], D); };
    std::vector<std::vector<std::uint32_t>> level(K + 1);
    std::string key;
    for (std::size_t i = 0; i < S; ++i) {
        level[K].assign(fullCount.begin() + i * P, fullCount.begin() + (i + 1) * P);
        // Each step drops the last letter by adding R neighbouring counters. With R = 4, the
        // string with codes 1, 2 has index 6, and its count is the sum of entries 24 to 27 one
        // level up.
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
                letterTables[i].emplace_hint(letterTables[i].end(), byteOf[c], value(n, 0));
        for (int l = 1; l <= K; ++l) {
            const std::vector<std::uint32_t>& counts = level[l];
            key.assign(l + 1, '\0');
            for (std::size_t p = 0; p < counts.size(); ++p) {
                if (counts[p] == 0) continue;
                // Reverses the base-R numbering, last letter first: with R = 4, index 35 yields
                // code 3, then 0, then 2.
                std::size_t rest = p;
                for (int q = l; q >= 0; --q) {
                    key[q] = byteOf[rest % R];
                    rest /= R;
                }
                stringTables[i].emplace_hint(stringTables[i].end(), key, value(counts[p], l));
            }
        }
    }
    // The independent positions already hold log probabilities; just the ordered tables are still
    // counts.
    if (backoff) backoffTables(t, D);
    compileWorking();
}

// Counts the distinct characters other than '-' at each position: a column with a, c, a and '-'
// gives 2. Sites shorter than the motif are refused first, as x[p] is not checked.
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
// Compiled scoring form

std::size_t motif_mcmc::tableSetOf(int order) const
{
    // With loadedOrder 3, order 2 maps to set 2, while orders 3 and 0 map to the working set 0.
    // Negative orders also land on 0, so callers test for them.
    return order >= 1 && order != loadedOrder ? static_cast<std::size_t>(order) : 0;
}

// The result holds pointers into this model, so it is valid only while models and the working
// tables stay in place. An index above 0 must lie within models.
ChainTables motif_mcmc::tableSet(std::size_t index) const
{
    ChainTables t;
    t.width = motifLen;
    t.indepPositions = &indepPositions;
    t.indepTables = &indepTables;
    t.unseenLogProb = &unseenLogProb;
    t.prior = priorKind;
    if (index == 0) {
        t.positionOrder = &positionOrder;
        t.letterTables = &letterTables;
        t.stringTables = &stringTables;
    } else {
        const PModel& m = models[index];
        t.positionOrder = &m.positionOrder;
        t.letterTables = &m.letterTables;
        t.stringTables = &m.stringTables;
    }
    return t;
}

// Compiles just chain 0, which is what training scores with; recompiling every saved order per
// trial would be wasted work. The longest string has maxOrder + 1 letters.
void motif_mcmc::compileWorking()
{
    if (chains_.empty()) chains_.resize(1);
    chains_[0].compile(tableSet(0), maxOrder + 1);
}

// The slot of loadedOrder is left empty on purpose, because scoring at that order uses chain 0.
void motif_mcmc::recompile()
{
    chains_.assign(std::max<std::size_t>(1, models.size()), CompiledChain());
    compileWorking();
    for (std::size_t m = 1; m < models.size(); ++m)
        if (static_cast<int>(m) != loadedOrder) chains_[m].compile(tableSet(m), static_cast<int>(m) + 1);
}

// Set 0 exists even when models is empty, hence the lower bound of 1. False means there are no
// tables for the order or its positions do not fit.
bool motif_mcmc::tablesFor(int order, ChainTables& tables) const
{
    const std::size_t index = tableSetOf(order);
    if (index >= std::max<std::size_t>(1, models.size())) return false;
    tables = tableSet(index);
    return tables.positionsFit();
}

// Returns null when the order has no compiled chain that is ready, long enough and of the current
// width. A chain of maxLen 4 serves orders 0 to 3.
const CompiledChain* motif_mcmc::chainFor(int order) const
{
    if (order < 0 || order > maxOrder) return nullptr;
    const std::size_t index = tableSetOf(order);
    if (index >= chains_.size()) return nullptr;
    const CompiledChain& c = chains_[index];
    if (!c.ready() || order >= c.maxLen() || c.width() != motifLen) return nullptr;
    return &c;
}

// Bundles the compiled chain with the maps, so that a caller can still score when the chain is
// null but the maps fit.
ChainScorer motif_mcmc::scorerFor(int order) const
{
    ChainScorer scorer;
    scorer.chain = chainFor(order);
    scorer.mapsFit = order >= 0 && tablesFor(order, scorer.tables);
    return scorer;
}

// Reads the maps even if a chain is compiled. Nothing checks the window here: x must point to
// motifLen readable characters, and out must have room for the scores up to order.
bool motif_mcmc::referenceLinear(int order, const char* x, double* out) const
{
    ChainTables t;
    if (order < 0 || !tablesFor(order, t)) return false;
    scoreLinearByMaps(t, x, order, out);
    return true;
}

bool motif_mcmc::referenceCircle(int order, const char* x, double* out) const
{
    ChainTables t;
    if (order < 0 || !tablesFor(order, t)) return false;
    scoreCircleByMaps(t, x, order, out);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Public scoring

bool motif_mcmc::windowFits(const std::string& seq, int start) const
{
    // The sum is formed in size_t, so a large start does not overflow an int. A start of 5 with a
    // motif of 8 needs at least 13 characters.
    return start >= 0 &&
           static_cast<std::size_t>(start) + static_cast<std::size_t>(std::max(motifLen, 0)) <= seq.size();
}

// Linear and Circle share everything but the chain and the word of the order message.
int motif_mcmc::scoreChain(bool linear, int order, std::vector<double>& scores, const std::string& seq,
                           int start) const
{
    // Clearing first means that a result of 0 comes with an empty list. An order above maxOrder is
    // lowered and still scored, unlike in score_mcm; the return value is the number of scores, one
    // for each order from 0.
    scores.clear();
    if (order > maxOrder) {
        if (notes)
            *notes << (linear ? "Error" : "Warning") << ": Required order of chain " << order
                   << " is larger than the maximum order: " << maxOrder << std::endl;
        order = maxOrder;
    }
    if (order < 0 || !windowFits(seq, start)) return 0;
    const ChainScorer scorer = scorerFor(order);
    if (!scorer.usable()) return 0;
    scores.resize(order + 1);
    const char* x = seq.data() + start;
    if (linear) scorer.linear(x, order, scores.data());
    else scorer.circle(x, order, scores.data());
    return order + 1;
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
        if (notes)
            *notes << "Error: Required order of chain:" << order
                   << " larger than  maximum Markov Chain defined: " << maxOrder << std::endl;
        // Here too high an order ends the call, whether or not notes is set.
        return 0;
    }
    if (order < 0 || !windowFits(seq, start)) return 0;
    const ChainScorer scorer = scorerFor(order);
    if (!scorer.usable()) return 0;
    // The caller's list doubles as the accumulator, so the call allocates nothing of its own.
    scores.resize(order + 1);
    // The strict scorer may yield fewer than order + 1 values, so the list is cut to the number it
    // reports.
    const int n = scorer.strict(seq.data() + start, order, scores.data());
    scores.resize(n);
    return n;
}

int motif_mcmc::score_BestModel(char criterion, std::vector<double>& scores, const std::string& seq,
                                int start) const
{
    // Any criterion other than 'B' selects the AIC choice. The list covers the orders from 0 up to
    // the chosen one, whose score comes last.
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
    // Parameter counts are 32-bit; the products run in unsigned arithmetic so that a count too
    // large for 32 bits wraps instead of being undefined.
    auto d = [&](int q) -> std::uint32_t {
        return q >= 0 && static_cast<std::size_t>(q) < dfSet.size()
                   ? static_cast<std::uint32_t>(dfSet[q]) : 0u;
    };
    const std::vector<int>& p = positionOrder;
    const std::size_t S = p.size();
    std::uint32_t base = 0;
    // A position with q possible letters has q - 1 free parameters, as the probabilities sum to
    // one: 4 letters add 3.
    for (int q : indepPositions) base += d(q) - 1u;

    const double lnN = std::log(static_cast<double>(numSites));
    selectByCriteria(*this, [&](std::size_t k) {
        std::uint32_t dfl = base, dfc = base;
        // Position i depends on up to k predecessors and adds the product of their letter counts
        // and its own, less 1. For three positions of 4 letters at k = 1 that is 3 + 15 + 15 = 33.
        // The test i > k keeps the unsigned difference from wrapping.
        for (std::size_t i = 0; i < S; ++i) {
            std::uint32_t prod = d(p[i]);
            for (std::size_t j = i > k ? i - k : 0; j < i; ++j) prod *= d(p[j]);
            dfl += prod - 1u;
        }
        // On the ring the first positions have k predecessors too, so the same example gives 3 *
        // 15 = 45. The index is made signed before subtracting, since i - t can be negative.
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
        // Both criteria weigh parameters against fit. With 33 parameters, 100 sites and
        // log-likelihood -200, BIC is 33 * 4.605 + 400, about 552, and AIC is 400 + 66 = 466.
        bicLinear[k] = dfL * lnN - 2 * llL;
        bicCircle[k] = dfC * lnN - 2 * llC;
        aicLinear[k] = -2 * llL + 2.0 * dfL;
        aicCircle[k] = -2 * llC + 2.0 * dfC;
    });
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
        // Row r of the cross matrices belongs to models[r + 1] and column m to the order scored,
        // so order m starts from its own model in row m - 1.
        double bestL = crossLinearLL[m - 1][m];
        double bestC = crossCircleLL[m - 1][m];
        int best = m - 1;
        for (int r = 0; r < K; ++r) {
            if (r == m - 1) continue;
            // A rival must gain more than 0.1 in both sums. Against -50.0 and -60.0, a pair of
            // -49.5 and -59.95 is turned down, as the circular gain is just 0.05. Once a rival
            // wins, the next one has to beat it by the same margin.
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
    // Runs even without a refresh, because a replaced entry in models leaves its own chain out of
    // date.
    recompile();
    // A result of 0 does not mean that nothing changed: orders not involving loadedOrder may have
    // been replaced.
    return refresh ? 1 : 0;
}
