/*
 * Reads the run's settings from layers of text into a RunSettings, driven by one table that gives
 * each key its field, default, check and meaning. readSettings gathers one text per key in table
 * order, each layer replacing the one before: defaults, preset, settings file, --set lines. Only
 * the texts that remain are then converted, and after that checked, so a bad value that a later
 * layer replaces does no harm. In the file and the --set lines, a name outside the table is taken
 * as a motif with a fixed cutoff, while settingsFromTexts refuses it.
 */
#include "run/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <vector>

#include <sys/stat.h>

#include "base/alphabet.h"
#include "base/run_error.h"
#include "run/text_lines.h"

namespace {

char firstChar(const std::string& text) { return text.empty() ? '\0' : text[0]; }

// The checks of the values that could only lead to a crash or to meaningless numbers.
const char* checkPrior(const RunSettings& s) {
    // The finite test is needed because the number parser accepts texts such as "inf" and "nan".
    return std::isfinite(s.mcPrior) && s.mcPrior >= 0 ? nullptr : "the prior must be a finite number, 0 or greater";
}
const char* checkPriorKind(const RunSettings& s) {
    return s.mcPriorKind == "even" || s.mcPriorKind == "backoff" ? nullptr : "the prior kind must be even or backoff";
}
const char* checkTestRate(const RunSettings& s) {
    // NaN is refused here too, because comparing it with 0 gives false.
    return s.testRate > 0 ? nullptr : "the rate must be a number greater than 0";
}
const char* checkHisInterval(const RunSettings& s) {
    return std::isfinite(s.hisInterval) && s.hisInterval > 0
               ? nullptr
               : "the histogram bin width must be a finite number greater than 0";
}

const char* checkMaxPvalue(const RunSettings& s) {
    // An unset value passes, since having no p-value limit is allowed. The two comparisons also
    // refuse NaN.
    return !s.maxPvalue || (*s.maxPvalue > 0 && *s.maxPvalue <= 1)
               ? nullptr
               : "a p-value must be a number greater than 0 and at most 1";
}

// What a value means, where two texts can mean the same.
std::string wayMeaning(const RunSettings& s) {
    // Gives one text for settings that act alike, so that writing A instead of 1 does not change
    // the fingerprint. The cases must match those of readingsPerWindow.
    if (s.WAY == '1' || s.WAY == 'A') return "1";
    if (s.WAY == '4' || s.WAY == 'C') return "4";
    return "2";
}
std::string modelMeaning(const RunSettings& s) {
    // Every non-zero model that is not linear becomes "2", so numbers that select the same
    // structure give the same fingerprint.
    return std::to_string(s.model == 0 ? 0 : s.linearStructure() ? 1 : 2);
}
std::string logRatioMeaning(const RunSettings& s) { return s.logRatioScoring() ? "1" : "0"; }
std::string criteriaMeaning(const RunSettings& s) { return s.useBic() ? "B" : "A"; }

using R = RunSettings;
using F = FingerprintPart;

// The position of an entry is also its index in the texts and wheres vectors of the readers below,
// so these must be filled in this order. Each entry holds the name, the field with its type, the
// default as text, the check, the fingerprint part, the meaning function and the help text. A null
// check accepts every value, and a null meaning lets fingerprintText write the stored value
// itself.
constexpr SettingKey kSettingKeys[] = {
    {"WAY", LetterSetting{&R::WAY, true}, "2", nullptr, F::scan, wayMeaning,
     "readings: 1 forward; 2 forward and reverse complement;\n4 also reverse and complement"},
    {"motifDir", TextSetting{&R::motifDir}, ".", nullptr, F::training, nullptr,
     "directory of the training motif files (*.mf, *.sites)\nand count matrices (*.jaspar, *.pfm, *.meme)"},
    {"bgseqFile", TextSetting{&R::bgseqFile}, "", nullptr, F::training, nullptr,
     "background FASTA file (needed by every run)"},
    {"outDir", TextSetting{&R::outDir}, ".", nullptr, F::none, nullptr,
     "directory of the reports, histogram files and summary.txt"},
    {"outFile", TextSetting{&R::outFile}, "motifout.txt", nullptr, F::none, nullptr, "hit file"},
    {"MaxMcOrder", Int16Setting{&R::MaxMcOrder}, "3", nullptr, F::training, nullptr,
     "highest Markov order, below the motif width"},
    {"mcPrior", RealSetting{&R::mcPrior}, "0.05", checkPrior, F::training, nullptr,
     "pseudocount weight of the motif model (background: +0.1)"},
    {"mcPriorKind", TextSetting{&R::mcPriorKind}, "even", checkPriorKind, F::trainingWhenSet, nullptr,
     "even: pseudocounts spread evenly over the strings; backoff:\nin proportion to the next lower order's estimate"},
    {"testRate", RealSetting{&R::testRate}, "1.00", checkTestRate, F::training, nullptr,
     "fraction of training sites that must reach the cutoff"},
    {"model", Int16Setting{&R::model}, "0", nullptr, F::training, modelMeaning,
     "0 order and structure by the criterion; 1 Linear; other Circle"},
    {"LogRatio", LetterSetting{&R::LogRatio, false}, "1", nullptr, F::training, logRatioMeaning,
     "1 log ratio motif/background scores; other log probabilities"},
    {"printModel", LetterSetting{&R::printModel, false}, "0", nullptr, F::none, nullptr,
     "1 writes each motif's .cutoff and .model reports"},
    {"NumOfBase", IgnoredSetting{}, "4", nullptr, F::none, nullptr, "accepted, no effect"},
    {"criteria", LetterSetting{&R::criteria, true}, "A", nullptr, F::training, criteriaMeaning,
     "A for AIC, B for BIC (with model 0)"},
    {"hisInterval", RealSetting{&R::hisInterval}, "0.01", checkHisInterval, F::none, nullptr,
     "bin width of the score histograms"},
    {"minLogProb", RealSetting{&R::minLogProb}, "-15", nullptr, F::training, nullptr,
     "lowest cutoff with log-probability scores"},
    {"minLogRatio", RealSetting{&R::minLogRatio}, "2", nullptr, F::training, nullptr,
     "lowest cutoff with log-ratio scores"},
    {"maxPvalue", OptionalRealSetting{&R::maxPvalue}, "", checkMaxPvalue, F::training, nullptr,
     "cutoff = lowest score with p-value <= this (0 < P <= 1);\nnone: the calibration from the sites"},
};

// Names are compared exactly, upper and lower case included. The pointer returned leads into the
// table, so subtracting kSettingKeys from it gives the key's index.
const SettingKey* findKey(const std::string& name) {
    for (const SettingKey& key : kSettingKeys)
        if (name == key.name) return &key;
    return nullptr;
}

// Reads a value text into the key's field.
void store(const SettingKey& key, const std::string& text, RunSettings& settings) {
    std::visit(
        [&](const auto& type) {
            using T = std::decay_t<decltype(type)>;
            // The branches are chosen at compile time because the fields have different types.
            // IgnoredSetting matches none of them, so its text is accepted and dropped.
            if constexpr (std::is_same_v<T, TextSetting>)
                settings.*type.field = text;
            else if constexpr (std::is_same_v<T, LetterSetting>)
                settings.*type.field = type.upperCase ? alphabet::upperCase(firstChar(text)) : firstChar(text);
            else if constexpr (std::is_same_v<T, Int16Setting>)
                settings.*type.field = settingToInt16(text);
            else if constexpr (std::is_same_v<T, RealSetting>)
                settings.*type.field = settingToDouble(text);
            else if constexpr (std::is_same_v<T, OptionalRealSetting>)
                settings.*type.field = text.empty() ? std::nullopt : std::optional<double>(settingToDouble(text));
        },
        key.type);
}

// The message names the key, the place and the text as given, for example: Invalid value of
// mcPrior in --set mcPrior=-1: "-1", followed by the reason.
[[noreturn]] void refuse(const std::string& where, const SettingKey& key, const std::string& text, const char* why) {
    throw RunError(std::string("Invalid value of ") + key.name + " " + where + ": \"" + text + "\" (" + why + ")\n");
}

// Reads the value text of every key (in table order) into settings, then refuses the values that
// could only lead to a crash or to meaningless numbers, naming the key as found where it came
// from (wheres[k] for key k).
void storeAndCheck(const std::vector<std::string>& texts, RunSettings& settings,
                   const std::vector<std::string>& wheres) {
    // All values are stored before the first check, because a check receives the whole RunSettings
    // and not just its own value. If several are bad, the first in table order is the one
    // reported.
    for (std::size_t k = 0; k < texts.size(); ++k) store(kSettingKeys[k], texts[k], settings);
    for (std::size_t k = 0; k < texts.size(); ++k)
        if (kSettingKeys[k].check)
            if (const char* why = kSettingKeys[k].check(settings)) refuse(wheres[k], kSettingKeys[k], texts[k], why);
}

}  // namespace

// The defaults pass through the same conversion as given texts, so a key left out and a key set to
// its default text end up equal.
RunSettings::RunSettings() {
    for (const SettingKey& key : kSettingKeys) store(key, key.defaultText, *this);
}

std::span<const SettingKey> settingKeys() { return kSettingKeys; }

// Hexadecimal notation writes a finite double without rounding, so different values never share a
// text, as they could with a few decimals. With glibc, 0.5 becomes 0x1p-1.
std::string exactText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// Works from the stored value, not the text it was read from, so 0.05 and 5e-2 give the same
// fingerprint. A meaning function goes first where different stored values act alike. An unset
// optional and an ignored key both give an empty text.
std::string fingerprintText(const SettingKey& key, const RunSettings& settings) {
    if (key.meaning) return key.meaning(settings);
    return std::visit(
        [&](const auto& type) -> std::string {
            using T = std::decay_t<decltype(type)>;
            if constexpr (std::is_same_v<T, TextSetting>)
                return settings.*type.field;
            else if constexpr (std::is_same_v<T, LetterSetting>)
                return std::string(1, settings.*type.field);
            else if constexpr (std::is_same_v<T, Int16Setting>)
                return std::to_string(settings.*type.field);
            else if constexpr (std::is_same_v<T, RealSetting>)
                return exactText(settings.*type.field);
            else if constexpr (std::is_same_v<T, OptionalRealSetting>)
                return (settings.*type.field) ? exactText(*(settings.*type.field)) : std::string();
            else
                return {};
        },
        key.type);
}

std::vector<std::string> settingsKeys() {
    std::vector<std::string> names;
    for (const SettingKey& key : kSettingKeys) names.push_back(key.name);
    return names;
}

// Only an optional number can be unset; every other kind has at least its default.
bool settingGiven(const SettingKey& key, const RunSettings& settings) {
    if (const auto* optional = std::get_if<OptionalRealSetting>(&key.type))
        return (settings.*(optional->field)).has_value();
    return true;
}

// No text is refused: reading stops at the first character that is no digit, so "3x" gives 3 and
// "abc" gives 0. Numbers beyond 16 bits wrap around: 65537 becomes 1 and 40000 becomes -25536.
int16_t settingToInt16(const std::string& text) {
    long v = std::strtol(text.c_str(), nullptr, 10);
    // Keep the low 16 bits, as a 16-bit store of the parsed number does.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(v)));
}

double settingToDouble(const std::string& text) {
    const char* p = text.c_str();
    while (alphabet::isSpace(*p)) ++p;
    // q looks past the sign for a hexadecimal prefix, while p stays on the sign, which both the
    // zero returned below and strtod still need.
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    // Only decimal text counts: "0x1p3" reads as the 0 in front of the x.
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return *p == '-' ? -0.0 : 0.0;
    // Text that does not start with a number gives 0, and anything after the number is ignored.
    return std::strtod(p, nullptr);
}

// Splits at the first equals sign, so K=a=b has the value "a=b". A line without one, or with
// nothing before it, returns false and leaves key and value untouched.
bool splitSetLine(const std::string& line, std::string& key, std::string& value) {
    const std::string::size_type eq = line.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    key = line.substr(0, eq);
    std::istringstream words(line.substr(eq + 1));
    // Reading a word from an empty rest leaves the string as it was, so without this a caller that
    // reuses value would see the previous line's. Only the first word counts: "K= 3 4" gives "3".
    value.clear();
    words >> value;
    return true;
}

std::vector<std::string> setCutoffNames(const SettingsLayers& layers) {
    std::vector<std::string> names;
    std::string key, value;
    // Malformed lines are passed over here, as readSettings is what reports them. A name set twice
    // is listed twice.
    for (const std::string& line : layers.setLines)
        if (splitSetLine(line, key, value) && !findKey(key)) names.push_back(key);
    return names;
}

void readSettings(const std::string& fileName, RunSettings& settings, CutoffOverrides& cutoffOverrides,
                  const SettingsLayers& layers) {
    // The value text of every key, in table order, from its default up, and where it was given.
    std::vector<std::string> texts;
    for (const SettingKey& key : kSettingKeys) texts.push_back(key.defaultText);
    const std::string inFile = "in parameter settings file " + fileName;
    std::vector<std::string> wheres(texts.size(), inFile);
    for (const auto& [name, text] : layers.presetTexts)
        if (const SettingKey* known = findKey(name)) {
            // The distance from the start of the table is the key's index. Text and origin are
            // replaced together, so that an error names the layer the value in force came from.
            texts[known - kSettingKeys] = text;
            wheres[known - kSettingKeys] = "in --preset " + layers.presetName;
        }

    std::ifstream in(fileName);
    if (!in.is_open()) throw RunError("Can't open parameter settings file: " + fileName + "\n");
    // A directory opens like a file and then reads as an empty one.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw RunError("Can't read parameter settings file: " + fileName + " (it is a directory)\n");
    std::string line;
    bool firstLine = true;
    while (std::getline(in, line)) {
        // A byte order mark can stand only at the start of the file; left in place, it would
        // become part of the first key.
        if (firstLine) skipByteOrderMark(line);
        firstLine = false;
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key)) continue;    // white space only
        if (key[0] == '#') continue;      // comment
        // Only the first two words of a line are used, so anything after the value is ignored.
        if (!(words >> value)) continue;  // a key without a value changes nothing
        if (const SettingKey* known = findKey(key)) {
            texts[known - kSettingKeys] = value;
            // The origin is set again because a preset may have changed it.
            wheres[known - kSettingKeys] = inFile;
        } else {
            // A later line for the same motif replaces the earlier cutoff, and a --set line below
            // replaces both.
            cutoffOverrides[key] = settingToDouble(value);  // a fixed cutoff for motif "key"
        }
    }
    // The loop ends in the same way at the end of the file and on a read error; only this test
    // keeps a partly read file from being taken as complete.
    if (in.bad()) throw RunError("Can't read parameter settings file: " + fileName + "\n");
    in.close();

    // --set lines, read as lines of the file that come after its last one. A value that is
    // empty changes nothing, as a key without a value in the file.
    for (const std::string& line : layers.setLines) {
        std::string key, value;
        // Unlike a line of the file, a malformed --set line stops the run.
        if (!splitSetLine(line, key, value))
            throw RunError("Error: --set " + line + " is not KEY=VALUE\n");
        if (value.empty()) continue;
        if (const SettingKey* known = findKey(key)) {
            texts[known - kSettingKeys] = value;
            wheres[known - kSettingKeys] = "in --set " + line;
        } else {
            cutoffOverrides[key] = settingToDouble(value);
        }
    }

    // Values that could only lead to a crash or to meaningless numbers stop the run here,
    // before any motif is read.
    storeAndCheck(texts, settings, wheres);
}

// Builds settings from a map of texts, with defaults for the keys it lacks. A text that is given
// but empty still replaces the default, unlike an empty value in readSettings. The same where is
// used in the messages for every key.
RunSettings settingsFromTexts(const std::map<std::string, std::string>& given, const std::string& where) {
    std::vector<std::string> texts;
    for (const SettingKey& key : kSettingKeys) {
        const auto it = given.find(key.name);
        texts.push_back(it != given.end() ? it->second : key.defaultText);
    }
    // The loop above only looks up known keys, so a name outside the table would go unnoticed
    // without this second pass.
    for (const auto& entry : given)
        if (!findKey(entry.first)) throw RunError("Unknown settings key " + entry.first + " " + where + "\n");
    RunSettings settings;
    storeAndCheck(texts, settings, std::vector<std::string>(texts.size(), where));
    return settings;
}
