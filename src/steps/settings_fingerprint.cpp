#include "steps/settings_fingerprint.h"

namespace {

SettingsFingerprint fingerprintOf(const RunSettings& settings, const CutoffOverrides& overrides, bool withScan) {
    SettingsFingerprint f;
    for (const SettingKey& key : settingKeys())
        if ((key.fingerprint == FingerprintPart::training || (withScan && key.fingerprint == FingerprintPart::scan)) &&
            settingGiven(key, settings))
            f[key.name] = fingerprintText(key, settings);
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
    auto valueIn = [](const SettingsFingerprint& f, const std::string& key) {
        const auto it = f.find(key);
        return it == f.end() ? std::string("not set") : "\"" + it->second + "\"";
    };
    auto describe = [&](const std::string& key) {
        return key + " is " + valueIn(here, key) + " " + hereName + ", " + valueIn(there, key) + " " + thereName;
    };
    for (const auto& [key, value] : here)
        if (valueIn(there, key) != "\"" + value + "\"") return describe(key);
    for (const auto& [key, value] : there)
        if (here.find(key) == here.end()) return describe(key);
    return {};
}
