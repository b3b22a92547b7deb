// The run driver: command line, settings, training of every motif, scanning pass.
#pragma once

// Runs the whole program and returns its exit status. The command line's own faults are
// reported here; the failures of the run itself arrive as a RunError, which main reports.
int Tivra_B(int argc, char** argv);

#include <string>
#include <vector>

#include "driver/progress_line.h"
#include "run/motif_record.h"
#include "run/scan_pass.h"
#include "run/settings.h"

// The motif files of the motif directory, as paths in the order the directory lists them;
// count is -1 when the directory cannot be read.
struct MotifFileList {
    int count = 0;
    std::vector<std::string> paths;
};
MotifFileList listMotifFiles(const RunSettings& settings);

// Trains every motif file in list order, printing the count line and a progress line per motif,
// then a warning for every cutoff line of the settings that matches no trained motif (in byte
// order); the run's training, shared by the step train. No records: there was no motif file,
// and "No training motif file found!" has been printed; the run ends with status 1.
std::vector<MotifRecord> trainEveryMotif(const RunSettings& settings, const CutoffOverrides& overrides,
                                         const MotifFileList& motifFiles, ProgressLine& progress);


// The warning of a sequence file without any record (empty or white space only): such a run
// succeeds with empty results, which a wrong or failed download must not pass for.
void warnNoRecord(bool noRecord, const std::string& seqFile);

// The warning of hits that have no BED line (a negative start), after the results are written.
void warnBedLeftOut(const ScanOutcome& outcome, const ScanChoices& choices);
