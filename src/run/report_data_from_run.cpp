/*
 * Turns what training and scanning computed into the data the report is made from. The overload
 * for all records first settles one cutoff p-value per record, taking those the scanning pass left
 * and computing the rest in parallel. It then calls the overload for one motif, which copies the
 * model, lays out its dependence chains and adds the training scores and scan results. Index i
 * stands for the same motif in the records, p-values, tallies and returned data. A null outcome or
 * tally means the motif was not scanned, and the scan results then keep their initial values.
 */
#include "run/report_data_from_run.h"

#include <algorithm>
#include <mutex>

#include "output/summary_file.h"
#include "report/report.h"
#include "run/worker_pool.h"

namespace {

// Pairs with a p-value below this are dependent: the level of the dependence tests, at which
// the ".model" report lists a chain's dependences as well.
constexpr double kDependenceLevel = 0.05;

// A pair outside the matrix reads as 1.0, which is never below the level, so a pair without a test
// counts as independent. The rows may be shorter than the matrix is high, so each row's own length
// is checked.
double pValueAt(const contingency& dependence, int a, int b) {
    if (a < 0 || b < 0 || static_cast<std::size_t>(a) >= dependence.pvalMatrix.size()) return 1.0;
    const std::vector<double>& row = dependence.pvalMatrix[static_cast<std::size_t>(a)];
    return static_cast<std::size_t>(b) < row.size() ? row[static_cast<std::size_t>(b)] : 1.0;
}

// The result is square, with as many columns as the matrix has rows. The diagonal stays 0.0, since
// a position is not tested against itself, and an entry a short row lacks becomes 1.0 through
// pValueAt.
std::vector<std::vector<double>> pValueMatrix(const motif_mcmc& model) {
    const std::size_t n = model.dependence.pvalMatrix.size();
    std::vector<std::vector<double>> p(n, std::vector<double>(n, 0.0));
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c)
            if (r != c) p[r][c] = pValueAt(model.dependence, static_cast<int>(r), static_cast<int>(c));
    return p;
}

// The dependences of the chain of order k over `order`, by the rule of the ".model" report: each
// position is conditioned on the k positions before it in the order, and a pair counts where the
// test found it dependent. The Circle chain wraps around the order; the Linear chain starts
// jointly, so its first positions only look back to the start.
ChainLayout chainLayout(const motif_mcmc& model, int k) {
    ChainLayout chain;
    chain.markovOrder = k;
    // k must be a valid index into models; the loop in reportDataFromRun sees to that.
    chain.positionOrder = model.models[static_cast<std::size_t>(k)].positionOrder;
    const std::vector<int>& order = chain.positionOrder;
    const long long size = static_cast<long long>(order.size());
    for (long long i = 0; i < size; ++i)
        for (int t = k; t >= 1; --t) {
            const long long back = i - t;
            // In C++ the remainder of a negative number is negative, so size is added and the
            // remainder taken again. With size 5, i = 0 and t = 2, back is -2, -2 % 5 is -2, and
            // (-2 + 5) % 5 gives index 3. An empty order never gets here, so there is no division
            // by zero.
            const int from = order[static_cast<std::size_t>(((back % size) + size) % size)];
            const int to = order[static_cast<std::size_t>(i)];
            // When k reaches the number of positions, the wrap leads back to the position itself,
            // which is no dependence. The matrix is read with the conditioned position as row and
            // the earlier one as column. Negating the comparison also drops a p-value that is NaN.
            if (from == to || !(pValueAt(model.dependence, to, from) < kDependenceLevel)) continue;
            chain.circleDependences.push_back({from, to});
            // A negative back means the pair was reached by wrapping, which only the Circle chain
            // does. With 4 positions and k = 1, i = 0 pairs with the last position for the Circle
            // chain alone.
            if (back >= 0) chain.linearDependences.push_back({from, to});
        }
    return chain;
}

ModelSelection modelSelection(const RunSettings& settings, const MotifRecord& record) {
    const motif_mcmc& model = record.model;
    ModelSelection s;
    s.linearLL = model.linearLL;
    s.circleLL = model.circleLL;
    s.linearAIC = model.aicLinear;
    s.circleAIC = model.aicCircle;
    s.linearBIC = model.bicLinear;
    s.circleBIC = model.bicCircle;
    s.byAIC = {model.aicOrder, model.aicIsLinear};
    s.byBIC = {model.bicOrder, model.bicIsLinear};
    s.used = {record.scanOrder, record.linear};
    // A non-zero model setting fixes the structure beforehand, so it outranks the criteria
    // setting.
    s.criterion = settings.model != 0 ? Criterion::Fixed : settings.useBic() ? Criterion::BIC : Criterion::AIC;
    return s;
}

TrainingScores trainingScores(const RunSettings& settings, const MotifRecord& record,
                              const CutoffPvalue& cutoffPvalue) {
    TrainingScores t;
    t.scoreKind = settings.logRatioScoring() ? "log ratio" : "log probability";
    t.order = record.scanOrder;
    t.siteScores = record.siteScores;
    t.cutoff = record.cutoff;
    t.origin = record.cutoffFromSettings ? CutoffOrigin::Settings : CutoffOrigin::Calibrated;
    t.raisedToMinimum = record.raisedToMinimum;
    t.fractionReaching = record.siteShareReachingCutoff;
    // The optional value and the reason it is missing travel together, so the report can say why
    // there is no p-value.
    t.cutoffPvalue = cutoffPvalue.value;
    t.cutoffPvalueMissing = cutoffPvalue.missing;
    return t;
}

std::vector<HistogramBin> histogramBins(const histogram& h) {
    std::vector<HistogramBin> bins;
    for (const histogram::OccupiedBin& b : h.occupiedBins()) bins.push_back({b.low, b.high, b.count});
    return bins;
}

ScanResults scanResults(const RunSettings& settings, const MotifRecord& record, const CutoffPvalue& cutoffPvalue,
                        const HitTally& tally, const SequenceCount& scanned) {
    ScanResults scan;
    scan.hitCount = tally.positions.total;
    scan.windows = windowsIn(scanned, record.model.motifLen);
    scan.readings = readingsPerWindow(settings);
    // Every reading of every window is one chance of a hit: a p-value of 0.0001 over 1000000
    // windows in 2 readings gives 200 expected hits. Without a p-value nothing is assigned.
    if (cutoffPvalue.value)
        scan.expectedByChance =
            *cutoffPvalue.value * static_cast<double>(scan.windows) * static_cast<double>(scan.readings);
    // Orders run from 0 up to and including the scan order; the second condition stops earlier if
    // the tally holds fewer histograms.
    for (int j = 0; j <= record.scanOrder && static_cast<std::size_t>(j) < tally.scores.size(); ++j) {
        OrderScanResult o;
        o.order = j;
        o.scoreBins = histogramBins(tally.scores[static_cast<std::size_t>(j)]);
        // A negative count is raised to 0 before the cast, which would otherwise turn it into a
        // huge unsigned number.
        for (const SummaryQuantile& q : summaryQuantiles(tally.scores[static_cast<std::size_t>(j)]))
            o.quantiles.push_back({q.fraction, q.value, static_cast<std::uint64_t>(q.count < 0 ? 0 : q.count)});
        scan.perOrder.push_back(std::move(o));
    }
    scan.positionBins = histogramBins(tally.positions);
    return scan;
}

// The cutoff p-values of records[first..] into `pvalues`, on up to `threads` threads.
// cutoffPvalue turns a refused table into a reason, so only a failure beyond that (out of
// memory) ends the report.
void buildMissingPvalues(const RunSettings& settings, const std::vector<MotifRecord>& records, std::size_t first,
                         unsigned threads, const ReportTableProgress& progress, std::vector<CutoffPvalue>& pvalues) {
    // first must not exceed the number of records, or this unsigned subtraction wraps around.
    const std::size_t count = records.size() - first;
    std::mutex told;
    std::size_t built = 0;
    runIndexed(threads, count, [&](std::size_t i) {
        // Each task writes only its own element of a vector sized beforehand, so the slow
        // computation needs no lock.
        pvalues[first + i] = cutoffPvalue(settings, records[first + i]);
        // The lock covers both the counter and the callback, so progress is never called by two
        // tasks at once and sees built rise by one from 1 to count.
        const std::lock_guard<std::mutex> lock(told);
        ++built;
        if (progress) progress(built, count);
    }, "not enough memory to build the report's p-value tables\n");
}

}  // namespace

int readingsPerWindow(const RunSettings& settings) {
    if (settings.WAY == '1' || settings.WAY == 'A') return 1;
    if (settings.WAY == '4' || settings.WAY == 'C') return 4;
    return 2;
}

MotifReportData reportDataFromRun(const RunSettings& settings, const MotifRecord& record,
                                  const CutoffPvalue& cutoffPvalue, const HitTally* tally,
                                  const SequenceCount& scanned) {
    const motif_mcmc& model = record.model;
    MotifReportData m;
    m.name = record.name;
    m.siteCount = model.numSites < 0 ? 0 : static_cast<std::uint64_t>(model.numSites);
    m.width = model.motifLen;
    m.letters = record.siteLetters;
    m.pValues = pValueMatrix(model);
    m.significanceLevel = kDependenceLevel;
    m.independentPositions = model.indepPositions;
    // Order 0 has no dependences, so the chains start at order 1. The second condition keeps k a
    // valid index for chainLayout.
    for (int k = 1; k <= model.maxOrder && static_cast<std::size_t>(k) < model.models.size(); ++k)
        m.chains.push_back(chainLayout(model, k));
    m.selection = modelSelection(settings, record);
    m.training = trainingScores(settings, record, cutoffPvalue);
    m.scanned = tally != nullptr;
    if (tally) m.scan = scanResults(settings, record, cutoffPvalue, *tally, scanned);
    return m;
}

std::vector<MotifReportData> reportDataFromRun(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                               const ScanOutcome* outcome, unsigned threads,
                                               const ReportTableProgress& progress) {
    // Only a leading run of records can have p-values from the pass. Taking the smaller size keeps
    // both the copy below and the subtraction in buildMissingPvalues within bounds.
    const std::size_t fromPass = outcome != nullptr ? std::min(outcome->cutoffPvalues.size(), records.size()) : 0;
    std::vector<CutoffPvalue> pvalues(records.size());
    for (std::size_t i = 0; i < fromPass; ++i) pvalues[i] = CutoffPvalue{outcome->cutoffPvalues[i], {}};
    buildMissingPvalues(settings, records, fromPass, threads, progress, pvalues);

    std::vector<MotifReportData> motifs;
    motifs.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The pointer refers into the outcome and is used only during the call below.
        const HitTally* tally = outcome != nullptr && i < outcome->tallies.size() ? &outcome->tallies[i] : nullptr;
        motifs.push_back(
            reportDataFromRun(settings, records[i], pvalues[i], tally, outcome ? outcome->scanned : SequenceCount{}));
    }
    return motifs;
}

RunDescription runDescription(const RunSettings& settings, const ScanOutcome* outcome, const std::string& sequenceFile,
                              const std::string& settingsFile, const std::string& program) {
    RunDescription run;
    run.sequenceFile = sequenceFile;
    run.settingsFile = settingsFile;
    run.backgroundFile = settings.bgseqFile;
    run.program = program;
    run.scanned = outcome != nullptr;
    if (outcome) {
        run.records = outcome->scanned.records;
        run.letters = outcome->scanned.letters;
    }
    run.readings = readingsPerWindow(settings);
    return run;
}

std::vector<std::string> reportPageFiles(const std::vector<MotifRecord>& records) {
    // Only the names are filled in, in record order, so this relies on motifPageFiles needing no
    // other field.
    std::vector<MotifReportData> named(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) named[i].name = records[i].name;
    return motifPageFiles(named);
}
