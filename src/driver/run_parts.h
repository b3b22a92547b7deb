// The parts of a run that the one-process run (Tivra_B) and the steps (run_steps) share: the
// training of every motif with its messages (run/motif_collection trains them), and the warning of hits
// left out of the BED file.
#pragma once
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/progress_line.h"
#include "run/motif_collection.h"
#include "run/motif_record.h"
#include "run/output_checks.h"
#include "run/report_data_from_run.h"
#include "run/scan_pass.h"
#include "run/settings.h"

// The motif files of motifDir, with a warning for every file there that looks like a motif
// file but is not read (JUNDCOPY.MF, c.mf.txt), so that a motif is not left out unnoticed.
MotifFileList listMotifFilesWithWarnings(const RunSettings& settings);

// Refuses, before any work, a --set line whose key is neither a settings key nor one of these
// motif names, suggesting the key it was probably meant to be.
void checkSetNames(const SettingsLayers& layers, const std::vector<std::string>& motifNames);
// The names the listed motif files give their motifs.
std::vector<std::string> motifNamesOf(const MotifFileList& files);

// Trains every motif file in list order, printing the count line and a progress line per motif,
// then a warning for every cutoff line of the settings that matches no trained motif (in byte
// order); the run's training, shared by the step train. The motifs train on `threads` threads,
// with the messages of one. No records: there was no motif file, and "No training motif file
// found!" has been printed; the run ends with status 1.
std::vector<MotifRecord> trainEveryMotif(const RunSettings& settings, const CutoffOverrides& overrides,
                                         const MotifFileList& motifFiles, ProgressLine& progress, unsigned threads);

// The warning of a sequence file without any record (empty or white space only): such a run
// succeeds with empty results, which a wrong or failed download must not pass for.
void warnNoRecord(bool noRecord, const std::string& seqFile);

// Once the motifs are known: the places of their files and of the report pages (with --report),
// checked against the inputs and the run's other results before the scan.
void checkMotifPlaces(const RunSettings& settings, const RunInputs& inputs, const CommandLine& line,
                      const std::vector<MotifRecord>& records);

// The warnings of a scan of the whole sequence file whose results would mislead: records that
// repeat an earlier record's label and offset, and a file that is mostly not DNA.
void warnMisleadingSequence(const ScanOutcome& outcome, const std::string& seqFile);

// The warning of hits that have no BED line (a negative start), after the results are written.
void warnBedLeftOut(const ScanOutcome& outcome, const ScanChoices& choices);

// The report's data of the scanned motifs; p-value tables the pass did not build are built on
// the run's threads behind a progress line of their own, cleared before anything else prints.
std::vector<MotifReportData> reportData(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                        const ScanOutcome& outcome, const CommandLine& line);
