// Command line and parameter settings file of a run.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/chain_tables.h"

// The program word: usage text, default settings file name, first line of every ".model" file.
inline constexpr const char* kProgramWord = "Tivra";

// The values of a run's settings. Their defaults, like every other property of a key, come from
// the settings table below: a default-constructed RunSettings holds them.
struct RunSettings {
    RunSettings();

    char WAY;
    std::string motifDir;
    std::string bgseqFile;
    std::string outDir;
    std::string outFile;
    int16_t MaxMcOrder;
    double mcPrior;
    double testRate;
    int16_t model;
    char LogRatio;
    char printModel;
    char criteria;
    double hisInterval;
    double minLogProb;
    double minLogRatio;
    std::string mcPriorKind;  // "even" or "backoff": how the pseudocounts are spread
    // From the command line (--acgt-only), not the settings file: windows holding a letter
    // other than a, c, g, t are not scored.
    bool acgtOnly = false;

    PriorKind priorKind() const { return mcPriorKind == "backoff" ? PriorKind::Backoff : PriorKind::Even; }
    // The highest p-value of a hit: when given, the cutoff of every motif without a fixed cutoff
    // line is the lowest score whose p-value is at most this, in place of the calibration.
    std::optional<double> maxPvalue;

    bool logRatioScoring() const { return LogRatio == '1'; }
    bool writeReports() const { return printModel == '1'; }
    bool useBic() const { return criteria == 'B'; }
    // Structure used for every motif when the order is not chosen per motif: Linear for
    // model 1, Circle for any other value.
    bool linearStructure() const { return model == 1; }
};

// The settings table: one entry per key of the settings file, which the reading of the file,
// the defaults, the checks of the values, the settings fingerprint of the steps and the key
// list of --help all read. A new key is a member of RunSettings and one entry here.
//
// The type of a key is the field its value text goes to and how it is read:
struct TextSetting {  // the text as it is
    std::string RunSettings::*field;
};
struct LetterSetting {  // the first character ('\0' for none), upper-cased or as it is
    char RunSettings::*field;
    bool upperCase;
};
struct Int16Setting {  // a decimal integer, kept to its low 16 bits (settingToInt16)
    int16_t RunSettings::*field;
};
struct RealSetting {  // a decimal floating-point number (settingToDouble)
    double RunSettings::*field;
};
struct OptionalRealSetting {  // like RealSetting; absent while the file gives no value
    std::optional<double> RunSettings::*field;
};
struct IgnoredSetting {};  // accepted and read, changes nothing
using SettingType =
    std::variant<TextSetting, LetterSetting, Int16Setting, RealSetting, OptionalRealSetting, IgnoredSetting>;

// Where a key enters the settings fingerprint of the steps (steps/settings_fingerprint.h): not
// at all, in the training fingerprint (it changes a model or a cutoff), or only in the scan's
// (it changes the hits, not the models); trainingWhenSet: in the training fingerprint only when
// it differs from its default, so that files written before the key existed keep theirs.
enum class FingerprintPart { none, training, trainingWhenSet, scan };

struct SettingKey {
    const char* name;  // the key as the settings file writes it
    SettingType type;
    const char* defaultText;  // the value text every run starts from, read as a file's would be
    // Why the value read is refused (the text in brackets of the message), nullptr when it is
    // fine; the key has no check when this is nullptr.
    const char* (*check)(const RunSettings& settings);
    FingerprintPart fingerprint;
    // The fingerprint's text of the value by what it means (model 2 and 5 both are Circle);
    // nullptr: the value itself (integers in decimal, doubles in hexadecimal floating point).
    std::string (*meaning)(const RunSettings& settings);
    // The key's description under --help; a '\n' continues it on the next line.
    const char* help;
};

// Every key, in the order of the table (which is the order of --help and of the checks).
std::span<const SettingKey> settingKeys();

// The value of a key as the fingerprint writes it (see SettingKey::meaning).
std::string fingerprintText(const SettingKey& key, const RunSettings& settings);
// Whether the key has a value: false only for an optional key the file left out, which the
// fingerprint leaves out too (bundles written before the key existed stay valid).
bool settingGiven(const SettingKey& key, const RunSettings& settings);

// A double as hexadecimal floating-point text ("%a"): equal texts mean equal bits.
std::string exactText(double v);

// Fixed cutoffs of the settings file, by motif name.
using CutoffOverrides = std::map<std::string, double>;

// What the command line adds to the settings file: the value texts of a preset, which the file
// overrides, and the lines of --set ("KEY=VALUE", read as the file's line "KEY VALUE"), which
// override the file, in their order.
struct SettingsLayers {
    std::string presetName;                                       // e.g. "genome"; empty: none
    std::vector<std::pair<std::string, std::string>> presetTexts;  // key, value text
    std::vector<std::string> setLines;
};

// Reads the settings file into settings and per-motif fixed cutoffs, between the layers of the
// command line. A file that cannot be opened, or a value that can only produce a broken run,
// throws a RunError naming where the value came from.
void readSettings(const std::string& fileName, RunSettings& settings, CutoffOverrides& cutoffOverrides,
                  const SettingsLayers& layers = {});

// The key and value text of a --set line: the text before the first '=' and the first
// white-space-delimited word after it. False when there is no '=' or no key.
bool splitSetLine(const std::string& line, std::string& key, std::string& value);

// The names of the --set lines that are no settings key and so name a motif's fixed cutoff.
std::vector<std::string> setCutoffNames(const SettingsLayers& layers);

// The settings of the given key value texts, every other key at its default: each text read
// as the settings file's value of that key would be, and checked the same way. A value refused
// throws a RunError "Invalid value of KEY <where>: ..."; a name that is no key throws too.
RunSettings settingsFromTexts(const std::map<std::string, std::string>& given, const std::string& where);

// Every key the settings file accepts, in its fixed order.
std::vector<std::string> settingsKeys();

// Number readers shared by the settings and the cutoff lines. Both skip leading white space
// and stop at the first character that does not fit; text without a number gives 0.
// Decimal integer, kept to its low 16 bits.
int16_t settingToInt16(const std::string& text);
// Decimal floating point, also "inf" and "nan".
double settingToDouble(const std::string& text);
