/*
 * Joins the command line to the training and scanning code: lists and trains the motif files,
 * checks names and output places, and turns outcomes into messages. Files are listed first, their
 * names can then be held against the --set keys, and the records that training returns go on to
 * the place checks and the report data. Results go to standard output and warnings to standard
 * error, which the progress line shares, so the line is cleared before the messages of a motif. An
 * unknown --set key ends the run with a RunError, while the warnings let it go on.
 */
#include "driver/run_parts.h"

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "run/key_suggestion.h"
#include "run/motif_files.h"
#include "run/train_motif.h"

namespace {

// The progress line of a trained motif on standard output, after the warning of a cutoff raised
// to the minimum on standard error.
void reportTrainedMotif(const RunSettings& settings, const MotifRecord& record, ProgressLine& progress) {
    // The training callback may have left a progress line on the terminal with the cursor at its
    // start. Text printed without clearing it would overwrite only the beginning and leave the
    // tail of a longer line visible.
    progress.clear();
    std::cerr << matrixCutoffNote(settings, record) << raisedCutoffWarning(settings, record);
    // Only a positive bestWindowPvalue brings the warning; at 0 nothing is printed. The bound is
    // dereferenced without a test, so a record with a positive value must go with settings that
    // give its motif a bound.
    if (record.bestWindowPvalue > 0.0)
        std::cerr << "Warning: no window can reach the maxPvalue " << *cutoffPvalueBound(settings, record) << " of motif "
                  << record.name << " (" << record.motifFile << "): the best window's p-value is "
                  << record.bestWindowPvalue << ", so the motif will have no hits\n";
    std::cerr << std::flush;
    // std::endl flushes every line, so a reader behind a pipe sees each motif as it is reported
    // and not in one block at the end.
    std::cout << record.name << '\t' << record.scanOrder << '\t' << record.cutoff
              << (record.raisedToMinimum ? " (set to the minimum)" : "") << std::endl;
}

}  // namespace

MotifFileList listMotifFilesWithWarnings(const RunSettings& settings) {
    MotifFileList files = listMotifFiles(settings);
    for (const std::string& path : files.unread)
        std::cerr << "Warning: " << path
                  << " is not read: a motif file's name ends in .mf, .sites, .jaspar, .pfm or .meme\n";
    std::cerr.flush();
    return files;
}

// Stops at the first unknown name, so two wrong keys are reported in two successive runs. Names
// are compared exactly, upper and lower case included.
void checkSetNames(const SettingsLayers& layers, const std::vector<std::string>& motifNames) {
    for (const std::string& name : setCutoffNames(layers)) {
        if (std::find(motifNames.begin(), motifNames.end(), name) != motifNames.end()) continue;
        std::string message = "Error: the --set key " + name + " is neither a settings key nor the name of a motif";
        // The suggestion is sought among the settings keys alone, not the motif names. An empty
        // answer means there is none, and the question is left off the message.
        const std::string meant = nearestKey(name, settingsKeys());
        if (!meant.empty()) message += " (did you mean " + meant + "?)";
        throw RunError(message + "\n");
    }
}

// A file can give several names, so the result may be longer than files.paths. The order is that
// of the list, and repeated names are kept.
std::vector<std::string> motifNamesOf(const MotifFileList& files) {
    std::vector<std::string> names;
    for (const std::string& path : files.paths)
        for (std::string& name : motifNamesIn(path)) names.push_back(std::move(name));
    return names;
}

// Every motif file, read and trained in list order, with the count line first and a progress
// line per motif; then the cutoff lines that matched no motif, and the message of a run without
// motifs. With several threads the motifs train side by side (run/motif_collection), and each
// one's messages are printed when its turn comes, so that the run prints what one thread prints.
std::vector<MotifRecord> trainEveryMotif(const RunSettings& settings, const CutoffOverrides& overrides,
                                         const MotifFileList& motifFiles, ProgressLine& progress, unsigned threads) {
    std::cout << "Total number of motif files:\t" << motifFiles.count << "\n";
    TrainingSteps steps;
    // The callbacks hold settings and progress by reference, so steps must not be kept beyond this
    // call.
    steps.starting = [&](std::size_t number, std::size_t total, const std::string& name) {
        progress.training(number, total, name);
    };
    steps.trained = [&](const MotifRecord& record) { reportTrainedMotif(settings, record, progress); };
    const std::vector<MotifRecord> records =
        trainMotifFiles(settings, overrides, motifFiles, &std::cout, steps, threads);
    // The last training line can still be on the terminal if no trained callback followed it.
    // Clearing again does no harm, as clear returns at once when no line is shown.
    progress.clear();
    for (const std::string& warning : unmatchedCutoffWarnings(overrides, records)) std::cerr << warning;
    std::cerr.flush();
    if (records.empty()) std::cerr << "No training motif file found!" << std::endl;
    return records;
}

void warnNoRecord(bool noRecord, const std::string& seqFile) {
    if (noRecord) std::cerr << "Warning: the sequence file " << seqFile << " holds no sequence record\n";
}

void checkMotifPlaces(const RunSettings& settings, const RunInputs& inputs, const CommandLine& line,
                      const std::vector<MotifRecord>& records) {
    // The same flag goes to both checks, so that they reckon with the same set of files.
    const bool positionFiles = line.scan.positions != PositionFiles::none;
    checkMotifResultPlaces(settings, inputs, line.scan.bedFile, records, positionFiles);
    if (!line.reportDir.empty())
        checkReportPages(settings, inputs, line.scan.bedFile, line.reportDir, reportPageFiles(records), records,
                         positionFiles);
}

void warnMisleadingSequence(const ScanOutcome& outcome, const std::string& seqFile) {
    if (outcome.repeatedRecords > 0)
        std::cerr << "Warning: " << outcome.repeatedRecords << " records of " << seqFile
                  << " have the label and offset of an earlier record (the first: " << outcome.firstRepeatedLabel
                  << "); their hits cannot be told apart\n";
    const std::uint64_t letters = outcome.scanned.letters;
    // True for a strict majority: of 10 letters, 5 others give 5 > 5 and no warning, 6 give 6 > 4
    // and "60.0%". Subtracting avoids doubling a large count, but the values are unsigned, so
    // otherLetters must not exceed letters.
    if (letters > 0 && outcome.otherLetters > letters - outcome.otherLetters) {
        // The share is formatted in a stream of its own because fixed and setprecision would
        // otherwise stay in force on std::cerr for later numbers.
        std::ostringstream share;
        share << std::fixed << std::setprecision(1)
              << 100.0 * static_cast<double>(outcome.otherLetters) / static_cast<double>(letters);
        std::cerr << "Warning: " << seqFile << " is mostly not DNA: " << share.str()
                  << "% of its letters are not a, c, g, t or n\n";
    }
}

void warnBedLeftOut(const ScanOutcome& outcome, const ScanChoices& choices) {
    if (outcome.bedLeftOut > 0)
        std::cerr << "Warning: " << outcome.bedLeftOut
                  << (outcome.bedLeftOut == 1 ? " hit with a negative start was" : " hits with a negative start were")
                  << " left out of the BED file " << choices.bedFile << "\n";
}

std::vector<MotifReportData> reportData(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                        const ScanOutcome& outcome, const CommandLine& line) {
    // Lives only for this call: its destructor clears the line on return, also when an exception
    // unwinds through here, before the caller goes on to write the report.
    ProgressLine progress(!line.quiet);
    return reportDataFromRun(settings, records, &outcome, line.threads,
                             [&](std::size_t built, std::size_t count) { progress.reportTables(built, count); });
}
