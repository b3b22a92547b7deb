// The motifs of a run's motif directory: listing their files and training every one of them in
// list order, with the background read once for all. The one-process run, the step train and
// the Python module all train a collection through here; what is said about it is left to them.
#pragma once
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "run/motif_record.h"
#include "run/settings.h"

// The motif files of the motif directory, as paths in the order the directory lists them;
// count is -1 when the directory cannot be read.
struct MotifFileList {
    int count = 0;
    std::vector<std::string> paths;
    // Regular files of the directory that look like motif files but are not read, as paths in
    // byte order of their names.
    std::vector<std::string> unread{};
};
MotifFileList listMotifFiles(const RunSettings& settings);

// Told as the training goes: a motif file read and about to be trained (its number from 1, the
// number of files, its name), and a motif trained.
struct TrainingSteps {
    std::function<void(std::size_t number, std::size_t total, const std::string& name)> starting;
    std::function<void(const MotifRecord& record)> trained;
};

// Reads and trains every motif file in list order; the models' notes (a lowered maximum order)
// go to `notes` when given. With several threads the motifs train side by side, and each one's
// notes and steps come when its turn comes, in list order, as one thread gives them: at a
// failure, those of the motifs before it and the notes of the failing one, nothing of later
// ones. The first fault throws its RunError.
std::vector<MotifRecord> trainMotifFiles(const RunSettings& settings, const CutoffOverrides& overrides,
                                         const MotifFileList& motifFiles, std::ostream* notes,
                                         const TrainingSteps& steps = {}, unsigned threads = 1);

// One warning line (with its line end) per cutoff line of the settings whose name is no trained
// motif's, in byte order of the names, with the key it was probably meant to be.
std::vector<std::string> unmatchedCutoffWarnings(const CutoffOverrides& overrides,
                                                 const std::vector<MotifRecord>& records);
