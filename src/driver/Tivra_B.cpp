#include "driver/Tivra_B.h"

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/progress_line.h"
#include "report/report.h"
#include "driver/run_steps.h"
#include "run/motif_files.h"
#include "run/kept_background.h"
#include "run/motif_record.h"
#include "run/report_data_from_run.h"
#include "run/output_checks.h"
#include "run/scan_pass.h"
#include "run/settings.h"
#include "run/train_motif.h"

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
// it is named, in the byte order of the names.
void warnUnmatchedCutoffs(const CutoffOverrides& overrides, const std::vector<MotifRecord>& records) {
    std::set<std::string> trained;
    for (const MotifRecord& record : records) trained.insert(record.name);
    for (const auto& entry : overrides)
        if (!trained.count(entry.first))
            std::cerr << "Warning: the settings line for " << entry.first << " names no motif and is ignored\n";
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
// motifs.
std::vector<MotifRecord> trainEveryMotif(const RunSettings& settings, const CutoffOverrides& overrides,
                                         const MotifFileList& motifFiles, ProgressLine& progress) {
    std::cout << "Total number of motif files:\t" << motifFiles.count << "\n";
    const KeptBackground background(settings.bgseqFile, static_cast<int>(motifFiles.paths.size()));
    std::vector<MotifRecord> records;
    MotifNameOwners nameOwners;
    for (const std::string& path : motifFiles.paths) {
        MotifFile motif = readMotifFile(path, settings.MaxMcOrder, nameOwners);
        progress.training(records.size() + 1, motifFiles.paths.size(), motif.name);
        records.push_back(trainMotif(settings, overrides, motif, path, &std::cout, background.readPath()));
        reportTrainedMotif(settings, records.back(), progress);
    }
    progress.clear();
    warnUnmatchedCutoffs(overrides, records);
    if (records.empty()) std::cerr << "No training motif file found!" << std::endl;
    return records;
}

void warnBedLeftOut(const ScanOutcome& outcome, const ScanChoices& choices) {
    if (outcome.bedLeftOut > 0)
        std::cerr << "Warning: " << outcome.bedLeftOut
                  << (outcome.bedLeftOut == 1 ? " hit with a negative start was" : " hits with a negative start were")
                  << " left out of the BED file " << choices.bedFile << "\n";
}

int Tivra_B(int argc, char** argv) {
    CommandLine line;
    CommandLineError error;
    if (!parseCommandLine(argc, argv, line, error)) {
        std::cerr << error.message;
        if (error.withUsage) writeUsage(std::cerr);
        return 1;
    }
    if (line.help) {
        writeHelp(std::cout);
        return 0;
    }
    if (line.version) {
        writeVersion(std::cout);
        return 0;
    }
    if (line.subcommand != Subcommand::None) return runStep(line);
    if (!line.models.empty() || line.shardCount != 0 || !line.partial.empty()) {
        std::cerr << "--models, --shard and --partial belong to the steps train, scan and merge\n";
        writeUsage(std::cerr);
        return 1;
    }
    const std::vector<std::string>& args = line.positional;
    if (args.empty()) {
        writeUsage(std::cout);
        return 0;
    }
    if (args.size() > 2) {
        writeUsage(std::cerr);
        return 1;
    }
    const std::string settingsFile = args.size() == 2 ? args[1] : std::string(kProgramWord) + ".conf";

    RunSettings settings;
    CutoffOverrides cutoffOverrides;
    readSettings(settingsFile, settings, cutoffOverrides);
    settings.acgtOnly = line.acgtOnly;
    // A report that could not be written must not cost the whole run first.
    if (!line.reportDir.empty()) prepareReportDir(line.reportDir);

    // Where the results go is checked, and the output directory taken, before any work.
    const MotifFileList motifFiles = listMotifFiles(settings);
    checkResultPlaces(settings, RunInputs{args[0], settingsFile, motifFiles.paths}, line.scan.bedFile);
    const OutDirLock outDirLock(settings.outDir);

    // With read-ahead the first record is read while the motifs are trained.
    std::unique_ptr<RecordStream> reading = startReading(args[0], line.threads);
    // Cleared by its destructor also when a failure ends the run, before main prints it.
    ProgressLine progress(!line.quiet);
    const std::vector<MotifRecord> records = trainEveryMotif(settings, cutoffOverrides, motifFiles, progress);
    if (records.empty()) return 1;
    progress.startScanning();
    const ScanOutcome outcome =
        runScanningPass(settings, records, args[0], line.threads, line.scan, &progress, std::move(reading));
    progress.clear();
    if (!line.reportDir.empty()) writeReport(line.reportDir, reportDataFromRun(settings, records, outcome.tallies));
    std::cout.flush();
    warnBedLeftOut(outcome, line.scan);
    return 0;
}
