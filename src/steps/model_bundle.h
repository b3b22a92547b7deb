// The model bundle: every trained motif of a run, saved by `train` and loaded by `scan` and
// `merge` in place of training. Its payload (inside the container of bundle/container.h):
//
//   fingerprint   map<string, string>, the training settings (run/settings_fingerprint.h)
//   motifs        u64 count, then per motif in training order:
//     name, motifFile          string
//     model                    motif_mcmc (bundle/model_codec.h)
//     background               motif_bg (bundle/model_codec.h)
//     scanOrder                i16
//     linear                   bool
//     cutoffBeforeMinimum      double
//     cutoff                   double
//     raisedToMinimum          bool
//     cutoffFromSettings       bool
//     siteLetters              u64 count, then per motif position a, c, g, t, other (u64 each)
//     siteScores               vector<double>
//     siteShareReachingCutoff  double
//   matrices      only when a motif was built from a count matrix: u64 count, then per such motif
//                 its index among the motifs (u64) and its columns (u64 count, then per motif
//                 position the counts of a, c, g and t as doubles)
//
// The result paths are not saved: they follow the outDir of the settings the bundle is used with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "run/motif_record.h"
#include "run/settings.h"
#include "steps/settings_fingerprint.h"

struct ModelBundle {
    SettingsFingerprint fingerprint;
    std::vector<MotifRecord> records;
    // What tells this bundle from any other: the payload's length and CRC-32C.
    std::uint64_t payloadSize = 0;
    std::uint32_t payloadChecksum = 0;
};

// Refuses, before anything is written, a motif whose name cannot name result files
// (requireUsableMotifName of run/motif_files.h).
void writeModelBundle(const std::string& path, const SettingsFingerprint& fingerprint,
                      const std::vector<MotifRecord>& records);

// Reads the bundle at path as it stands, refusing a damaged one, one of another version (see
// bundle/container.h) and one holding a motif name that cannot name result files; its records
// have no result paths.
ModelBundle loadModelBundle(const std::string& path);

// Reads the bundle at path (refusing a damaged one or one of another version, see
// bundle/container.h), checks that the settings file agrees with what it was trained from, and
// gives its records the result paths of these settings.
ModelBundle readModelBundle(const std::string& path, const std::string& settingsFile, const RunSettings& settings,
                            const CutoffOverrides& overrides);
