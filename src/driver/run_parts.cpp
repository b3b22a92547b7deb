#include "driver/run_parts.h"

#include <iostream>
#include <string>
#include <vector>

#include "run/train_motif.h"

namespace {

// The progress line of a trained motif on standard output, after the warning of a cutoff raised
// to the minimum on standard error.
void reportTrainedMotif(const RunSettings& settings, const MotifRecord& record, ProgressLine& progress) {
    progress.clear();
    std::cerr << raisedCutoffWarning(settings, record) << std::flush;
    std::cout << record.name << '\t' << record.scanOrder << '\t' << record.cutoff
              << (record.raisedToMinimum ? " (set to the minimum)" : "") << std::endl;
}

}  // namespace

// Every motif file, read and trained in list order, with the count line first and a progress
// line per motif; then the cutoff lines that matched no motif, and the message of a run without
// motifs. With several threads the motifs train side by side (run/motif_collection), and each
// one's messages are printed when its turn comes, so that the run prints what one thread prints.
std::vector<MotifRecord> trainEveryMotif(const RunSettings& settings, const CutoffOverrides& overrides,
                                         const MotifFileList& motifFiles, ProgressLine& progress, unsigned threads) {
    std::cout << "Total number of motif files:\t" << motifFiles.count << "\n";
    TrainingSteps steps;
    steps.starting = [&](std::size_t number, std::size_t total, const std::string& name) {
        progress.training(number, total, name);
    };
    steps.trained = [&](const MotifRecord& record) { reportTrainedMotif(settings, record, progress); };
    const std::vector<MotifRecord> records =
        trainMotifFiles(settings, overrides, motifFiles, &std::cout, steps, threads);
    progress.clear();
    for (const std::string& warning : unmatchedCutoffWarnings(overrides, records)) std::cerr << warning;
    std::cerr.flush();
    if (records.empty()) std::cerr << "No training motif file found!" << std::endl;
    return records;
}

void warnNoRecord(bool noRecord, const std::string& seqFile) {
    if (noRecord) std::cerr << "Warning: the sequence file " << seqFile << " holds no sequence record\n";
}

void warnBedLeftOut(const ScanOutcome& outcome, const ScanChoices& choices) {
    if (outcome.bedLeftOut > 0)
        std::cerr << "Warning: " << outcome.bedLeftOut
                  << (outcome.bedLeftOut == 1 ? " hit with a negative start was" : " hits with a negative start were")
                  << " left out of the BED file " << choices.bedFile << "\n";
}

std::vector<MotifReportData> reportData(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                        const ScanOutcome& outcome, const CommandLine& line) {
    ProgressLine progress(!line.quiet);
    return reportDataFromRun(settings, records, &outcome, line.threads,
                             [&](std::size_t built, std::size_t count) { progress.reportTables(built, count); });
}
