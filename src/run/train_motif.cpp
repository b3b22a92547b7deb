#include "run/train_motif.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "cutoff/setCutOff_B.h"
#include "model/table_limit.h"
#include "output/result_file.h"
#include "run/null_tails.h"

namespace {

// The Markov order a motif is scanned at and its structure: the information criterion's choice
// when the settings leave it to the motif, else the model's maximum order in the fixed structure.
struct ScanChoice {
    int order;
    bool linear;
};

ScanChoice scanChoice(const RunSettings& settings, const motif_mcmc& model) {
    if (settings.model != 0) return {model.maxOrder, settings.linearStructure()};
    if (settings.useBic()) return {model.bicOrder, model.bicIsLinear};
    return {model.aicOrder, model.aicIsLinear};
}

double pickCutoff(const setCutOff& cal, bool linear, bool logRatio, int k) {
    if (linear) return logRatio ? cal.cutLgRatioL[k] : cal.cutLgProbL[k];
    return logRatio ? cal.cutLgRatioC[k] : cal.cutLgProbC[k];
}

void writeModelReport(const std::string& path, const std::string& motifName, motif_mcmc& model) {
    ResultFile file(path);
    file.out() << kProgramWord << " Markov model for motif " << motifName << std::endl;
    model.print_Model(file.out());
    file.close();
}

const std::vector<double>& pickSiteScores(setCutOff& cal, bool linear, bool logRatio, int k) {
    if (linear) return logRatio ? cal.siteLgRatioL[k] : cal.siteLgProbL[k];
    return logRatio ? cal.siteLgRatioC[k] : cal.siteLgProbC[k];
}

// The cutoff before the minimum: the settings' fixed cutoff for the motif when there is one, else
// the calibration's for the scan order, structure and score kind. The calibration runs under a
// fixed cutoff too, as it scores the training sites the report shows; with reports on it writes
// the ".cutoff" report, and the ".model" report follows it.
double findCutoff(const RunSettings& settings, const CutoffOverrides& overrides, std::vector<std::string>& sites,
                  MotifRecord& record, int k) {
    const auto fixed = overrides.find(record.name);
    const bool logRatio = settings.logRatioScoring();
    std::optional<setCutOff> cal;
    if (settings.writeReports()) {
        // The calibration writes the report itself, by name: into the file that takes the
        // report's place when complete. The messages are the calibration's own.
        AtomicFile report;
        openAtomic(report, record.cutoffReport, "can not open file:");
        cal.emplace(sites, record.model, record.background, k, settings.testRate, report.writePath());
        if (report.commit() != 0) throw RunError("can not write file:" + record.cutoffReport + "\n");
    } else {
        cal.emplace(sites, record.model, record.background, k, settings.testRate);
    }
    record.cutoffFromSettings = fixed != overrides.end();
    const double c = record.cutoffFromSettings ? fixed->second : pickCutoff(*cal, record.linear, logRatio, k);
    if (settings.writeReports()) writeModelReport(record.modelReport, record.name, record.model);
    record.siteScores = pickSiteScores(*cal, record.linear, logRatio, k);
    return c;
}

// Letters of the sites at each of the first `width` positions (the model has lower-cased them).
std::vector<LetterCounts> countSiteLetters(const std::vector<std::string>& sites, int width) {
    std::vector<LetterCounts> counts(static_cast<std::size_t>(width));
    for (const std::string& site : sites)
        for (std::size_t i = 0; i < counts.size() && i < site.size(); ++i) {
            LetterCounts& c = counts[i];
            switch (site[i]) {
                case 'a': case 'A': ++c.a; break;
                case 'c': case 'C': ++c.c; break;
                case 'g': case 'G': ++c.g; break;
                case 't': case 'T': ++c.t; break;
                default: ++c.other; break;
            }
        }
    return counts;
}

// The share of the scored training sites at or above the cutoff used (a score that is not a
// number reaches nothing).
double shareReaching(const std::vector<double>& scores, double cutoff) {
    if (scores.empty()) return 0.0;
    std::size_t reaching = 0;
    for (double s : scores) reaching += s >= cutoff ? 1 : 0;
    return static_cast<double>(reaching) / static_cast<double>(scores.size());
}

// A cutoff below the minimum of the score kind is raised to it; a cutoff that is not a number stays.
void raiseToMinimum(const RunSettings& settings, MotifRecord& record) {
    const double minimum = settings.logRatioScoring() ? settings.minLogRatio : settings.minLogProb;
    record.raisedToMinimum = record.cutoffBeforeMinimum < minimum;
    record.cutoff = record.raisedToMinimum ? minimum : record.cutoffBeforeMinimum;
}

// A cutoff that is not a number, or infinite, would scan for nothing (or everything) and report
// it as success.
void requireFiniteCutoff(const RunSettings& settings, const MotifRecord& record) {
    if (std::isfinite(record.cutoff)) return;
    std::ostringstream text;
    text << "Error: the cutoff of motif " << record.name << " (" << record.motifFile << ") is " << record.cutoff
         << ", not a finite number; check mcPrior " << settings.mcPrior << " and any fixed cutoff line for "
         << record.name << " in the settings file\n";
    throw RunError(text.str());
}

// The training of one motif with the background records `backgroundRecords` hands over, asked
// for only once the motif model is trained (its faults come first); `backgroundName` is the
// background as messages and reports name it.
template <typename BackgroundRecords>
MotifRecord trainWith(const RunSettings& settings, const CutoffOverrides& overrides, MotifFile& motif,
                      const std::string& motifPath, std::ostream* notes, BackgroundRecords&& backgroundRecords,
                      const std::string& backgroundName, unsigned threads) {
    const bool matrix = !motif.columns.empty();
    if (!matrix) {
        // The tables' size follows from the width and the order alone: a model too large is
        // refused before the minutes and gigabytes its training would take. A matrix is of order 0.
        const long long width = motif.sites.empty() ? 0 : static_cast<long long>(motif.sites.front().size());
        requireTablesWithinLimit(motif.name, motifPath, width, requestedOrder(settings.MaxMcOrder, width));
    }
    motif_mcmc model = matrix ? motif_mcmc(motif.columns, settings.mcPrior, settings.priorKind())
                              : motif_mcmc(motif.sites, settings.MaxMcOrder, settings.mcPrior, notes, settings.priorKind());
    // A matrix has no dependences to chain and no sites to choose an order by.
    const ScanChoice choice = matrix ? ScanChoice{0, true} : scanChoice(settings, model);
    motif_bg background = backgroundRecords([&](const PackedBackground& records) {
        // Every position of a matrix is independent, so the background's order is always reset to
        // 0, which is no news for a model of order 0.
        return motif_bg(choice.order, settings.mcPrior + 0.1, model.indepPositions, model.positionOrder, records,
                        matrix ? nullptr : notes, settings.priorKind(), threads);
    });
    background.bgFileName = backgroundName;
    MotifRecord record{.name = motif.name,
                       .motifFile = motifPath,
                       .model = std::move(model),
                       .background = std::move(background),
                       .scanOrder = static_cast<int16_t>(choice.order),
                       .linear = choice.linear};
    record.matrixColumns = std::move(motif.columns);
    setResultPaths(settings, record);
    if (matrix) {
        // No sites to calibrate from: a fixed cutoff line, else the p-value bound below.
        const auto fixed = overrides.find(record.name);
        record.cutoffFromSettings = fixed != overrides.end();
        if (record.cutoffFromSettings) record.cutoffBeforeMinimum = fixed->second;
        if (settings.writeReports()) writeModelReport(record.modelReport, record.name, record.model);
    } else {
        record.siteLetters = countSiteLetters(motif.sites, record.model.motifLen);
        record.cutoffBeforeMinimum = findCutoff(settings, overrides, motif.sites, record, choice.order);
    }
    // A p-value bound takes the calibration's place; a fixed cutoff line still wins over both.
    if (const std::optional<double> bound = cutoffPvalueBound(settings, record)) {
        double best = 0.0;
        record.cutoffBeforeMinimum = cutoffAtPvalue(settings, record, *bound, &best);
        if (best > *bound) record.bestWindowPvalue = best;
    }
    raiseToMinimum(settings, record);
    record.siteShareReachingCutoff = shareReaching(record.siteScores, record.cutoff);
    requireFiniteCutoff(settings, record);
    return record;
}

}  // namespace

MotifRecord trainMotif(const RunSettings& settings, const CutoffOverrides& overrides, MotifFile& motif,
                       const std::string& motifPath, std::ostream* notes, KeptBackground* kept, unsigned threads) {
    auto records = [&](const auto& train) {
        if (kept) return train(kept->records());
        return train(PackedBackground(settings.bgseqFile));
    };
    return trainWith(settings, overrides, motif, motifPath, notes, records, settings.bgseqFile, threads);
}

MotifRecord trainMotif(const RunSettings& settings, const CutoffOverrides& overrides, MotifFile& motif,
                       const std::string& motifPath, const PackedBackground& background, std::ostream* notes) {
    auto records = [&](const auto& train) { return train(background); };
    return trainWith(settings, overrides, motif, motifPath, notes, records, background.fileName(), 1);
}

std::optional<double> cutoffPvalueBound(const RunSettings& settings, const MotifRecord& record) {
    if (record.cutoffFromSettings) return std::nullopt;
    if (settings.maxPvalue) return settings.maxPvalue;
    if (!record.matrixColumns.empty()) return kMatrixMaxPvalue;
    return std::nullopt;
}

std::string matrixCutoffNote(const RunSettings& settings, const MotifRecord& record) {
    if (record.matrixColumns.empty()) return {};
    std::ostringstream text;
    text << "Note: motif " << record.name << " (" << record.motifFile << ") is a count matrix, scanned at Markov order 0: ";
    if (const std::optional<double> bound = cutoffPvalueBound(settings, record))
        text << "its cutoff is the score of p-value " << *bound
             << (settings.maxPvalue ? " (maxPvalue)" : " (maxPvalue when the settings give none)");
    else
        text << "its cutoff is the settings' fixed cutoff";
    text << "\n";
    return text.str();
}

std::string raisedCutoffWarning(const RunSettings& settings, const MotifRecord& record) {
    if (!record.raisedToMinimum) return {};
    std::ostringstream text;
    if (settings.logRatioScoring())
        text << "Warning: some motifs in your training set (" << record.motifFile
             << ") are not much better than background sequences\n";
    else
        text << "Warning: the log probabilities of some motifs in your training set (" << record.motifFile
             << ") are less than the minimum cutoff value\n";
    text << "The cutoff is changed from " << record.cutoffBeforeMinimum << " to the minimum cutoff value "
         << record.cutoff << "\n";
    return text.str();
}

void setResultPaths(const RunSettings& settings, MotifRecord& record) {
    const std::string base = settings.outDir + "/" + record.name;
    if (settings.writeReports()) {
        if (record.matrixColumns.empty()) record.cutoffReport = base + ".cutoff";
        record.modelReport = base + ".model";
    }
    for (int j = 0; j <= record.scanOrder; ++j) {
        const std::string orderBase = base + "_mc" + std::to_string(j);
        record.scoreHistogramFiles.push_back(orderBase + ".txt");
        record.positionHistogramFiles.push_back(orderBase + ".loc");
    }
}
