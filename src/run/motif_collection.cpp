#include "run/motif_collection.h"

#include <set>

#include "run/kept_background.h"
#include "run/key_suggestion.h"
#include "run/motif_files.h"
#include "run/train_motif.h"

MotifFileList listMotifFiles(const RunSettings& settings) {
    std::vector<std::string> entries;
    MotifFileList list;
    list.count = read_dir(settings.motifDir, entries);
    for (const std::string& entry : entries) list.paths.push_back(settings.motifDir + "/" + entry);
    return list;
}

std::vector<MotifRecord> trainMotifFiles(const RunSettings& settings, const CutoffOverrides& overrides,
                                         const MotifFileList& motifFiles, std::ostream* notes,
                                         const TrainingSteps& steps) {
    KeptBackground background(settings.bgseqFile, static_cast<int>(motifFiles.paths.size()));
    std::vector<MotifRecord> records;
    MotifNameOwners nameOwners;
    for (const std::string& path : motifFiles.paths) {
        MotifFile motif = readMotifFile(path, settings.MaxMcOrder, nameOwners);
        if (steps.starting) steps.starting(records.size() + 1, motifFiles.paths.size(), motif.name);
        records.push_back(trainMotif(settings, overrides, motif, path, notes, &background));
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
