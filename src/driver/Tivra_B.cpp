#include "driver/Tivra_B.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/progress_line.h"
#include "driver/run_parts.h"
#include "driver/run_steps.h"
#include "report/report.h"
#include "run/motif_record.h"
#include "run/output_checks.h"
#include "run/report_data_from_run.h"
#include "run/scan_pass.h"
#include "run/settings.h"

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
    // A run that reads the sequence file names it itself.
    if (!line.sequenceName.empty()) {
        std::cerr << "--sequence-name belongs to the step merge\n";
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
    readSettings(settingsFile, settings, cutoffOverrides, line.settingsLayers);
    settings.acgtOnly = line.acgtOnly;
    // A report that could not be written must not cost the whole run first.
    if (!line.reportDir.empty()) prepareReportDir(line.reportDir);

    // Where the results go is checked, and the output directory taken, before any work.
    const MotifFileList motifFiles = listMotifFilesWithWarnings(settings);
    checkSetNames(line.settingsLayers, motifNamesOf(motifFiles));
    const RunInputs inputs{args[0], settingsFile, motifFiles.paths};
    checkResultPlaces(settings, inputs, line.scan.bedFile);
    const OutDirLock outDirLock(settings.outDir);
    const HitFileLock hitFileLock(settings.outFile);

    // With read-ahead the first record is read while the motifs are trained.
    std::unique_ptr<RecordStream> reading = startReading(args[0], line.threads);
    // Cleared by its destructor also when a failure ends the run, before main prints it.
    ProgressLine progress(!line.quiet);
    const std::vector<MotifRecord> records = trainEveryMotif(settings, cutoffOverrides, motifFiles, progress, line.threads);
    if (records.empty()) return 1;
    // The histogram files and report pages are named after the motifs, known only now.
    checkMotifPlaces(settings, inputs, line, records);
    progress.startScanning();
    const ScanOutcome outcome =
        runScanningPass(settings, records, args[0], line.threads, line.scan, &progress, std::move(reading));
    progress.clear();
    warnMisleadingSequence(outcome, args[0]);
    warnNoRecord(outcome.noRecord, args[0]);
    if (!line.reportDir.empty())
        writeReport(line.reportDir, reportData(settings, records, outcome, line),
                    runDescription(settings, &outcome, args[0], settingsFile, programVersion()));
    std::cout.flush();
    warnBedLeftOut(outcome, line.scan);
    return 0;
}
