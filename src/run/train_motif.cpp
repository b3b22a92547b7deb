#include "run/train_motif.h"

#include <fstream>
#include <utility>

#include "cutoff/setCutOff_B.h"
#include "output/result_file.h"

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

void setResultPaths(const RunSettings& settings, MotifRecord& record) {
    const std::string base = settings.outDir + "/" + record.name;
    if (settings.writeReports()) {
        record.cutoffReport = base + ".cutoff";
        record.modelReport = base + ".model";
    }
    for (int j = 0; j <= record.scanOrder; ++j) {
        const std::string orderBase = base + "_mc" + std::to_string(j);
        record.scoreHistogramFiles.push_back(orderBase + ".txt");
        record.positionHistogramFiles.push_back(orderBase + ".loc");
    }
}

double pickCutoff(const setCutOff& cal, bool linear, bool logRatio, int k) {
    if (linear) return logRatio ? cal.cutLgRatioL[k] : cal.cutLgProbL[k];
    return logRatio ? cal.cutLgRatioC[k] : cal.cutLgProbC[k];
}

void writeModelReport(const std::string& path, const std::string& motifName, motif_mcmc& model) {
    std::ofstream out = openResultFile(path);
    out << kProgramWord << " Markov model for motif " << motifName << std::endl;
    model.print_Model(out);
    closeResultFile(out, path);
}

// The cutoff before the minimum: the settings' fixed cutoff for the motif when there is one, else
// the calibration's for the scan order, structure and score kind. With reports on, the
// calibration runs (and writes the ".cutoff" report) even under a fixed cutoff, and the ".model"
// report follows it.
double findCutoff(const RunSettings& settings, const CutoffOverrides& overrides, std::vector<std::string>& sites,
                  MotifRecord& record, int k) {
    const auto fixed = overrides.find(record.name);
    const bool logRatio = settings.logRatioScoring();
    if (settings.writeReports()) {
        setCutOff cal(sites, record.model, record.background, k, settings.testRate, record.cutoffReport);
        const double c = fixed != overrides.end() ? fixed->second : pickCutoff(cal, record.linear, logRatio, k);
        writeModelReport(record.modelReport, record.name, record.model);
        return c;
    }
    if (fixed != overrides.end()) return fixed->second;
    setCutOff cal(sites, record.model, record.background, k, settings.testRate);
    return pickCutoff(cal, record.linear, logRatio, k);
}

// A cutoff below the minimum of the score kind is raised to it; a cutoff that is not a number stays.
void raiseToMinimum(const RunSettings& settings, MotifRecord& record) {
    const double minimum = settings.logRatioScoring() ? settings.minLogRatio : settings.minLogProb;
    record.raisedToMinimum = record.cutoffBeforeMinimum < minimum;
    record.cutoff = record.raisedToMinimum ? minimum : record.cutoffBeforeMinimum;
}

}  // namespace

MotifRecord trainMotif(const RunSettings& settings, const CutoffOverrides& overrides, MotifFile& motif,
                       const std::string& motifPath) {
    motif_mcmc model(motif.sites, settings.MaxMcOrder, settings.mcPrior);
    const ScanChoice choice = scanChoice(settings, model);
    motif_bg background(choice.order, settings.mcPrior + 0.1, model.indepPositions, model.positionOrder,
                        settings.bgseqFile);
    MotifRecord record{.name = motif.name,
                       .motifFile = motifPath,
                       .model = std::move(model),
                       .background = std::move(background),
                       .scanOrder = static_cast<int16_t>(choice.order),
                       .linear = choice.linear};
    setResultPaths(settings, record);
    record.cutoffBeforeMinimum = findCutoff(settings, overrides, motif.sites, record, choice.order);
    raiseToMinimum(settings, record);
    return record;
}
