/*
 * Trains Markov models of motif-width windows from a background sequence set, scores windows with
 * them and weighs the linear against the circular chain by BIC and AIC. Training counts letters at
 * the independent positions and strings along the dependent position order, turns those counts in
 * place into smoothed log probabilities, compiles them into chain_, then sums the log-likelihood
 * per Markov order. The constructor does this from packed records in two passes, while readMotif()
 * followed by initial() works on a list of window strings. Scoring goes through score(), which
 * uses chain_ or falls back to the maps. selectModel() needs the finished sums, so it comes after
 * training.
 */
#include "model/motif_bg.h"

#include <algorithm>
#include <climits>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <ostream>
#include <memory>
#include <set>

#include "base/alphabet.h"
#include "base/page_buffer.h"
#include "base/run_error.h"
#include "model/backoff_prior.h"
#include "model/criterion_choice.h"
#include "model/report_sections.h"
#include "model/packed_background.h"
#include "model/window_counter.h"
#include "seqio/readSeqFile.h"

namespace {

// Marked noreturn so that callers may end a branch with it; the checks below rely on the throw to
// stop training before bad values are used.
[[noreturn]] void fail(const std::string& message) { throw RunError(message); }

void tooManyWindows(const std::string& file) {
    fail("Error: the background file " + file + " holds more than " + std::to_string(INT_MAX) +
         " windows!\n");
}

void readFailed(const std::string& file) {
    fail("Error: reading the background file " + file + " failed!\n");
}

// A^e as a double: exact integer arithmetic while it fits in 64 bits, so every power that a
// 32-bit product would hold is the same value; beyond that the product goes on in doubles.
double alphabetPower(int A, int e) {
    std::uint64_t exact = 1;
    double approx = 1.0;
    bool overflowed = false;
    for (int t = 0; t < e; ++t) {
        // On overflow exact still holds the last product that fitted, because the builtin writes
        // to next. With A = 4, e = 31 gives 2^62 exactly; e = 32 overflows on its last factor and
        // gives 2^62 * 4 as a double.
        if (!overflowed) {
            std::uint64_t next;
            if (__builtin_mul_overflow(exact, static_cast<std::uint64_t>(A), &next)) {
                overflowed = true;
                approx = static_cast<double>(exact) * A;
            } else {
                exact = next;
            }
        } else {
            approx *= A;
        }
    }
    return overflowed ? approx : static_cast<double>(exact);
}

// 32-bit signed arithmetic that wraps instead of overflowing.
int wrapMul(int a, int b) {
    // Signed overflow is undefined, whereas unsigned arithmetic is modulo 2^32: 50000 * 50000
    // comes back as 2500000000 - 4294967296 = -1794967296.
    return static_cast<int>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
int wrapAdd(int a, int b) {
    return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

bool windowFits(const std::string& seq, int start, int motifLen) {
    // The sign test must come first, since a negative start cast to size_t would become huge.
    // Adding in size_t keeps start + motifLen from overflowing int.
    return start >= 0 && static_cast<std::size_t>(start) + static_cast<std::size_t>(motifLen) <= seq.size();
}

// Tables bigger than this many values use a heap buffer for the strict scoring's sums.
constexpr int kStackOrders = 64;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Training

motif_bg::motif_bg(int maxOrd, double pr, std::vector<int> indep, std::vector<int> order,
                   std::string bgFile, std::ostream* notes, PriorKind kind)
    : motif_bg(maxOrd, pr, std::move(indep), std::move(order), PackedBackground(bgFile), notes, kind) {}

// Checks run in a fixed order: too many windows, read error, no windows, and only then positions
// out of range. The maps, the alphabet size and the compiled chain must be finished before the
// second pass, which scores the same records with them.
motif_bg::motif_bg(int maxOrd, double pr, std::vector<int> indep, std::vector<int> order,
                   const PackedBackground& background, std::ostream* notes, PriorKind kind, unsigned threads) {
    const std::string& bgFile = background.fileName();
    bgFileName = bgFile;
    prior = pr;
    priorKind = kind;
    indepPositions = std::move(indep);
    positionOrder = std::move(order);
    const std::size_t width = indepPositions.size() + positionOrder.size();
    const int S = static_cast<int>(positionOrder.size());
    long long K = std::llabs(static_cast<long long>(maxOrd));
    const bool resetOrder = S <= K;
    // A string of order m spans m + 1 dependent positions, so the highest order that does not
    // revisit a position is S - 1. Five dependent positions and a requested order of 7 give K = 4.
    if (resetOrder) K = S > 0 ? S - 1 : 0;

    // Bad positions are only noted here and handed to the counter, so that the window and read
    // errors can still be reported first; checkPositions() raises the error afterwards.
    bool positionsFit = true;
    for (int p : indepPositions) positionsFit = positionsFit && p >= 0 && static_cast<std::size_t>(p) < width;
    for (int p : positionOrder) positionsFit = positionsFit && p >= 0 && static_cast<std::size_t>(p) < width;

    // First pass: count every window of the records, in file order. The records the reading
    // kept before a read error are counted first, so that too many windows is reported before
    // the read error, as when the file was read here.
    auto counting = std::make_unique<WindowCounter>(width, indepPositions, positionOrder,
                                                              static_cast<int>(K), positionsFit);
    auto& counter = *counting;
    // The records are unpacked, one at a time, into one buffer. From a megabyte on it is made of
    // whole pages, which the system gives as huge pages, where the heap would fault in every
    // small page of it again for every motif; a smaller one comes from the heap, which hands the
    // same memory out again motif after motif.
    std::size_t longest = 0;
    // Finding the longest record first lets one buffer of fixed size serve every record in both
    // passes.
    for (std::size_t r = 0; r < background.records(); ++r) longest = std::max(longest, background.length(r));
    constexpr std::size_t kPagesFrom = std::size_t(1) << 20;
    PageBuffer pages;
    std::string heap;
    if (longest >= kPagesFrom) pages.grow(longest);
    else heap.resize(longest);
    // Points into whichever buffer was sized, so both must stay alive and unresized until the
    // second pass is over.
    char* const seq = longest >= kPagesFrom ? pages.data() : heap.data();
    for (std::size_t r = 0; r < background.records(); ++r) {
        const long long windows = WindowCounter::windowsIn(background.length(r), width);
        // Tested before the record is added, which keeps the running total within int and makes
        // the cast to numWindows below lossless.
        if (counter.windows() + windows > INT_MAX) tooManyWindows(bgFile);
        if (windows == 0) continue;
        background.unpack(r, seq);
        counter.addRecord(seq, background.length(r), threads);
    }
    if (background.readFailed()) readFailed(bgFile);
    numWindows = static_cast<int>(counter.windows());
    if (numWindows < 1) {
        motifLen = 0;
        fail("Error: No background sequnces found!\n");
    }
    motifLen = static_cast<int>(width);
    depCount = S;
    maxOrder = static_cast<int>(K);
    if (resetOrder && notes)
        *notes << "Warning: The maximum Markov order is reset to " << maxOrder << " to fit the data\n";

    linearLL.assign(static_cast<std::size_t>(maxOrder) + 1, 0.0);
    circleLL.assign(static_cast<std::size_t>(maxOrder) + 1, 0.0);
    // Windows of width 0 hold no letter: no tables, and every log-likelihood stays 0.
    if (motifLen < 1) return;

    // Must precede fillTables(): up to here the counter may have run with positions that do not
    // fit the window.
    checkPositions();
    counter.fillTables(indepTables, letterTables, stringTables);
    // Frees the counter before the second pass. The reference counter dangles from here on and
    // must not be used again.
    counting.reset();  // the counts live on in the maps
    // The alphabet is the set of distinct letters found at the motif positions. '-' keeps its
    // table entries but does not enlarge the alphabet, and so does not change the pseudocounts.
    std::set<char> letters;
    for (const auto& t : indepTables)
        for (const auto& kv : t)
            if (kv.first != '-') letters.insert(kv.first);
    for (const auto& t : letterTables)
        for (const auto& kv : t)
            if (kv.first != '-') letters.insert(kv.first);
    alphabetSize = static_cast<int>(letters.size());
    countsToLogProbs(numWindows);

    // Second pass: the log-likelihood sums, window by window in file order.
    std::vector<double> v;
    // The compiled chain takes the record as letter codes of one byte each.
    const bool byCodes = chain_.ready() && chain_.radix() <= 256;
    // Each byte goes through the lower-case table before its chain code is looked up, so both
    // cases of a letter share one code.
    std::array<std::uint8_t, 256> codeOf{};
    for (int b = 0; b < 256; ++b)
        codeOf[b] = static_cast<std::uint8_t>(chain_.letterCode().of[static_cast<unsigned char>(alphabet::kLowerCase[b])]);
    std::string plain;  // the letters, for the scoring without a compiled chain
    for (std::size_t r = 0; r < background.records(); ++r) {
        const std::size_t length = background.length(r);
        if (length < width) continue;
        if (byCodes) {
            // The codes overwrite the letter buffer, which is large enough because a code takes
            // one byte like a letter.
            auto* codes = reinterpret_cast<std::uint8_t*>(seq);
            background.unpackCodes(r, codeOf, codes);
            chain_.addRecordLL(codes, length, linearLL.data(), circleLL.data(), threads);
        } else {
            plain.resize(length);
            background.unpack(r, plain.data());
            // Written as s + width <= length to avoid an unsigned subtraction. A record of 10
            // letters with width 8 has starts 0, 1 and 2.
            for (std::size_t s = 0; s + width <= length; ++s) {
                score_mcmLinear(maxOrder, v, plain, static_cast<int>(s));
                for (int m = 0; m <= maxOrder; ++m) linearLL[m] += v[m];
                score_mcmCircle(maxOrder, v, plain, static_cast<int>(s));
                for (int m = 0; m <= maxOrder; ++m) circleLL[m] += v[m];
            }
        }
    }
}

// Appends to windows without clearing it, so the returned size includes entries that were there
// before. Also records the file name that later error messages quote.
std::size_t motif_bg::readMotif(std::string fileName, std::size_t width, std::vector<std::string>& windows) {
    bgFileName = fileName;
    readSeqFile reader(fileName.c_str());
    std::string name, seq;
    while (reader.next_seq(name, seq)) {
        if (seq.size() < width) continue;
        for (std::size_t i = 0; i + width <= seq.size(); ++i) windows.push_back(seq.substr(i, width));
    }
    // next_seq() ends the loop on a read error as well as at the end of the file, so the two are
    // told apart only here. By then windows already holds what was read.
    if (reader.failed()) readFailed(fileName);
    return windows.size();
}

// Trains from a list of windows and lower-cases them in place, so the caller's strings change.
// Repeated windows each count, both in the tables and in the sums.
void motif_bg::initial(std::vector<std::string>& windows, int maxOrd, double pr,
                       std::vector<int> indep, std::vector<int> order, std::ostream* notes) {
    prior = pr;
    if (!windows.empty()) {
        const std::size_t first = windows[0].size();
        for (auto& w : windows)
            for (std::size_t j = 0; j < first && j < w.size(); ++j)
                w[j] = alphabet::lowerCase(w[j]);
    }
    if (windows.size() > static_cast<std::size_t>(INT_MAX)) tooManyWindows(bgFileName);
    numWindows = static_cast<int>(windows.size());
    long long K = std::llabs(static_cast<long long>(maxOrd));
    indepPositions = std::move(indep);
    positionOrder = std::move(order);
    if (numWindows < 1) {
        motifLen = 0;
        fail("Error: No background sequnces found!\n");
    }
    motifLen = static_cast<int>(windows[0].size());
    // Only the first window is compared with the position lists; cal_prob() then requires the
    // others to be at least as long, and letters beyond motifLen are not used.
    if (windows[0].size() != indepPositions.size() + positionOrder.size())
        fail("Error: the length of motif is not same as length of positions!\n");
    depCount = static_cast<int>(positionOrder.size());
    if (depCount <= K) {
        K = depCount > 0 ? depCount - 1 : 0;
        if (notes) *notes << "Warning: The maximum Markov order is reset to " << K << " to fit the data\n";
    }
    maxOrder = static_cast<int>(K);

    // Must run before the sums below, because scoring reads the log probabilities and the chain it
    // produces.
    cal_prob(windows);

    linearLL.assign(static_cast<std::size_t>(maxOrder) + 1, 0.0);
    circleLL.assign(static_cast<std::size_t>(maxOrder) + 1, 0.0);
    std::vector<double> v;
    for (const auto& x : windows) {
        score_mcmLinear(maxOrder, v, x, 0);
        for (int m = 0; m <= maxOrder; ++m) linearLL[m] += v[m];
        score_mcmCircle(maxOrder, v, x, 0);
        for (int m = 0; m <= maxOrder; ++m) circleLL[m] += v[m];
    }
}

// Guards the unchecked indexing by position when windows are counted; it throws at the first
// position outside 0..motifLen-1.
void motif_bg::checkPositions() const {
    for (const auto* list : {&indepPositions, &positionOrder})
        for (int p : *list)
            if (p < 0 || p >= motifLen)
                fail("Error: the motif position " + std::to_string(p) + " lies outside the window length " +
                     std::to_string(motifLen) + "!\n");
}

// Rebuilds the three table sets from scratch, first as counts, then as log probabilities through
// countsToLogProbs(). With no windows or zero width it returns and leaves the tables untouched.
void motif_bg::cal_prob(std::vector<std::string>& windows) {
    const std::size_t N = windows.size();
    const int L = motifLen;
    if (N < 1 || L < 1) return;
    checkPositions();
    for (const auto& x : windows)
        if (x.size() < static_cast<std::size_t>(L))
            fail("Error: the length of motif is not same as length of positions!\n");

    const int S = depCount;
    const int K = maxOrder;
    indepTables.assign(indepPositions.size(), {});
    letterTables.assign(static_cast<std::size_t>(S), {});
    stringTables.assign(static_cast<std::size_t>(S), {});
    alphabetSize = 0;
    std::set<char> seen;
    // The set makes a letter count once however many positions it occurs at.
    auto note = [&](char c) {
        if (c != '-' && seen.insert(c).second) ++alphabetSize;
    };
    std::string s;
    for (const auto& x : windows) {
        for (std::size_t u = 0; u < indepPositions.size(); ++u) {
            const char c = x[indepPositions[u]];
            note(c);
            indepTables[u][c] += 1;
        }
        for (int i = 0; i < S; ++i) {
            const char c = x[positionOrder[i]];
            note(c);
            letterTables[i][c] += 1;
            s.assign(1, c);
            // Extends s by one letter per order, so one map holds strings of 2 to K + 1 letters.
            // The index wraps round the order: with S = 4, K = 2 and i = 3 the strings take
            // entries 3, 0 and then 3, 0, 1. The wrapped strings are what the circular chain
            // needs.
            for (int m = 1; m <= K; ++m) {
                s += x[positionOrder[(i + m) % S]];
                stringTables[i][s] += 1;
            }
        }
    }
    countsToLogProbs(static_cast<int>(N));
}

// Overwrites counts with logarithms, so it may run only once per counting. The total pseudocount N
// * prior is shared evenly among the A^(j+1) possible strings of j + 1 letters. For N = 100, prior
// = 0.01 and A = 4, T is 101, pc[0] is 0.25 and pc[1] is 0.0625; a letter counted 30 times gets
// log(30.25 / 101).
void motif_bg::countsToLogProbs(int N) {
    // An alphabet of zero letters would make the pseudocount division below divide by zero.
    if (alphabetSize == 0)
        fail("Error: the background file " + bgFileName +
             " has no letter other than '-' at the motif positions!\n");
    const int K = maxOrder;
    const double T = N + N * prior;
    std::vector<double> pc(static_cast<std::size_t>(K) + 1);
    unseenLogProb.assign(static_cast<std::size_t>(K) + 1, 0.0);
    for (int j = 0; j <= K; ++j) {
        pc[j] = N * prior / alphabetPower(alphabetSize, j + 1);
        // A prior of zero would give log(0), and infinities would turn the sums and differences of
        // scoring into NaN; below 1e-08 a finite -100 stands in.
        unseenLogProb[j] = prior >= 1e-08 ? std::log(pc[j] / T) : -100;
    }
    for (auto& t : indepTables)
        for (auto& kv : t) kv.second = std::log((kv.second + pc[0]) / T);
    // The independent positions are already smoothed above, in the same way for both prior kinds.
    // Only the chain tables differ, and either branch must compile after its maps are final.
    if (priorKind == PriorKind::Backoff) {
        backoffLogProbs(letterTables, stringTables, pc[0], T, unseenLogProb[0]);
        compileTables();
        return;
    }
    for (auto& t : letterTables)
        for (auto& kv : t) kv.second = std::log((kv.second + pc[0]) / T);
    for (auto& t : stringTables)
        for (auto& kv : t) kv.second = std::log((kv.second + pc[kv.first.size() - 1]) / T);
    compileTables();
}

// The longest string kept has maxOrder + 1 letters. Call it again after a change to the maps, or
// the chain and the map scoring may disagree.
void motif_bg::compileTables() { chain_.compile(tables(), maxOrder + 1); }

// Returns pointers to this object's members, not copies, so the result is valid only while the
// object stays alive and in place.
ChainTables motif_bg::tables() const {
    ChainTables t;
    t.width = motifLen;
    t.indepPositions = &indepPositions;
    t.indepTables = &indepTables;
    t.positionOrder = &positionOrder;
    t.letterTables = &letterTables;
    t.stringTables = &stringTables;
    t.unseenLogProb = &unseenLogProb;
    t.prior = priorKind;
    return t;
}

ChainScorer motif_bg::scorerFor(int order) const {
    ChainScorer scorer;
    // The width test matters because score() checks the window against motifLen; a chain compiled
    // for another width would read a different span. If a test fails the chain stays unset and the
    // maps are left to serve.
    if (chain_.ready() && order >= 0 && order < chain_.maxLen() && chain_.width() == motifLen) scorer.chain = &chain_;
    scorer.tables = tables();
    scorer.mapsFit = scorer.tables.positionsFit();
    return scorer;
}

// ---------------------------------------------------------------------------------------------
// Scoring

// Shared by the three scorings, read from the compiled chain or (byMaps) from the maps. A
// refused window leaves the caller's list as it was.
int motif_bg::score(Scoring kind, bool byMaps, int k, std::vector<double>& scores, const std::string& seq,
                    int start) const {
    // Only an order that is too high is reported; a negative order or a window that does not fit
    // returns 0 silently.
    if (k > maxOrder) {
        // The messages differ in one blank, as they always have.
        if (notes)
            *notes << (kind == Scoring::Circle ? "Error: Required order of chain: " : "Error: Required order of chain:")
                   << k << " larger than  maximum Markov Chain defined: " << maxOrder << '\n';
        return 0;
    }
    if (k < 0 || !windowFits(seq, start, motifLen)) return 0;
    ChainScorer scorer = scorerFor(k);
    // Dropped before usable() is asked, so that the answer concerns the maps alone.
    if (byMaps) scorer.chain = nullptr;
    if (!scorer.usable()) return 0;
    const char* x = seq.data() + start;
    // The strict scoring decides its own entry count n, so it sums into scratch space and touches
    // the caller's list only when n is positive.
    if (kind == Scoring::Strict) {
        double stackAcc[kStackOrders];
        std::vector<double> heapAcc;
        double* acc = stackAcc;
        // k + 1 sums are needed: k = 63 still fits the stack array, k = 64 goes to the heap.
        if (k + 1 > kStackOrders) {
            heapAcc.resize(static_cast<std::size_t>(k) + 1);
            acc = heapAcc.data();
        }
        const int n = scorer.strict(x, k, acc);
        if (n > 0) scores.assign(acc, acc + n);
        return n;
    }
    // Nothing refuses the window after this point, so the list may be resized and written
    // directly. A vector reused across calls keeps its capacity.
    scores.resize(static_cast<std::size_t>(k) + 1);
    if (kind == Scoring::Linear) scorer.linear(x, k, scores.data());
    else scorer.circle(x, k, scores.data());
    return k + 1;
}

int motif_bg::score_mcmLinear(int k, std::vector<double>& scores, const std::string& seq, int start) const {
    return score(Scoring::Linear, false, k, scores, seq, start);
}

int motif_bg::score_mcmCircle(int k, std::vector<double>& scores, const std::string& seq, int start) const {
    return score(Scoring::Circle, false, k, scores, seq, start);
}

int motif_bg::score_mcm(int k, std::vector<double>& scores, const std::string& seq, int start) const {
    return score(Scoring::Strict, false, k, scores, seq, start);
}

int motif_bg::score_BestModel(char criterion, std::vector<double>& scores, const std::string& seq,
                              int start) const {
    // 'B' selects the BIC choice and any other character the AIC choice. The stored order still
    // passes the checks in score(), so the result can be 0.
    const int order = criterion == 'B' ? bicOrder : aicOrder;
    const bool linear = criterion == 'B' ? bicIsLinear : aicIsLinear;
    return linear ? score_mcmLinear(order, scores, seq, start) : score_mcmCircle(order, scores, seq, start);
}

int motif_bg::scoreLinearByMaps(int k, std::vector<double>& scores, const std::string& seq, int start) const {
    return score(Scoring::Linear, true, k, scores, seq, start);
}

int motif_bg::scoreCircleByMaps(int k, std::vector<double>& scores, const std::string& seq, int start) const {
    return score(Scoring::Circle, true, k, scores, seq, start);
}

int motif_bg::scoreStrictByMaps(int k, std::vector<double>& scores, const std::string& seq, int start) const {
    return score(Scoring::Strict, true, k, scores, seq, start);
}

// ---------------------------------------------------------------------------------------------
// Selection and report

void motif_bg::selectModel() {
    const int A = alphabetSize;
    const int L = motifLen;
    const int S = depCount;
    const double lnN = std::log(static_cast<double>(numWindows));
    const int base = wrapMul(L - S, A - 1);
    int power = 1;
    selectByCriteria(*this, [&](std::size_t j) {
        // power carries over between calls, so j must run 0, 1, 2 and so on, once each, to make it
        // A^(j+1).
        power = wrapMul(power, A);
        const int q = wrapAdd(power, -1);
        // A line has S - j starts for a string of j + 1 letters, a ring has S. With A = 4, L = 8,
        // S = 6 and j = 1, base is 6 and q is 15, giving pL = 6 + 5 * 15 = 81 and pC = 6 + 6 * 15
        // = 96.
        const int pL = wrapAdd(base, wrapMul(S - static_cast<int>(j), q));
        const int pC = wrapAdd(base, wrapMul(S, q));
        const double cLL = j < circleLL.size() ? circleLL[j] : 0.0;
        bicLinear[j] = lnN * pL - 2 * linearLL[j];
        bicCircle[j] = lnN * pC - 2 * cLL;
        aicLinear[j] = wrapMul(2, pL) - 2 * linearLL[j];
        aicCircle[j] = wrapMul(2, pC) - 2 * cLL;
    });
}

// Writes the training data, the position order and the model selection. The last part is produced
// from this object's state, so selectModel() belongs before it.
void motif_bg::print_Model(std::ostream& out) {
    const char* suffix = maxOrder == 0 ? "" : maxOrder == 1 ? "st" : maxOrder == 2 ? "nd" : "th";
    writeReportSeparator(out);
    out << "1) About Training data" << std::endl;
    out << "\tThe number of motifs in the training set: " << numWindows << std::endl;
    out << "\tMotif length: " << motifLen << std::endl;
    writeReportSeparator(out);
    out << "2) The optimized position order for " << maxOrder << suffix << " order Markov model" << std::endl;
    out << "\tThe order of independent positions:\t";
    for (int p : indepPositions) out << p << "\t";
    out << std::endl;
    out << "\tThe order of dependent positions:\t";
    for (int p : positionOrder) out << p << "\t";
    out << std::endl;
    writeReportSeparator(out);
    writeModelSelection(out, *this);
    writeReportSeparator(out);
}
