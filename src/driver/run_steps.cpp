/*
 * Carries out one step of a split run: train writes a model bundle, scan reads it and makes either
 * whole-file results or the partial result of one shard, and merge joins partial results into
 * final ones. runStep is the entry; it refuses options that do not fit the step and then hands
 * over to it. Each step reads the settings, checks where its output goes and takes the locks it
 * needs before the long work, so that a wrong call fails early. The bundle is tied to the
 * settings: train stores a fingerprint of settings and cutoff overrides in it, and scan and merge
 * pass theirs when reading it.
 */
#include "driver/run_steps.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bundle/container.h"
#include "driver/progress_line.h"
#include "driver/run_parts.h"
#include "report/report.h"
#include "run/output_checks.h"
#include "run/report_data_from_run.h"
#include "run/scan_pass.h"
#include "run/settings.h"
#include "steps/merge_pass.h"
#include "steps/model_bundle.h"
#include "steps/settings_fingerprint.h"
#include "steps/shard_scan.h"

namespace {

// The names match what the user types, for use in messages. Without a default case, a compiler
// that warns about unhandled enumerators can point here when a step is added.
const char* stepName(Subcommand step) {
    switch (step) {
    case Subcommand::Train: return "train";
    case Subcommand::Scan: return "scan";
    case Subcommand::Merge: return "merge";
    case Subcommand::None: break;
    }
    return "";
}

// Scan and merge take the motif names from the bundle, where train takes them from the motif
// files, since the bundle's records are what they work with.
std::vector<std::string> bundleMotifNames(const ModelBundle& bundle) {
    std::vector<std::string> names;
    for (const MotifRecord& record : bundle.records) names.push_back(record.name);
    return names;
}

// Returns the exit status 1, so that a caller can report and leave in one statement. The usage
// lines cover all three steps, whichever one was called.
int usageFault(const CommandLine& line, const std::string& problem) {
    std::cerr << kProgramWord << " " << stepName(line.subcommand) << ": " << problem << "\n"
              << "Usage: " << kProgramWord << " train --models BUNDLE [para_Conf_File]\n"
              << "       " << kProgramWord << " scan --models BUNDLE [--threads N] [result options] seqFile [para_Conf_File]\n"
              << "       " << kProgramWord << " scan --models BUNDLE [--threads N] --shard I/N --partial OUT seqFile [para_Conf_File]\n"
              << "       " << kProgramWord << " merge --models BUNDLE [--threads N] [result options] [para_Conf_File] PARTIAL...\n"
              << "result options: --positions MODE, --label RULE, --bed FILE, --report DIR (see --help)\n";
    return 1;
}

// `at` is the place of the settings file among the positional arguments: 0 for train, 1 for scan,
// where the sequence file comes first. With scan and only "seq.fa" given, size 1 is not above 1,
// and the default name, relative to the working directory, is used.
std::string settingsFileOr(const std::vector<std::string>& args, std::size_t at) {
    return args.size() > at ? args[at] : std::string(kProgramWord) + ".conf";
}

// Trains all motifs and saves them as a bundle. Nothing is written to line.models until training
// has succeeded and both place checks have passed.
int train(const CommandLine& line) {
    const std::vector<std::string>& args = line.positional;
    if (args.size() > 1) return usageFault(line, "too many arguments");
    const std::string settingsFile = settingsFileOr(args, 0);
    RunSettings settings;
    CutoffOverrides overrides;
    readSettings(settingsFile, settings, overrides, line.settingsLayers);
    // As the one-process run: where the results go is checked, and outDir (the reports) taken,
    // before any work.
    const MotifFileList motifFiles = listMotifFilesWithWarnings(settings);
    // Comes before the directory is checked and taken, so that a mistyped --set key is refused
    // without touching outDir.
    checkSetNames(line.settingsLayers, motifNamesOf(motifFiles));
    checkOutDir(settings);
    checkSavedFilePlace("the model bundle", line.models, settings, RunInputs{"", settingsFile, motifFiles.paths, {}, {}});
    const OutDirLock outDirLock(settings.outDir);
    ProgressLine progress(!line.quiet);
    const std::vector<MotifRecord> records = trainEveryMotif(settings, overrides, motifFiles, progress, line.threads);
    // No bundle is written for a run without motifs; trainEveryMotif has already printed the
    // message.
    if (records.empty()) return 1;
    // The reports of printModel 1 are named after the motifs, known only now.
    checkSavedFileBesideReports("the model bundle", line.models, records);
    // The fingerprint must be computed from the same settings and overrides the motifs were
    // trained with, as readModelBundle is later given those of the scan or merge.
    writeModelBundle(line.models, trainingFingerprint(settings, overrides), records);
    std::cout.flush();
    return 0;
}

// Serves two modes, told apart by shardCount: 0 scans the whole file and writes the final results,
// any other value scans one shard and writes only its partial result.
int scan(const CommandLine& line) {
    const std::vector<std::string>& args = line.positional;
    if (args.empty()) return usageFault(line, "the sequence file is missing");
    if (args.size() > 2) return usageFault(line, "too many arguments");
    // Both sides say whether an option was given, so the test is true when exactly one was. With
    // --shard 2/8 alone it is true != false, and the call is refused; with both or neither it goes
    // on.
    if ((line.shardCount != 0) != !line.partial.empty())
        return usageFault(line, "--shard and --partial go together");
    const std::string settingsFile = settingsFileOr(args, 1);
    RunSettings settings;
    CutoffOverrides overrides;
    readSettings(settingsFile, settings, overrides, line.settingsLayers);
    settings.acgtOnly = line.acgtOnly;
    if (!line.reportDir.empty()) prepareReportDir(line.reportDir);
    // The motif files are no input of a scan, but the training's: a result must not replace them.
    const RunInputs inputs{args[0], settingsFile, listMotifFiles(settings).paths, {line.models}, {}};
    // Shards of one scan run side by side in one outDir, which they do not write: only the
    // whole-file scan takes it.
    std::optional<OutDirLock> outDirLock;
    // Optional, so that a lock taken inside the branch below is held until the function returns,
    // past the writing of the results and the report.
    std::optional<HitFileLock> hitFileLock;
    if (line.shardCount != 0) {
        // A copy that also names the two index files beside the sequence file, so that the check
        // below can keep the partial result from landing on one of them.
        RunInputs shardInputs = inputs;
        shardInputs.seqIndex = args[0] + ".fai";
        shardInputs.seqBlockIndex = args[0] + ".gzi";
        checkSavedFilePlace("the partial result file", line.partial, settings, shardInputs);
    } else {
        // The places are checked before the locks are taken, so a refused call does not hold
        // outDir or the hit file.
        checkResultPlaces(settings, inputs, line.scan.bedFile);
        outDirLock.emplace(settings.outDir);
        hitFileLock.emplace(settings.outFile);
    }
    const ModelBundle bundle = readModelBundle(line.models, settingsFile, settings, overrides);
    checkSetNames(line.settingsLayers, bundleMotifNames(bundle));
    // Has to wait for the bundle, because the files it checks depend on the motif records. A shard
    // is left out, as it writes no files per motif.
    if (line.shardCount == 0) checkMotifPlaces(settings, inputs, line, bundle.records);
    if (line.shardCount != 0) {
        const ShardOutcome outcome = runShardScan(settings, overrides, bundle, args[0], line.threads,
                                                  ShardNumber{line.shardIndex, line.shardCount}, line.partial);
        warnNoRecord(outcome.noRecord, args[0]);
        if (!outcome.unusedIndex.empty())
            std::cerr << "Warning: the index " << args[0] << ".fai is not used (" << outcome.unusedIndex
                      << "); the shard read the sequence file from its start\n";
    } else {
        const ScanOutcome outcome = runScanningPass(settings, bundle.records, args[0], line.threads, line.scan);
        warnMisleadingSequence(outcome, args[0]);
        warnNoRecord(outcome.noRecord, args[0]);
        // The report needs the outcome of the finished scan. The progress line that reportData may
        // show is gone by the time writeReport starts.
        if (!line.reportDir.empty())
            writeReport(line.reportDir, reportData(settings, bundle.records, outcome, line),
                        runDescription(settings, &outcome, args[0], settingsFile, programVersion()));
        std::cout.flush();
        warnBedLeftOut(outcome, line.scan);
    }
    return 0;
}

// Joins the shards' partial results into the hit file, histogram files and optional report that a
// whole-file scan would write. It takes the same locks as that scan, since it writes to the same
// places.
int merge(const CommandLine& line) {
    // The settings file is optional in front of the partial files, which tell themselves apart
    // by their first bytes.
    std::vector<std::string> partials = line.positional;
    std::string settingsFile = std::string(kProgramWord) + ".conf";
    // Only the first argument is tested. For "my.conf a.part b.part" it does not start like a
    // container, so it becomes the settings file and the two others remain; for "a.part b.part"
    // the default name stays. A single argument that is not a container leaves the list empty and
    // ends in the usage message.
    if (!partials.empty() && !startsLikeContainer(partials.front())) {
        settingsFile = partials.front();
        partials.erase(partials.begin());
    }
    if (partials.empty()) return usageFault(line, "no partial result file given");
    RunSettings settings;
    CutoffOverrides overrides;
    readSettings(settingsFile, settings, overrides, line.settingsLayers);
    settings.acgtOnly = line.acgtOnly;
    if (!line.reportDir.empty()) prepareReportDir(line.reportDir);
    // The sequence file is left empty because merge is not given one. The partial files are listed
    // as inputs so that no result may replace them.
    const RunInputs inputs{"", settingsFile, listMotifFiles(settings).paths, {line.models}, partials};
    checkResultPlaces(settings, inputs, line.scan.bedFile);
    const OutDirLock outDirLock(settings.outDir);
    const HitFileLock hitFileLock(settings.outFile);
    const ModelBundle bundle = readModelBundle(line.models, settingsFile, settings, overrides);
    checkSetNames(line.settingsLayers, bundleMotifNames(bundle));
    checkMotifPlaces(settings, inputs, line, bundle.records);
    const ScanOutcome outcome = runMerge(settings, overrides, bundle, partials, line.threads, line.scan);
    // The sequence name comes from --sequence-name and is empty when that option was not given.
    if (!line.reportDir.empty())
        writeReport(line.reportDir, reportData(settings, bundle.records, outcome, line),
                    runDescription(settings, &outcome, line.sequenceName, settingsFile, programVersion()));
    warnBedLeftOut(outcome, line.scan);
    return 0;
}

}  // namespace

// The checks run before any file is opened, and their order matters: once the second has passed, a
// shardCount other than 0 can only belong to scan, so the later tests need not ask for the step
// again.
int runStep(const CommandLine& line) {
    if (line.models.empty()) return usageFault(line, "--models BUNDLE is needed");
    if (line.subcommand != Subcommand::Scan && (line.shardCount != 0 || !line.partial.empty()))
        return usageFault(line, "--shard and --partial belong to scan");
    // The report draws the hits of the whole file: the steps that see them all write it.
    if (!line.reportDir.empty() && (line.subcommand == Subcommand::Train || line.shardCount != 0))
        return usageFault(line, "--report belongs to a scan of the whole file and to merge");
    // They shape the hit file and the histogram files, which train and a shard scan do not write:
    // refused rather than ignored, so that a choice meant for the results is not lost.
    const bool resultOptions = line.scan.positions != PositionFiles::full || line.scan.labels != LabelRule::header ||
                               !line.scan.bedFile.empty();
    // The options are compared by value, so asking for the full positions or the header label in
    // so many words goes unnoticed here, even with train or a shard.
    if (resultOptions && (line.subcommand == Subcommand::Train || line.shardCount != 0))
        return usageFault(line, "--positions, --label and --bed belong to a scan of the whole file and to merge");
    // Merge alone does not read the sequence file it reports on.
    if (!line.sequenceName.empty() && line.subcommand != Subcommand::Merge)
        return usageFault(line, "--sequence-name belongs to merge");
    // A shard's partial result keeps every hit's scores: merge reads the p-values from them.
    if (line.scan.pvalues && (line.subcommand == Subcommand::Train || line.shardCount != 0))
        return usageFault(line, "--pvalues belongs to a scan of the whole file and to merge");
    // None selects no step and falls through to status 1 without a message, so the caller should
    // come here only with a step named.
    switch (line.subcommand) {
    case Subcommand::Train: return train(line);
    case Subcommand::Scan: return scan(line);
    case Subcommand::Merge: return merge(line);
    case Subcommand::None: break;
    }
    return 1;
}
