#include "driver/Tivra_B.h"

#include <iostream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "report/report.h"
#include "driver/run_steps.h"
#include "run/motif_files.h"
#include "run/motif_record.h"
#include "run/report_data_from_run.h"
#include "run/scan_pass.h"
#include "run/settings.h"
#include "run/train_motif.h"

namespace {

// The progress line of a trained motif on standard output, after the warning of a cutoff raised
// to the minimum on standard error.
void reportTrainedMotif(const RunSettings& settings, const MotifRecord& record) {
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

}  // namespace

// Every motif file of the motif directory, read and trained in the order the directory lists
// them, with the count line first and a progress line per motif.
std::vector<MotifRecord> trainEveryMotif(const RunSettings& settings, const CutoffOverrides& overrides) {
    std::vector<std::string> motifFiles;
    const int fileCount = read_dir(settings.motifDir, motifFiles);
    std::cout << "Total number of motif files:\t" << fileCount << "\n";

    std::vector<MotifRecord> records;
    MotifNameOwners nameOwners;
    for (const std::string& entry : motifFiles) {
        const std::string path = settings.motifDir + "/" + entry;
        MotifFile motif = readMotifFile(path, settings.MaxMcOrder, nameOwners);
        records.push_back(trainMotif(settings, overrides, motif, path, &std::cout));
        reportTrainedMotif(settings, records.back());
    }
    return records;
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
    // A report that could not be written must not cost the whole run first.
    if (!line.reportDir.empty()) prepareReportDir(line.reportDir);

    const std::vector<MotifRecord> records = trainEveryMotif(settings, cutoffOverrides);
    if (records.empty()) {
        std::cerr << "No training motif file found!" << std::endl;
        return 1;
    }
    const std::vector<HitTally> tallies = runScanningPass(settings, records, args[0], line.threads);
    if (!line.reportDir.empty()) writeReport(line.reportDir, reportDataFromRun(settings, records, tallies));
    std::cout.flush();
    return 0;
}
