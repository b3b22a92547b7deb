/*
 * Turns run settings into a map from key to value text, and describes the first disagreement
 * between two such maps. Both public builders go through fingerprintOf, where a flag adds the
 * scan's entries to the training ones. A missing entry counts as a difference from any value, so
 * what is left out matters as much as what is put in.
 */
#include "steps/settings_fingerprint.h"

#include "run/fingerprint_text.h"

namespace {

SettingsFingerprint fingerprintOf(const RunSettings& settings, const CutoffOverrides& overrides, bool withScan) {
    SettingsFingerprint f;
    for (const SettingKey& key : settingKeys()) {
        // A setting that was not given leaves no entry, which fingerprintDifference reports as
        // "not set".
        if (!settingGiven(key, settings)) continue;
        const std::string text = fingerprintText(key, settings);
        // For trainingWhenSet keys, giving the default text explicitly yields the same fingerprint
        // as leaving the key out.
        if (key.fingerprint == FingerprintPart::training || (withScan && key.fingerprint == FingerprintPart::scan) ||
            (key.fingerprint == FingerprintPart::trainingWhenSet && text != key.defaultText))
            f[key.name] = text;
    }
    // Partial results of shards scanned with and without --acgt-only do not belong together.
    if (withScan && settings.acgtOnly) f["acgtOnly"] = std::string(1, '1');
    // Fixed cutoffs enter both fingerprints, whatever withScan says.
    for (const auto& [motif, cutoff] : overrides) f["cutoff " + motif] = exactText(cutoff);
    return f;
}

}  // namespace

SettingsFingerprint trainingFingerprint(const RunSettings& settings, const CutoffOverrides& overrides) {
    return fingerprintOf(settings, overrides, false);
}

SettingsFingerprint scanFingerprint(const RunSettings& settings, const CutoffOverrides& overrides) {
    return fingerprintOf(settings, overrides, true);
}

std::string fingerprintDifference(const SettingsFingerprint& here, const char* hereName,
                                  const SettingsFingerprint& there, const char* thereName) {
    auto quoted = [](const std::string& text) {
        std::string q(1, '"');
        q += text;
        q += '"';
        return q;
    };
    auto readableIn = [&](const SettingsFingerprint& f, const std::string& key) {
        const auto it = f.find(key);
        return it == f.end() ? std::string("not set") : quoted(readableValue(it->second));
    };
    auto describe = [&](const std::string& key) {
        const auto a = here.find(key), b = there.find(key);
        // With the key on one side only there is no pair of values to render together, so each
        // side is described by itself.
        if (a == here.end() || b == there.end())
            return key + " is " + readableIn(here, key) + " " + hereName + ", " + readableIn(there, key) + " " + thereName;
        const auto [hereText, thereText] = readableValues(a->second, b->second);
        return key + " is \"" + hereText + "\" " + hereName + ", \"" + thereText + "\" " + thereName;
    };
    // Keys of `here` are compared first, in map order. With here {b: 1} and there {a: 1, b: 2} the
    // result names b, although a sorts earlier.
    for (const auto& [key, value] : here) {
        const auto it = there.find(key);
        if (it == there.end() || it->second != value) return describe(key);
    }
    // Reached when every entry of `here` has its equal in `there`, so what can still differ is a
    // key that `there` alone holds.
    for (const auto& [key, value] : there)
        if (here.find(key) == here.end()) return describe(key);
    return {};
}
