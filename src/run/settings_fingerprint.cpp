/*
 * Reduces a run's settings to named texts and compares two such sets, so that results made under
 * different settings can be told apart. The scan's set extends the training set, so a difference
 * in training is also one in scanning. Values that act alike are first folded to one text.
 */
#include "run/settings_fingerprint.h"

#include <cstdio>

namespace {

// Hexadecimal keeps every bit, where std::to_string would turn 1e-7 into "0.000000" and hide a
// change.
std::string exactText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// Any letter outside the two tested pairs, '\0' included, gives "2".
std::string wayText(char way) {
    if (way == '1' || way == 'A') return "1";
    if (way == '4' || way == 'C') return "4";
    return "2";
}

}  // namespace

SettingsFingerprint trainingFingerprint(const RunSettings& settings, const CutoffOverrides& overrides) {
    SettingsFingerprint f;
    f["MaxMcOrder"] = std::to_string(settings.MaxMcOrder);
    f["mcPrior"] = exactText(settings.mcPrior);
    // Only the back-off prior is named, so that bundles of the even prior, older ones included,
    // keep their fingerprint.
    if (settings.mcPriorKind == PriorKind::Backoff) f["mcPriorKind"] = "backoff";
    f["testRate"] = exactText(settings.testRate);
    // Model 0 keeps its own text because the order and structure are then chosen per motif; 3 and
    // 7 both give "2".
    f["model"] = std::to_string(settings.model == 0 ? 0 : settings.linearStructure() ? 1 : 2);
    f["LogRatio"] = std::string(1, settings.logRatioScoring() ? '1' : '0');
    f["criteria"] = std::string(1, settings.useBic() ? 'B' : 'A');
    f["minLogProb"] = exactText(settings.minLogProb);
    f["minLogRatio"] = exactText(settings.minLogRatio);
    f["motifDir"] = settings.motifDir;
    f["bgseqFile"] = settings.bgseqFile;
    // The prefix with its space keeps a motif named "model" from overwriting the setting of that
    // name.
    for (const auto& [motif, cutoff] : overrides) f["cutoff " + motif] = exactText(cutoff);
    return f;
}

SettingsFingerprint scanFingerprint(const RunSettings& settings, const CutoffOverrides& overrides) {
    SettingsFingerprint f = trainingFingerprint(settings, overrides);
    f["WAY"] = wayText(settings.WAY);
    // Partial results of shards scanned with and without --acgt-only do not belong together.
    if (settings.acgtOnly) f["acgtOnly"] = std::string(1, '1');
    return f;
}

std::string fingerprintDifference(const SettingsFingerprint& here, const char* hereName,
                                  const SettingsFingerprint& there, const char* thereName) {
    auto valueIn = [](const SettingsFingerprint& f, const std::string& key) {
        const auto it = f.find(key);
        // Only present values are quoted, so an empty text still differs from a missing key.
        return it == f.end() ? std::string("not set") : "\"" + it->second + "\"";
    };
    auto describe = [&](const std::string& key) {
        return key + " is " + valueIn(here, key) + " " + hereName + ", " + valueIn(there, key) + " " + thereName;
    };
    for (const auto& [key, value] : here)
        if (valueIn(there, key) != "\"" + value + "\"") return describe(key);
    // Shared keys were compared above, leaving only those absent from here.
    for (const auto& [key, value] : there)
        if (here.find(key) == here.end()) return describe(key);
    return {};
}
