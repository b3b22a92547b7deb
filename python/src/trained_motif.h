// The motifs of the Python module: a trained record with the settings it was trained with, and
// the module's operations on them in plain C++ (training, bundles, scores, scans). Nothing here
// knows Python: module.cpp converts the arguments and results and holds the interpreter's lock
// only where Python objects are touched.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/hit_table.h"
#include "run/motif_record.h"
#include "run/record_header.h"
#include "run/settings.h"
#include "steps/settings_fingerprint.h"

// The files a motif was trained from, where it knows them (empty: letters given in memory, or
// not known, as the settings file of a motif loaded from a bundle). A bundle saved from the
// module may replace none of them.
struct TrainingFiles {
    std::string settingsFile;
    std::string motifFile;
    std::string backgroundFile;
};

struct TrainedMotif {
    MotifRecord record;
    // What a model bundle keeps of the training settings (the same keys, the same texts).
    SettingsFingerprint fingerprint;
    bool logRatio = true;  // scores are log ratios motif/background (LogRatio 1)
    TrainingFiles sources{};
};
using MotifHandle = std::shared_ptr<const TrainedMotif>;

// What training has to tell besides its result: the program's warnings, in the order they arose,
// each without its line end.
using Warnings = std::vector<std::string>;

// Where a motif's training sites and background come from: a file, or letters in memory.
struct TrainingInput {
    std::string motifPath;              // a motif file (.mf or .sites); empty: `sites`
    std::vector<std::string> sites;
    std::optional<std::string> name;    // the motif's name; none: the motif file's own
    std::string backgroundPath;         // a FASTA file; empty: `background`
    std::vector<std::string> background;
};

// One motif trained as the command line trains a motif file: the settings are the key value
// texts given (every other key at its default), `cutoff` a fixed cutoff line for it.
MotifHandle trainOne(const TrainingInput& input, const std::map<std::string, std::string>& settingTexts,
                     std::optional<double> cutoff, Warnings& warnings);

// Every motif of the settings file's motif directory, as `Tivra train` trains them; the
// .cutoff and .model reports are written only when `reports` is set and the file asks for them.
std::vector<MotifHandle> trainCollection(const std::string& settingsFile, bool reports, unsigned threads,
                                         Warnings& warnings);

std::vector<MotifHandle> loadModels(const std::string& bundlePath);
// Motifs trained with different settings, or two of one name, are refused, and so is a bundle
// path that is a directory or the same file as one of the motifs' training files.
void saveModels(const std::string& bundlePath, const std::vector<MotifHandle>& motifs);

// The readings a window is scored in, as the hit file's direction numbers.
enum class Reading { forward = 1, reverseComplement = 2, reverse = -1, complement = -2 };

// The score of every window of seq[0 .. length) in one reading, at the motif's scan order and
// structure (NaN where the model scores nothing); a window's score in reading 2 is the score a
// hit of that reading at the window's position reports.
std::vector<double> windowScores(const TrainedMotif& motif, const char* seq, std::size_t length, Reading reading);

// How a scan is run.
struct ScanRequest {
    char way = '2';                      // the WAY settings value
    unsigned threads = 1;
    bool pvalues = false;
    bool acgtOnly = false;
    std::optional<double> cutoff;        // in place of every motif's own
};

// The hits of every motif on the letters of each sequence, in list order (offset 0).
HitTable scanSequences(const std::vector<MotifHandle>& motifs, const std::vector<std::string>& sequences,
                       const ScanRequest& request);
// The hits of every motif on every record of a FASTA file, and the records' headers.
HitTable scanFile(const std::vector<MotifHandle>& motifs, const std::string& seqFile, LabelRule labels,
                  const ScanRequest& request, std::vector<RecordHeader>& headers);
