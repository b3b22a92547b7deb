#include "driver/Tivra_B.h"

#include <iostream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/progress_line.h"
#include "report/report.h"
#include "run/motif_files.h"
#include "run/motif_record.h"
#include "run/report_data_from_run.h"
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

// Every motif file of the motif directory, read and trained in the order the directory lists
// them, with the count line first and a progress line per motif.
std::vector<MotifRecord> trainEveryMotif(const RunSettings& settings, const CutoffOverrides& overrides,
                                         ProgressLine& progress) {
    std::vector<std::string> motifFiles;
    const int fileCount = read_dir(settings.motifDir, motifFiles);
    std::cout << "Total number of motif files:\t" << fileCount << "\n";

    std::vector<MotifRecord> records;
    MotifNameOwners nameOwners;
    for (const std::string& entry : motifFiles) {
        const std::string path = settings.motifDir + "/" + entry;
        MotifFile motif = readMotifFile(path, settings.MaxMcOrder, nameOwners);
        progress.training(records.size() + 1, motifFiles.size(), motif.name);
        records.push_back(trainMotif(settings, overrides, motif, path, &std::cout));
        reportTrainedMotif(settings, records.back(), progress);
    }
    return records;
}

}  // namespace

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
    // A report that could not be written must not cost the whole run first.
    if (!line.reportDir.empty()) prepareReportDir(line.reportDir);

    // Cleared by its destructor also when a failure ends the run, before main prints it.
    ProgressLine progress(!line.quiet);
    const std::vector<MotifRecord> records = trainEveryMotif(settings, cutoffOverrides, progress);
    if (records.empty()) {
        std::cerr << "No training motif file found!" << std::endl;
        return 1;
    }
    progress.startScanning();
    const ScanOutcome outcome = runScanningPass(settings, records, args[0], line.threads, line.scan, &progress);
    progress.clear();
    if (!line.reportDir.empty()) writeReport(line.reportDir, reportDataFromRun(settings, records, outcome.tallies));
    std::cout.flush();
    if (outcome.bedLeftOut > 0)
        std::cerr << "Warning: " << outcome.bedLeftOut
                  << (outcome.bedLeftOut == 1 ? " hit with a negative start was" : " hits with a negative start were")
                  << " left out of the BED file " << line.scan.bedFile << "\n";
    return 0;
}
