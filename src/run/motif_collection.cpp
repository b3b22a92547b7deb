#include "run/motif_collection.h"

#include <exception>
#include <set>
#include <utility>

#include "run/kept_background.h"
#include "run/key_suggestion.h"
#include "run/motif_files.h"
#include "run/motif_trainer.h"

MotifFileList listMotifFiles(const RunSettings& settings) {
    std::vector<std::string> entries;
    std::vector<std::string> unread;
    MotifFileList list;
    list.count = read_dir(settings.motifDir, entries, &unread);
    for (const std::string& entry : entries) list.paths.push_back(settings.motifDir + "/" + entry);
    for (const std::string& entry : unread) list.unread.push_back(settings.motifDir + "/" + entry);
    return list;
}

std::vector<MotifRecord> trainMotifFiles(const RunSettings& settings, const CutoffOverrides& overrides,
                                         const MotifFileList& motifFiles, std::ostream* notes,
                                         const TrainingSteps& steps, unsigned threads) {
    KeptBackground background(settings.bgseqFile, static_cast<int>(motifFiles.paths.size()));
    // Read while the motif files are read and the first models learnt, which need no background.
    // A single motif learns its model in a moment and would only wait for that thread.
    if (threads > 1 && motifFiles.paths.size() > 1) background.readAhead();
    // Report files (printModel 1) are written while a motif trains; lest a later motif's files
    // outlast a failure, those runs train on one thread.
    MotifTrainer trainer(settings, overrides, motifFiles.paths, background, settings.writeReports() ? 1 : threads);
    std::vector<MotifRecord> records;
    for (std::size_t k = 0; k < trainer.count(); ++k) {
        if (!trainer.name(k).empty() && steps.starting) steps.starting(k + 1, trainer.count(), trainer.name(k));
        TrainedMotif motif = trainer.take(k);
        if (notes) *notes << motif.notes;
        if (motif.failure) std::rethrow_exception(motif.failure);
        records.push_back(std::move(*motif.record));
        if (steps.trained) steps.trained(records.back());
    }
    return records;
}

// A cutoff line whose name is no trained motif's (a misspelt key becomes one) changes nothing.
std::vector<std::string> unmatchedCutoffWarnings(const CutoffOverrides& overrides,
                                                 const std::vector<MotifRecord>& records) {
    std::set<std::string> trained;
    for (const MotifRecord& record : records) trained.insert(record.name);
    const std::vector<std::string> keys = settingsKeys();
    std::vector<std::string> warnings;
    for (const auto& entry : overrides) {
        if (trained.count(entry.first)) continue;
        std::string line = "Warning: the settings line for " + entry.first + " names no motif and is ignored";
        const std::string meant = nearestKey(entry.first, keys);
        if (!meant.empty()) line += " (did you mean " + meant + "?)";
        warnings.push_back(line + "\n");
    }
    return warnings;
}
