// The fast window scanner against the scanner that holds four copies of the record: the same
// hits (position, direction, bit-identical scores) for every scan kind, on random models and
// random records, with cutoffs placed on the scores themselves, and for any cut of the record
// into chunks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "scan/mc_scan_B.h"
#include "scan/motif_set_scanner.h"
#include "scan/window_scanner.h"
#include "scan/train_background.h"

namespace {

using Hits = std::vector<cisMotif>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Kind {
    ScanWay way;
    bool linear;
    bool ratio;
};

std::vector<Kind> allKinds() {
    std::vector<Kind> kinds;
    for (ScanWay way : {ScanWay::One, ScanWay::Two, ScanWay::Four})
        for (bool linear : {true, false})
            for (bool ratio : {false, true}) kinds.push_back({way, linear, ratio});
    return kinds;
}

std::string kindName(const Kind& k) {
    const char* way = k.way == ScanWay::One ? "1" : k.way == ScanWay::Two ? "2" : "4";
    return std::string(way) + "-way " + (k.linear ? "Linear " : "Circle ") + (k.ratio ? "ratio" : "prob");
}

// The matching operation of the four-copy scanner on the whole record.
Hits reference(const Kind& k, const motif_mcmc& model, const motif_bg& bg, int order, double cutoff,
               const std::string& seq) {
    mc_scan s(seq);
    s.scanEnabled = true;
    s.order = order;
    s.cutoff = cutoff;
    Hits hits;
    switch (k.way) {
        case ScanWay::One:
            if (k.linear) k.ratio ? s.scanLgRatioL(hits, model, bg) : s.scanLgProbL(hits, model);
            else k.ratio ? s.scanLgRatioC(hits, model, bg) : s.scanLgProbC(hits, model);
            break;
        case ScanWay::Two:
            if (k.linear) k.ratio ? s.scan2WayLgRatioL(hits, model, bg) : s.scan2WayLgProbL(hits, model);
            else k.ratio ? s.scan2WayLgRatioC(hits, model, bg) : s.scan2WayLgProbC(hits, model);
            break;
        case ScanWay::Four:
            if (k.linear) k.ratio ? s.scan4WayLgRatioL(hits, model, bg) : s.scan4WayLgProbL(hits, model);
            else k.ratio ? s.scan4WayLgRatioC(hits, model, bg) : s.scan4WayLgProbC(hits, model);
            break;
    }
    return hits;
}

ScanSetup setupOf(const Kind& k, int order, double cutoff) {
    ScanSetup s;
    s.way = k.way;
    s.linear = k.linear;
    s.logRatio = k.ratio;
    s.order = order;
    s.cutoff = cutoff;
    return s;
}

Hits fast(const WindowScanner& w, const std::string& seq, std::size_t first, std::size_t last) {
    Hits hits;
    w.scan(seq.data(), seq.size(), first, last, hits);
    return hits;
}

std::uint64_t bitsOf(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Same records in the same order, scores compared bit for bit.
::testing::AssertionResult sameHits(const Hits& want, const Hits& got) {
    if (want.size() != got.size())
        return ::testing::AssertionFailure() << "expected " << want.size() << " hits, got " << got.size();
    for (std::size_t h = 0; h < want.size(); ++h) {
        const cisMotif& a = want[h];
        const cisMotif& b = got[h];
        bool same = a.pos == b.pos && a.direction == b.direction && a.spareInt == b.spareInt &&
                    a.spareText == b.spareText && a.scores.size() == b.scores.size();
        for (std::size_t k = 0; same && k < a.scores.size(); ++k) same = bitsOf(a.scores[k]) == bitsOf(b.scores[k]);
        if (!same) {
            auto show = [](const cisMotif& m) {
                std::string s = "pos " + std::to_string(m.pos) + " dir " + std::to_string(m.direction) + " scores";
                char buf[40];
                for (double v : m.scores) {
                    std::snprintf(buf, sizeof buf, " %.17g", v);
                    s += buf;
                }
                return s;
            };
            return ::testing::AssertionFailure()
                   << "hit " << h << ": expected " << show(a) << ", got " << show(b);
        }
    }
    return ::testing::AssertionSuccess();
}

// Random bytes drawn mostly from `common`, sometimes from `rare`.
std::string randomText(std::mt19937& rng, std::size_t n, const std::string& common, const std::string& rare,
                       double rareRate) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string s(n, 'a');
    for (char& c : s) {
        const std::string& from = (!rare.empty() && u(rng) < rareRate) ? rare : common;
        c = from[rng() % from.size()];
    }
    return s;
}

// Sites around a random consensus, with pairs of positions that vary together so that the
// model finds dependent positions, and a few letters outside a, c, g, t and in upper case.
std::vector<std::string> randomSites(std::mt19937& rng, int width, int count) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::string bases = "acgt";
    std::string consensus = randomText(rng, width, bases, "", 0.0);
    std::vector<std::pair<int, int>> pairs;
    for (int p = 0; p + 1 < width; p += 3) pairs.push_back({p, static_cast<int>(rng() % width)});
    std::vector<std::string> sites;
    for (int s = 0; s < count; ++s) {
        std::string site = consensus;
        for (char& c : site)
            if (u(rng) < 0.3) c = bases[rng() % 4];
        for (auto [p, q] : pairs) {
            const bool flip = rng() & 1;
            site[p] = flip ? 'g' : 'a';
            if (q != p) site[q] = flip ? 'c' : 't';
        }
        for (char& c : site) {
            const double r = u(rng);
            if (r < 0.02) c = 'n';
            else if (r < 0.03) c = '-';
            else if (r < 0.035) c = 'x';
            else if (r < 0.1) c = static_cast<char>(c - 'a' + 'A');
        }
        sites.push_back(site);
    }
    return sites;
}

struct ModelCase {
    int width;
    int maxOrder;
    double prior;
    int sites;
    unsigned seed;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << "width " << c.width << ", maximum order " << c.maxOrder << ", prior " << c.prior << ", " << c.sites
        << " sites, seed " << c.seed;
}

// A trained motif model with a background over its positions, and a record to scan: mixed
// case, runs of N, palindromes (both strands score the same) and bytes outside any alphabet.
struct Trained {
    std::unique_ptr<motif_mcmc> model;
    std::unique_ptr<motif_bg> bg;
    std::string seq;
};

Trained train(const ModelCase& mc, std::size_t seqLen) {
    std::mt19937 rng(mc.seed);
    Trained t;
    std::vector<std::string> sites = randomSites(rng, mc.width, mc.sites);
    std::vector<std::string> planted = sites;
    t.model = std::make_unique<motif_mcmc>(sites, mc.maxOrder, mc.prior);
    std::string fasta = ">bg\n";
    const std::string bgText = randomText(rng, 3000, "acgtACGT", "nN-x", 0.02);
    for (std::size_t k = 0; k < bgText.size(); k += 70) fasta += bgText.substr(k, 70) + "\n";
    t.bg = trainBackground(t.model->maxOrder, t.model->prior + 0.1, t.model->indepPositions,
                           t.model->positionOrder, fasta);
    std::string seq = randomText(rng, seqLen, "acgtACGT", std::string("nNx-#\0\xff>", 9), 0.02);
    // Planted training sites on both strands, some upper case, so that high cutoffs find hits.
    for (std::size_t at = 7; at + mc.width < seq.size(); at += 53) {
        std::string site = planted[rng() % planted.size()];
        if (rng() & 1) {
            std::string rc(site.rbegin(), site.rend());
            for (char& c : rc) c = c == 'a' ? 't' : c == 'c' ? 'g' : c == 'g' ? 'c' : c == 't' ? 'a' : c;
            site = rc;
        }
        if (rng() & 1)
            for (char& c : site) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        seq.replace(at, site.size(), site);
    }
    seq.replace(100, 8, "acgtACGT");   // its own reverse complement
    seq.replace(200, 12, "NNNNNNNNNNNN");
    seq.replace(300, 6, "AATTaa");
    t.seq = seq;
    return t;
}

// Deciding scores of every reading of every window, from the models' own scoring functions.
std::vector<double> readingScores(const Kind& k, const motif_mcmc& m, const motif_bg& bg, int order,
                                  const std::string& seq) {
    mc_scan s(seq);
    std::vector<double> out, a, b;
    const long long n = static_cast<long long>(seq.size()) - m.motifLen;
    const std::string* texts[4] = {&s.fwdSeq, &s.revCompSeq, &s.revSeq, &s.compSeq};
    for (long long i = 0; i <= n; ++i)
        for (int r = 0; r < 4; ++r) {
            const int start = static_cast<int>((r == 0 || r == 3) ? i : n - i);
            if (k.linear) m.score_mcmLinear(order, a, *texts[r], start);
            else m.score_mcmCircle(order, a, *texts[r], start);
            double v = a[order];
            if (k.ratio) {
                if (k.linear) bg.score_mcmLinear(order, b, *texts[r], start);
                else bg.score_mcmCircle(order, b, *texts[r], start);
                v = v - b[order];
            }
            if (!std::isnan(v)) out.push_back(v);
        }
    std::sort(out.begin(), out.end());
    return out;
}

// Cutoffs across the score distribution, several of them exactly some reading's score, and the
// infinite and NaN ones.
std::vector<double> cutoffsFor(const std::vector<double>& sorted) {
    std::vector<double> c = {-kInf, kInf, kNaN};
    if (sorted.empty()) return c;
    for (double q : {0.0, 0.5, 0.9, 0.98, 0.995, 1.0})
        c.push_back(sorted[static_cast<std::size_t>(q * (sorted.size() - 1))]);
    c.push_back(std::nextafter(sorted.back(), kInf));
    return c;
}

class WindowScannerDiff : public ::testing::TestWithParam<ModelCase> {};

TEST_P(WindowScannerDiff, SameHitsAsTheFourCopyScanner) {
    const ModelCase mc = GetParam();
    Trained t = train(mc, 700);
    ASSERT_TRUE(t.bg);
    const motif_mcmc& m = *t.model;
    std::mt19937 rng(mc.seed * 7 + 1);
    for (int order = 0; order <= m.maxOrder; ++order) {
        for (const Kind& k : allKinds()) {
            const std::vector<double> cutoffs = cutoffsFor(readingScores(k, m, *t.bg, order, t.seq));
            for (double cutoff : cutoffs) {
                SCOPED_TRACE(kindName(k) + " order " + std::to_string(order) + " cutoff " +
                             std::to_string(cutoff));
                const Hits want = reference(k, m, *t.bg, order, cutoff, t.seq);
                WindowScanner w(m, *t.bg, setupOf(k, order, cutoff));
                ASSERT_EQ(w.width(), m.motifLen);
                EXPECT_TRUE(w.bounded());
                EXPECT_TRUE(sameHits(want, fast(w, t.seq, 0, t.seq.size())));
                WindowScanner shifts = w;
                shifts.avoidBitExtract();
                EXPECT_TRUE(sameHits(want, fast(shifts, t.seq, 0, t.seq.size())));
                // Cut into random chunks, scanned in turn into one list.
                Hits chunked;
                std::size_t at = 0;
                const std::size_t windows = t.seq.size() - m.motifLen + 1;
                while (at < windows) {
                    const std::size_t next = std::min(windows, at + 1 + rng() % 150);
                    w.scan(t.seq.data(), t.seq.size(), at, next, chunked);
                    at = next;
                }
                EXPECT_TRUE(sameHits(want, chunked));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RandomModels, WindowScannerDiff,
                         ::testing::Values(ModelCase{1, 0, 0.5, 20, 11}, ModelCase{3, 2, 0.05, 40, 12},
                                           ModelCase{7, 3, 0.0, 40, 13}, ModelCase{12, 3, 0.05, 60, 14},
                                           ModelCase{15, 2, 0.5, 50, 15}, ModelCase{20, 1, 0.1, 60, 16},
                                           // Wider than the 32 letters one machine word packs.
                                           ModelCase{36, 1, 0.1, 40, 17}));

// One trained model shared by the edge cases below.
class WindowScannerEdges : public ::testing::Test {
protected:
    static void SetUpTestSuite() { trained_ = new Trained(train(ModelCase{7, 2, 0.1, 40, 21}, 300)); }
    static void TearDownTestSuite() {
        delete trained_;
        trained_ = nullptr;
    }
    // Every kind at every order of the model, at a cutoff that lets some windows through,
    // against the four-copy scanner on `seq`.
    static Trained* trained_;
};
Trained* WindowScannerEdges::trained_ = nullptr;

TEST_F(WindowScannerEdges, RecordsAndRangesAtTheLimits) {
    const motif_mcmc& m = *trained_->model;
    const motif_bg& bg = *trained_->bg;
    const int L = m.motifLen;
    const std::string& seq = trained_->seq;
    for (const Kind& k : allKinds()) {
        SCOPED_TRACE(kindName(k));
        WindowScanner w(m, bg, setupOf(k, 0, -kInf));
        // Shorter than the motif: no window. Exactly as long: one window, i = j = 0.
        EXPECT_TRUE(fast(w, seq.substr(0, L - 1), 0, 100).empty());
        const std::string one = seq.substr(0, L);
        EXPECT_TRUE(sameHits(reference(k, m, bg, 0, -kInf, one), fast(w, one, 0, 1)));
        ASSERT_EQ(fast(w, one, 0, 1).size(), 1u);
        // Ranges: empty, reversed, past the last window (cut there), starting past it.
        const std::size_t windows = seq.size() - L + 1;
        EXPECT_TRUE(fast(w, seq, 5, 5).empty());
        EXPECT_TRUE(fast(w, seq, 9, 4).empty());
        EXPECT_TRUE(fast(w, seq, windows, windows + 10).empty());
        const Hits all = reference(k, m, bg, 0, -kInf, seq);
        const Hits tail = fast(w, seq, windows - 3, windows + 50);
        ASSERT_EQ(tail.size(), 3u);
        EXPECT_TRUE(sameHits(Hits(all.end() - 3, all.end()), tail));
        // Hits already in the list stay; new ones are appended.
        Hits list(2);
        w.scan(seq.data(), seq.size(), windows - 1, windows, list);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[2].pos, static_cast<int32_t>(windows - 1));
    }
}

// With an order the models do not hold, every window counts as not scored: the one-way scans
// skip them all, the others end at the first window. Either way nothing is recorded.
TEST_F(WindowScannerEdges, OrdersWithoutScoresRecordNothing) {
    const motif_mcmc& m = *trained_->model;
    const std::string seq = trained_->seq.substr(0, 40);
    ::testing::internal::CaptureStderr();
    for (const Kind& k : allKinds())
        for (int order : {-1, m.maxOrder + 1}) {
            SCOPED_TRACE(kindName(k) + " order " + std::to_string(order));
            WindowScanner w(m, *trained_->bg, setupOf(k, order, -kInf));
            EXPECT_TRUE(fast(w, seq, 0, seq.size()).empty());
            EXPECT_TRUE(reference(k, m, *trained_->bg, order, -kInf, seq).empty());
        }
    // A background trained to a lower order than the scan's.
    auto low = trainBackground(0, 0.2, m.indepPositions, m.positionOrder, ">bg\nacgtacgtaacc\n");
    ASSERT_TRUE(low);
    for (const Kind& k : allKinds()) {
        if (!k.ratio) continue;
        SCOPED_TRACE(kindName(k));
        WindowScanner w(m, *low, setupOf(k, 1, -kInf));
        EXPECT_TRUE(fast(w, seq, 0, seq.size()).empty());
        EXPECT_TRUE(reference(k, m, *low, 1, -kInf, seq).empty());
    }
    ::testing::internal::GetCapturedStderr();
}

// Tables holding infinite or NaN values give no safe bound: every reading is scored exactly,
// and NaN scores keep their meaning (never at the cutoff, never strictly greater).
TEST_F(WindowScannerEdges, TablesWithValuesThatAreNotFinite) {
    motif_mcmc m = *trained_->model;
    motif_bg bg = *trained_->bg;
    ASSERT_FALSE(m.letterTables.empty());
    ASSERT_FALSE(m.letterTables[0].empty());
    m.letterTables[0].begin()->second = -kInf;
    std::prev(m.letterTables[0].end())->second = kInf;
    for (auto& pm : m.models)
        if (!pm.letterTables.empty() && !pm.letterTables[0].empty()) pm.letterTables[0].begin()->second = -kInf;
    m.recompile();
    ASSERT_FALSE(bg.letterTables.empty());
    ASSERT_FALSE(bg.letterTables[0].empty());
    bg.letterTables[0].begin()->second = kNaN;
    bg.compileTables();
    const std::string& seq = trained_->seq;
    for (int order = 0; order <= m.maxOrder; ++order)
        for (const Kind& k : allKinds()) {
            SCOPED_TRACE(kindName(k) + " order " + std::to_string(order));
            for (double cutoff : cutoffsFor(readingScores(k, m, bg, order, seq))) {
                WindowScanner w(m, bg, setupOf(k, order, cutoff));
                // Order 0 decides on the letter tables; higher orders on longer strings only.
                if (order == 0) {
                    EXPECT_FALSE(w.bounded());
                }
                EXPECT_TRUE(sameHits(reference(k, m, bg, order, cutoff, seq), fast(w, seq, 0, seq.size())));
            }
        }
}

// Backgrounds narrower or wider than the motif, and one without a compiled chain.
TEST_F(WindowScannerEdges, BackgroundsOfOtherWidths) {
    const motif_mcmc& m = *trained_->model;
    const std::string fasta = ">bg\nacgtaacgttgcaNacgatcgatcgatgca\n";
    auto narrow = trainBackground(1, 0.2, {}, {0, 1, 2}, fasta);
    auto wide = trainBackground(1, 0.2, {8}, {0, 1, 2, 3, 4, 5, 6, 7}, fasta);
    ASSERT_TRUE(narrow && wide);
    ASSERT_LT(narrow->motifLen, m.motifLen);
    ASSERT_GT(wide->motifLen, m.motifLen);
    const std::string& seq = trained_->seq;
    for (const motif_bg* bg : {narrow.get(), wide.get()})
        for (const Kind& k : allKinds()) {
            if (!k.ratio) continue;
            SCOPED_TRACE(kindName(k) + " background width " + std::to_string(bg->motifLen));
            for (int order : {0, 1}) {
                WindowScanner w(m, *bg, setupOf(k, order, -kInf));
                const Hits want = reference(k, m, *bg, order, -kInf, seq);
                EXPECT_TRUE(sameHits(want, fast(w, seq, 0, seq.size())));
                // The one-way scan records the windows whose background window fits.
                if (k.way == ScanWay::One && bg == wide.get()) {
                    EXPECT_EQ(want.size(), seq.size() - bg->motifLen + 1);
                }
            }
        }
    // An untrained background scores every window 0 at order 0, without a compiled chain.
    motif_bg empty;
    ASSERT_FALSE(empty.hasCompiledTables());
    for (const Kind& k : allKinds()) {
        if (!k.ratio) continue;
        SCOPED_TRACE(kindName(k));
        WindowScanner w(m, empty, setupOf(k, 0, 0.0));
        EXPECT_TRUE(sameHits(reference(k, m, empty, 0, 0.0, seq), fast(w, seq, 0, seq.size())));
    }
}

// Several threads scanning parts of one record with one scanner.
TEST_F(WindowScannerEdges, ThreadsShareAScanner) {
    const motif_mcmc& m = *trained_->model;
    const std::string& seq = trained_->seq;
    const Kind k{ScanWay::Four, false, true};
    const std::vector<double> scores = readingScores(k, m, *trained_->bg, 1, seq);
    const double cutoff = scores[scores.size() / 2];
    const WindowScanner w(m, *trained_->bg, setupOf(k, 1, cutoff));
    const std::size_t windows = seq.size() - m.motifLen + 1;
    Hits parts[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { w.scan(seq.data(), seq.size(), windows * t / 4, windows * (t + 1) / 4, parts[t]); });
    for (std::thread& th : threads) th.join();
    Hits joined;
    for (const Hits& p : parts) joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_TRUE(sameHits(reference(k, m, *trained_->bg, 1, cutoff, seq), joined));
}

// Many motifs over one record together: every motif's hits are those its own scanner finds
// alone, whatever the cut of the record, across the packed stretches of 2048 windows, with runs
// of other letters, motifs wider than the 32 letters a word packs, every kind and --acgt-only.
TEST(MotifSetScanner, EveryMotifFindsWhatItFindsAlone) {
    std::vector<Trained> models;
    std::string seq;
    for (const ModelCase& mc : {ModelCase{3, 2, 0.05, 40, 31}, ModelCase{7, 3, 0.0, 40, 32},
                                ModelCase{12, 3, 0.05, 60, 33}, ModelCase{20, 1, 0.1, 60, 34},
                                ModelCase{36, 1, 0.1, 40, 35}}) {
        models.push_back(train(mc, 1500));
        ASSERT_TRUE(models.back().bg);
        seq += models.back().seq;
    }
    // Letters a, c, g, t only over a few packed stretches, a run of N across the end of the first.
    for (std::size_t at = 2100; at < 6300; ++at)
        if (std::string("acgtACGT").find(seq[at]) == std::string::npos) seq[at] = 'c';
    seq.replace(2040, 40, std::string(40, 'N'));
    std::vector<std::unique_ptr<WindowScanner>> scanners;
    int kind = 0;
    for (const Trained& t : models)
        for (int variant = 0; variant < 4; ++variant, ++kind) {
            const std::vector<Kind> kinds = allKinds();
            const Kind k = kinds[static_cast<std::size_t>(kind) % kinds.size()];
            const int order = kind % (t.model->maxOrder + 1);
            const std::vector<double> scores = readingScores(k, *t.model, *t.bg, order, seq);
            ScanSetup setup = setupOf(k, order, scores[scores.size() * (990 - 30 * variant) / 1000]);
            setup.acgtOnly = variant == 3;
            scanners.push_back(std::make_unique<WindowScanner>(*t.model, *t.bg, setup));
            if (variant == 2) scanners.back()->avoidBitExtract();
        }
    std::vector<const WindowScanner*> all;
    for (const auto& w : scanners) all.push_back(w.get());
    // The screens' lanes worked out in turn, and in the opposite order as threads may finish them.
    const MotifSetScanner inTurn(all);
    const MotifSetScanner backwards(all, [](std::size_t count, const IndexTask& task) {
        for (std::size_t i = count; i-- > 0;) task(i);
    });
    std::mt19937 rng(77);
    for (int cut = 0; cut < 4; ++cut) {
        const MotifSetScanner& together = cut < 3 ? inTurn : backwards;
        std::vector<Hits> hits;
        for (std::size_t at = 0; at < seq.size();) {
            const std::size_t next = cut % 3 == 0 ? seq.size() : std::min(seq.size(), at + 1 + rng() % (cut == 1 ? 40 : 3000));
            together.scan(seq.data(), seq.size(), at, next, hits);
            at = next;
        }
        ASSERT_EQ(hits.size(), all.size());
        for (std::size_t m = 0; m < all.size(); ++m) {
            SCOPED_TRACE("cut " + std::to_string(cut) + ", motif " + std::to_string(m));
            const Hits alone = fast(*all[m], seq, 0, seq.size());
            EXPECT_FALSE(alone.empty());
            EXPECT_TRUE(sameHits(alone, hits[m]));
        }
    }
}

}  // namespace

namespace {

// One screen reads the window's letters six at a time for up to 32 readings at once. Motifs whose
// widths end on and across those borders and past the 24 letters the screen's tables read, more
// readings than one screen holds, letters other than a, c, g, t inside a wide motif's windows
// but outside a narrow one's, and each cutoff exactly the best window's own score (that window
// must be found) or a score further down: the hits are the four-copy scanner's, with the
// screen's sums in vector instructions and without.
TEST(MotifSetScanner, CutoffsOnTheBestWindowsOwnScore) {
    std::vector<Trained> models;
    std::string seq;
    unsigned seed = 60;
    for (int width : {6, 12, 13, 19, 24, 25, 32})
        for (int maxOrder : {0, 3}) {
            models.push_back(train(ModelCase{width, maxOrder, 0.05, 40, seed++}, 700));
            ASSERT_TRUE(models.back().bg);
            seq += models.back().seq;
        }
    // Lone N letters, so that some windows hold one among their first 32 letters and not among
    // their first few.
    for (std::size_t at = 450; at < seq.size(); at += 977) seq[at] = 'N';
    const Kind kinds[] = {{ScanWay::Two, true, true}, {ScanWay::Four, false, true}, {ScanWay::One, true, false}};
    struct Scan {
        std::unique_ptr<WindowScanner> scanner;
        Hits want;
        std::string name;
    };
    std::vector<Scan> scans;
    for (const Trained& t : models)
        for (const Kind& k : kinds)
            for (bool best : {true, false}) {
                const int order = t.model->maxOrder;
                // Every window's deciding score, from the four-copy scanner with no cutoff.
                std::vector<double> scores;
                for (const cisMotif& h : reference(k, *t.model, *t.bg, order, -kInf, seq))
                    if (std::isfinite(h.scores[order])) scores.push_back(h.scores[order]);
                ASSERT_GT(scores.size(), 30u);
                std::sort(scores.begin(), scores.end());
                const double cutoff = scores[scores.size() - (best ? 1 : 25)];
                Scan s;
                s.scanner = std::make_unique<WindowScanner>(*t.model, *t.bg, setupOf(k, order, cutoff));
                s.want = reference(k, *t.model, *t.bg, order, cutoff, seq);
                s.name = "width " + std::to_string(t.model->motifLen) + ", order " + std::to_string(order) + ", " +
                         kindName(k) + (best ? ", best window" : ", 25th window");
                ASSERT_FALSE(s.want.empty()) << s.name;
                scans.push_back(std::move(s));
            }
    std::vector<const WindowScanner*> all;
    for (const Scan& s : scans) all.push_back(s.scanner.get());
    for (bool vectors : {true, false}) {
        MotifSetScanner together(all);
        if (!vectors) together.avoidVectorScreen();
        std::mt19937 rng(78);
        std::vector<Hits> hits;
        for (std::size_t at = 0; at < seq.size();) {
            const std::size_t next = std::min(seq.size(), at + 1 + rng() % 5000);
            together.scan(seq.data(), seq.size(), at, next, hits);
            at = next;
        }
        ASSERT_EQ(hits.size(), scans.size());
        for (std::size_t m = 0; m < scans.size(); ++m)
            EXPECT_TRUE(sameHits(scans[m].want, hits[m])) << scans[m].name << (vectors ? "" : ", plain screen");
    }
}

}  // namespace
