// What a model bundle was trained from, as the settings file gave it: the values that change a
// model or a cutoff. A scan or merge with a settings file that disagrees in any of them would
// not reproduce the one-process run, so it is refused.
#pragma once
#include <map>
#include <string>

#include "run/settings.h"

// Key -> value text; doubles in hexadecimal floating point, so equal texts mean equal bits.
using SettingsFingerprint = std::map<std::string, std::string>;

// The keys the settings table (run/settings.h) puts in the training fingerprint (MaxMcOrder,
// mcPrior, testRate, model, LogRatio, criteria, minLogProb, minLogRatio, motifDir, bgseqFile)
// and every fixed cutoff ("cutoff <motif>"), by what they mean (model 2 and 5 both mean Circle,
// LogRatio 0 and x both mean log probabilities).
SettingsFingerprint trainingFingerprint(const RunSettings& settings, const CutoffOverrides& overrides);

// The training fingerprint plus the keys the table marks as the scan's, which change the hits:
// the reading directions (WAY).
SettingsFingerprint scanFingerprint(const RunSettings& settings, const CutoffOverrides& overrides);

// The first key whose values differ, described as "KEY is A <hereName>, B <thereName>"; empty
// when both agree.
std::string fingerprintDifference(const SettingsFingerprint& here, const char* hereName,
                                  const SettingsFingerprint& there, const char* thereName);
