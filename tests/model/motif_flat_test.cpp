// The compiled chains must reproduce the map-based tables and scores bit for bit, in dense rows
// and in prefix trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/window_score.h"
#include "model/motif_mcmc.h"

namespace {

// Trains motif models on generated sites and checks that every scoring route gives the same
// doubles as the map-based reference. Values are compared by bit pattern, so a difference in
// rounding, or 0.0 against -0.0, fails where == or a tolerance could pass. Two tests go on from
// training to scoring random windows, one of them after adding letters to the maps and recompiling
// so that tree rows are used too. The third recounts the tables by two methods and compares them
// entry by entry. Seeds are fixed, so a failing window comes up again on the next run.
std::uint64_t bits(double d)
{
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// Sites of width `width` over a c g t in which every odd position copies the position before
// it with probability 0.8; a few letters are 'n', gaps or upper case (lower-cased by training).
std::vector<std::string> plantedSites(int n, int width, unsigned seed)
{
    // The standard fixes the output of mt19937 but not that of the distributions, so plain
    // remainders keep the sites the same on every platform.
    std::mt19937 rng(seed);
    const char letters[] = "acgt";
    std::vector<std::string> sites;
    for (int s = 0; s < n; ++s) {
        std::string x(width, 'a');
        for (int p = 0; p < width; ++p) {
            if (p % 2 == 1 && rng() % 10 < 8) x[p] = x[p - 1];
            else x[p] = letters[rng() % 4];
            // Noise comes after the copy and is itself copied: a '-' put at position 2 reaches
            // position 3 with probability 0.8, which plants paired gaps as well as paired letters.
            const unsigned noise = rng() % 100;
            if (noise == 0) x[p] = 'n';
            else if (noise == 1) x[p] = '-';
            else if (noise == 2) x[p] = static_cast<char>(x[p] - 'a' + 'A');
        }
        sites.push_back(x);
    }
    return sites;
}

// The constructor prints, so its output is captured and dropped. It also changes the caller's
// sites in place, and later counting on the same vector relies on that lower-casing.
motif_mcmc train(std::vector<std::string>& sites, int maxOrder, double prior)
{
    testing::internal::CaptureStdout();
    motif_mcmc m(sites, maxOrder, prior);
    testing::internal::GetCapturedStdout();
    return m;
}

// Random text: mostly training letters, then 'n', '-', upper case and arbitrary bytes.
std::string randomText(std::mt19937& rng, std::size_t len)
{
    std::string s(len, 'a');
    const char letters[] = "acgt";
    for (char& c : s) {
        const unsigned r = rng() % 10;
        if (r < 5) c = letters[rng() % 4];
        else if (r == 5) c = 'n';
        else if (r == 6) c = '-';
        else if (r == 7) c = static_cast<char>("ACGTN"[rng() % 5]);
        else c = static_cast<char>(rng() % 256);
    }
    return s;
}

// The strict scoring of the model (compiled) against the strict scoring on its maps.
void expectStrictEqualsMaps(const motif_mcmc& m, const std::string& text, int start, int k)
{
    ChainTables t;
    ASSERT_TRUE(m.tablesFor(k, t));
    // ref needs its k + 1 entries beforehand because scoreStrictByMaps writes through a bare
    // pointer, while got must come back holding exactly n entries. The counts are compared first,
    // so that both sides agree on where scoring stops before any entry is read.
    std::vector<double> got, ref(k + 1);
    const int n = m.score_mcm(k, got, text, start);
    ASSERT_EQ(n, scoreStrictByMaps(t, text.data() + start, k, ref.data())) << "strict order " << k;
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) ASSERT_EQ(bits(got[j]), bits(ref[j])) << "strict order " << k;
}

void expectFlatEqualsMaps(const motif_mcmc& m, unsigned seed)
{
    const int K = m.maxOrder;
    // Fixes which layout is under test: if a chain switched to tree rows, the comparisons below
    // could still pass without touching dense rows.
    for (int k = 0; k <= K; ++k) {
        ASSERT_NE(m.chainFor(k), nullptr) << "order " << k;
        ASSERT_TRUE(m.chainFor(k)->dense()) << "order " << k;
    }
    std::mt19937 rng(seed);
    std::vector<double> fast;
    // Order k fills entries 0 to k, so K + 1 slots serve all orders. Entries above k are left over
    // from earlier rounds and must not be compared.
    std::vector<double> ref(K + 1), out(K + 1), scratch(K + 1), bothL(K + 1), bothC(K + 1);
    for (int w = 0; w < 3000; ++w) {
        const std::size_t start = rng() % 4;
        // The window begins 0 to 3 bytes into the text and has 0 to 2 bytes after it, so a scorer
        // that ignores start or depends on the end of the text gives itself away. The full
        // motifLen bytes are there in each case.
        const std::string text = randomText(rng, start + m.motifLen + rng() % 3);
        const char* x = text.data() + start;
        for (int k = 0; k <= K; ++k) {
            const WindowScore linear(m, nullptr, k, true), circle(m, nullptr, k, false);
            ASSERT_EQ(m.score_mcmLinear(k, fast, text, static_cast<int>(start)), k + 1);
            ASSERT_TRUE(m.referenceLinear(k, x, ref.data()));
            linear.score(x, out.data(), scratch.data());
            for (int j = 0; j <= k; ++j) {
                ASSERT_EQ(bits(fast[j]), bits(ref[j])) << "Linear order " << k << " entry " << j;
                ASSERT_EQ(bits(out[j]), bits(ref[j])) << "Linear order " << k << " entry " << j;
            }
            ASSERT_EQ(m.score_mcmCircle(k, fast, text, static_cast<int>(start)), k + 1);
            ASSERT_TRUE(m.referenceCircle(k, x, ref.data()));
            circle.score(x, out.data(), scratch.data());
            for (int j = 0; j <= k; ++j) {
                ASSERT_EQ(bits(fast[j]), bits(ref[j])) << "Circle order " << k << " entry " << j;
                ASSERT_EQ(bits(out[j]), bits(ref[j])) << "Circle order " << k << " entry " << j;
            }
            expectStrictEqualsMaps(m, text, static_cast<int>(start), k);
        }
        // The single pass over both structures that training uses.
        m.chainFor(K)->both(x, K, bothL.data(), bothC.data());
        // ref is shared by both structures, so the linear entries have to be checked before the
        // circle reference overwrites them.
        m.referenceLinear(K, x, ref.data());
        for (int j = 0; j <= K; ++j) ASSERT_EQ(bits(bothL[j]), bits(ref[j]));
        m.referenceCircle(K, x, ref.data());
        for (int j = 0; j <= K; ++j) ASSERT_EQ(bits(bothC[j]), bits(ref[j]));
    }
}

template <typename Key>
void expectSameTables(const std::vector<std::map<Key, double>>& a,
                      const std::vector<std::map<Key, double>>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Equal sizes are required before the walk, since only ia is tested against its end. Maps
        // iterate in key order, so equal tables line up pair by pair.
        ASSERT_EQ(a[i].size(), b[i].size()) << "table " << i;
        for (auto ia = a[i].begin(), ib = b[i].begin(); ia != a[i].end(); ++ia, ++ib) {
            ASSERT_EQ(ia->first, ib->first);
            ASSERT_EQ(bits(ia->second), bits(ib->second));
        }
    }
}

}  // namespace

TEST(MotifFlatTables, ScoresMatchTheMapsBitForBit)
{
    struct Case {
        int n, width, maxOrder;
        double prior;
        unsigned seed;
    } cases[] = {
        {400, 10, 5, 0.05, 5},  // beyond the fixed-order kernels
        {400, 8, 3, 0.05, 1},
        {400, 7, 2, 0.0, 2},   // unseen strings at -100
        {300, 6, 1, 0.5, 3},
        {200, 5, 0, 0.05, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::vector<std::string> sites = plantedSites(c.n, c.width, c.seed);
        motif_mcmc m = train(sites, c.maxOrder, c.prior);
        // expectFlatEqualsMaps loops up to m.maxOrder, so a model with a lower order than
        // requested would quietly test less.
        ASSERT_EQ(m.maxOrder, c.maxOrder);
        ASSERT_GE(m.depCount, 2);
        // Gaps at dependent positions are part of the tables.
        bool gap = false;
        for (const auto& t : m.letterTables) gap = gap || t.count('-') > 0;
        EXPECT_TRUE(gap);
        expectFlatEqualsMaps(m, 100 + c.seed);
        // The same after a copy.
        const motif_mcmc copy = m;
        // A different seed gives the copy windows of its own instead of repeating those already
        // scored.
        expectFlatEqualsMaps(copy, 200 + c.seed);
    }
}

TEST(MotifFlatTables, TreeRowsMatchTheMapsBitForBit)
{
    // Every byte from 128 up as a further letter of the first ordered index of every table set:
    // 133 codes and more are too many for dense rows at any order above 1.
    std::vector<std::string> sites = plantedSites(300, 8, 9);
    motif_mcmc m = train(sites, 3, 0.05);
    ASSERT_EQ(m.maxOrder, 3);
    for (int b = 128; b < 256; ++b) {
        // The three formulas give each byte its own value in ranges that do not overlap: -11 to
        // about -12.98 here, -13 to about -16.97 in the model sets and -19 to about -26.94 for the
        // strings. A lookup that takes the wrong byte or the wrong table therefore shows up as a
        // mismatch.
        m.letterTables[0][static_cast<char>(b)] = -9.0 - b / 64.0;
        for (auto& set : m.models)
            if (!set.letterTables.empty()) set.letterTables[0][static_cast<char>(b)] = -9.0 - b / 32.0;
        m.stringTables[1][std::string(1, 'a') + static_cast<char>(b)] = -11.0 - b / 16.0;
    }
    // Must follow the map edits and come before chainFor, as the chains are compiled from the
    // maps.
    m.recompile();
    EXPECT_TRUE(m.chainFor(1)->dense());
    for (int k : {0, 2, 3}) EXPECT_FALSE(m.chainFor(k)->dense()) << "order " << k;
    std::mt19937 rng(5);
    std::vector<double> ref(4), got(4), gotC(4);
    for (int w = 0; w < 2000; ++w) {
        // Two in ten characters are arbitrary bytes and half of those are 128 or above, so about
        // one in ten hits an added letter.
        const std::string text = randomText(rng, 8);
        for (int k = 0; k <= 3; ++k) {
            const CompiledChain& chain = *m.chainFor(k);
            // got is reused by the separate linear and circle calls below, but gotC has to survive
            // until ref holds the circle reference.
            chain.both(text.data(), k, got.data(), gotC.data());
            ASSERT_TRUE(m.referenceLinear(k, text.data(), ref.data()));
            for (int j = 0; j <= k; ++j) ASSERT_EQ(bits(got[j]), bits(ref[j])) << "Linear " << k;
            chain.linear(text.data(), k, got.data());
            for (int j = 0; j <= k; ++j) ASSERT_EQ(bits(got[j]), bits(ref[j])) << "Linear " << k;
            ASSERT_TRUE(m.referenceCircle(k, text.data(), ref.data()));
            for (int j = 0; j <= k; ++j) ASSERT_EQ(bits(gotC[j]), bits(ref[j])) << "Circle " << k;
            chain.circle(text.data(), k, got.data());
            for (int j = 0; j <= k; ++j) ASSERT_EQ(bits(got[j]), bits(ref[j])) << "Circle " << k;
            expectStrictEqualsMaps(m, text, 0, k);
        }
    }
}

TEST(MotifFlatTables, CountingMatchesKeyByKeyCounting)
{
    std::vector<std::string> sites = plantedSites(500, 8, 7);
    motif_mcmc flat = train(sites, 3, 0.05);
    motif_mcmc maps = flat;
    for (int rotation = 0; rotation < 3; ++rotation) {
        // Moves the first position to the end, turning an order 0 1 2 into 1 2 0, so each round
        // counts different strings from the same sites. It needs a positionOrder that is not
        // empty.
        std::rotate(flat.positionOrder.begin(), flat.positionOrder.begin() + 1, flat.positionOrder.end());
        // Both models must count in the same order, or their tables would differ for reasons
        // unrelated to the counting method.
        maps.positionOrder = flat.positionOrder;
        flat.cal_prob(sites);
        maps.cal_prob_maps(sites);
        EXPECT_EQ(flat.alphabetSize, maps.alphabetSize);
        ASSERT_EQ(flat.unseenLogProb.size(), maps.unseenLogProb.size());
        for (std::size_t j = 0; j < flat.unseenLogProb.size(); ++j)
            EXPECT_EQ(bits(flat.unseenLogProb[j]), bits(maps.unseenLogProb[j]));
        expectSameTables(flat.indepTables, maps.indepTables);
        expectSameTables(flat.letterTables, maps.letterTables);
        expectSameTables(flat.stringTables, maps.stringTables);
    }
}
