#include "driver/run_parts.h"

#include <exception>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "run/key_suggestion.h"
#include "run/kept_background.h"
#include "run/motif_files.h"
#include "run/motif_trainer.h"

namespace {

// The progress line of a trained motif on standard output, after the warning of a cutoff raised
// to the minimum on standard error.
void reportTrainedMotif(const RunSettings& settings, const MotifRecord& record, ProgressLine& progress) {
    progress.clear();
    if (record.raisedToMinimum) {
        if (settings.logRatioScoring())
            std::cerr << "Warning: some motifs in your training set (" << record.motifFile
                      << ") are not much better than background sequences\n";
        else
            std::cerr << "Warning: the log probabilities of some motifs in your training set (" << record.motifFile
                      << ") are less than the minimum cutoff value\n";
        std::cerr << "The cutoff is changed from " << record.cutoffBeforeMinimum << " to the minimum cutoff value "
                  << record.cutoff << std::endl;
    }
    std::cout << record.name << '\t' << record.scanOrder << '\t' << record.cutoff
              << (record.raisedToMinimum ? " (set to the minimum)" : "") << std::endl;
}

// A cutoff line whose name is no trained motif's (a misspelt key becomes one) changes nothing;
// it is named, in the byte order of the names, with the key it was probably meant to be.
void warnUnmatchedCutoffs(const CutoffOverrides& overrides, const std::vector<MotifRecord>& records) {
    std::set<std::string> trained;
    for (const MotifRecord& record : records) trained.insert(record.name);
    const std::vector<std::string> keys = settingsKeys();
    for (const auto& entry : overrides) {
        if (trained.count(entry.first)) continue;
        std::cerr << "Warning: the settings line for " << entry.first << " names no motif and is ignored";
        const std::string meant = nearestKey(entry.first, keys);
        if (!meant.empty()) std::cerr << " (did you mean " << meant << "?)";
        std::cerr << "\n";
    }
    std::cerr.flush();
}

}  // namespace

MotifFileList listMotifFiles(const RunSettings& settings) {
    std::vector<std::string> entries;
    MotifFileList list;
    list.count = read_dir(settings.motifDir, entries);
    for (const std::string& entry : entries) list.paths.push_back(settings.motifDir + "/" + entry);
    return list;
}

// Every motif file, read and trained in list order, with the count line first and a progress
// line per motif; then the cutoff lines that matched no motif, and the message of a run without
// motifs. With several threads the motifs train side by side, and each one's messages are
// printed when its turn comes, so that the run prints what one thread prints: at a failure, the
// messages of the motifs before it and the notes of the failing one, nothing of later ones.
// Report files (printModel 1) are written while a motif trains; lest a later motif's files
// outlast a failure, those runs train on one thread.
std::vector<MotifRecord> trainEveryMotif(const RunSettings& settings, const CutoffOverrides& overrides,
                                         const MotifFileList& motifFiles, ProgressLine& progress, unsigned threads) {
    std::cout << "Total number of motif files:\t" << motifFiles.count << "\n";
    KeptBackground background(settings.bgseqFile, static_cast<int>(motifFiles.paths.size()));
    std::vector<MotifRecord> records;
    {
        MotifTrainer trainer(settings, overrides, motifFiles.paths, background,
                             settings.writeReports() ? 1 : threads);
        for (std::size_t k = 0; k < trainer.count(); ++k) {
            if (!trainer.name(k).empty()) progress.training(k + 1, motifFiles.paths.size(), trainer.name(k));
            TrainedMotif motif = trainer.take(k);
            std::cout << motif.notes;
            if (motif.failure) std::rethrow_exception(motif.failure);
            records.push_back(std::move(*motif.record));
            reportTrainedMotif(settings, records.back(), progress);
        }
    }
    progress.clear();
    warnUnmatchedCutoffs(overrides, records);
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
