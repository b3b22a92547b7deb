/*
 * Trains one motif from its sites and appends the results to the shared TrainedMotifs: first the
 * foreground model and its order, then a background model built from them, then the score cutoff
 * that needs both. The order comes from BIC, AIC or the model's maximum, the cutoff from an
 * override or a calibration. The scanning pass reads these vectors by motif index, so they must
 * grow in step, one motif per call.
 */
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <utility>

#include "cutoff/setCutOff_B.h"
#include "driver/output_file.h"
#include "driver/trained_motifs.h"

namespace {

double pickCutoff(const setCutOff& cal, bool linear, bool logRatio, int k) {
    if (linear) return logRatio ? cal.cutLgRatioL[k] : cal.cutLgProbL[k];
    return logRatio ? cal.cutLgRatioC[k] : cal.cutLgProbC[k];
}

void writeModelReport(const std::string& path, const std::string& motifName, motif_mcmc& model) {
    std::ofstream out(path);
    if (!out) {
        std::cerr << "can't open file:" << path << std::endl;
        std::exit(1);
    }
    out << kProgramWord << " Markov model for motif " << motifName << std::endl;
    model.print_Model(out);
    closeOutputOrDie(out, path);
}

}  // namespace

void trainMotif(const RunSettings& settings, const std::map<std::string, double>& cutoffOverrides,
                const std::string& motifName, const std::string& motifPath,
                std::vector<std::string>& sites, TrainedMotifs& trained) {
    motif_mcmc model(sites, settings.MaxMcOrder, settings.mcPrior, &std::cout);

    int k;
    // Model 0 lets the criterion pick order and structure for each motif, and linearFlags grows in
    // this case alone, the same case in which the scanning pass reads it. For other models
    // linearStructure must be set before the call.
    if (settings.model == 0) {
        bool linear;
        if (settings.useBic()) {
            k = model.bicOrder;
            linear = model.bicIsLinear;
        } else {
            k = model.aicOrder;
            linear = model.aicIsLinear;
        }
        trained.linearFlags.push_back(linear);
        trained.linearStructure = linear;
    } else {
        k = model.maxOrder;
    }
    const bool linear = trained.linearStructure;
    const bool logRatio = settings.logRatioScoring();

    trained.scanOrders.push_back(static_cast<int16_t>(k));
    trained.motifModels.push_back(std::move(model));
    // The local model has been moved from, so later steps go through m. Appending to motifModels
    // could reallocate it and leave m dangling.
    motif_mcmc& m = trained.motifModels.back();

    trained.bgModels.emplace_back(k, settings.mcPrior + 0.1, m.indepPositions, m.positionOrder,
                                  settings.bgseqFile, &std::cout);
    motif_bg& bg = trained.bgModels.back();

    const auto override = cutoffOverrides.find(motifName);
    double c;
    // With reports on, the calibration runs even when an override supplies the cutoff, because its
    // constructor also receives the .cutoff path.
    if (settings.writeReports()) {
        setCutOff cal(sites, m, bg, k, settings.testRate, settings.outDir + "/" + motifName + ".cutoff");
        c = override != cutoffOverrides.end() ? override->second : pickCutoff(cal, linear, logRatio, k);
        writeModelReport(settings.outDir + "/" + motifName + ".model", motifName, m);
    } else if (override != cutoffOverrides.end()) {
        c = override->second;
    } else {
        setCutOff cal(sites, m, bg, k, settings.testRate);
        c = pickCutoff(cal, linear, logRatio, k);
    }

    const char* note = "";
    // The minimum applies to overrides too: with log-ratio scoring, an override of 2 under a
    // minLogRatio of 3 is stored as 3.
    if (logRatio && c < settings.minLogRatio) {
        std::cerr << "Warning: some motifs in your training set (" << motifPath
                  << ") are not much better than background sequences\n"
                  << "The cutoff is changed from " << c << " to the minimum cutoff value "
                  << settings.minLogRatio << std::endl;
        c = settings.minLogRatio;
        note = " (set to the minimum)";
    } else if (!logRatio && c < settings.minLogProb) {
        std::cerr << "Warning: the log probabilities of some motifs in your training set (" << motifPath
                  << ") are less than the minimum cutoff value\n"
                  << "The cutoff is changed from " << c << " to the minimum cutoff value "
                  << settings.minLogProb << std::endl;
        c = settings.minLogProb;
        note = " (set to the minimum)";
    }
    trained.motifCutoffs.push_back(c);
    std::cout << motifName << '\t' << k << '\t' << c << note << std::endl;
}
