#include "run/settings.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "base/run_error.h"
#include "base/alphabet.h"
#include "run/text_lines.h"

namespace {

// The recognised keys in their fixed order, with the value text each starts from.
constexpr int kKeyCount = 17;
enum KeyIndex {
    kWAY, kMotifDir, kBgseqFile, kOutDir, kOutFile, kMaxMcOrder, kMcPrior, kTestRate, kModel,
    kLogRatio, kPrintModel, kNumOfBase, kCriteria, kHisInterval, kMinLogProb, kMinLogRatio,
    kMcPriorKind
};
constexpr std::array<const char*, kKeyCount> kKeys = {
    "WAY", "motifDir", "bgseqFile", "outDir", "outFile", "MaxMcOrder", "mcPrior", "testRate",
    "model", "LogRatio", "printModel", "NumOfBase", "criteria", "hisInterval", "minLogProb",
    "minLogRatio", "mcPriorKind"};
constexpr std::array<const char*, kKeyCount> kDefaults = {
    "2", ".", "", ".", "motifout.txt", "3", "0.05", "1.00", "0", "1", "0", "4", "A", "0.01",
    "-15", "2", "even"};

int keyIndex(const std::string& key) {
    for (int i = 0; i < kKeyCount; ++i)
        if (key == kKeys[i]) return i;
    return -1;
}

char firstChar(const std::string& text) { return text.empty() ? '\0' : text[0]; }

char firstCharUpper(const std::string& text) {
    return alphabet::upperCase(firstChar(text));
}

[[noreturn]] void refuse(const std::string& fileName, int key, const std::string& text,
                         const char* why) {
    throw RunError(std::string("Invalid value of ") + kKeys[key] + " in parameter settings file " + fileName +
                   ": \"" + text + "\" (" + why + ")\n");
}

}  // namespace

int16_t settingToInt16(const std::string& text) {
    long v = std::strtol(text.c_str(), nullptr, 10);
    // Keep the low 16 bits, as a 16-bit store of the parsed number does.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(v)));
}

double settingToDouble(const std::string& text) {
    const char* p = text.c_str();
    while (alphabet::isSpace(*p)) ++p;
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    // Only decimal text counts: "0x1p3" reads as the 0 in front of the x.
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return *p == '-' ? -0.0 : 0.0;
    return std::strtod(p, nullptr);
}

void readSettings(const std::string& fileName, RunSettings& settings, CutoffOverrides& cutoffOverrides) {
    std::array<std::string, kKeyCount> texts;
    for (int i = 0; i < kKeyCount; ++i) texts[i] = kDefaults[i];

    std::ifstream in(fileName);
    if (!in.is_open()) throw RunError("Can't open parameter settings file: " + fileName + "\n");
    // A directory opens like a file and then reads as an empty one.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw RunError("Can't read parameter settings file: " + fileName + " (it is a directory)\n");
    std::string line;
    bool firstLine = true;
    while (std::getline(in, line)) {
        if (firstLine) skipByteOrderMark(line);
        firstLine = false;
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key)) continue;  // white space only
        if (key[0] == '#') continue;    // comment
        if (!(words >> value)) continue;  // a key without a value changes nothing
        int k = keyIndex(key);
        if (k >= 0)
            texts[k] = value;
        else
            cutoffOverrides[key] = settingToDouble(value);  // a fixed cutoff for motif "key"
    }
    if (in.bad()) throw RunError("Can't read parameter settings file: " + fileName + "\n");
    in.close();

    settings.WAY = firstCharUpper(texts[kWAY]);
    settings.motifDir = texts[kMotifDir];
    settings.bgseqFile = texts[kBgseqFile];
    settings.outDir = texts[kOutDir];
    settings.outFile = texts[kOutFile];
    settings.MaxMcOrder = settingToInt16(texts[kMaxMcOrder]);
    settings.mcPrior = settingToDouble(texts[kMcPrior]);
    settings.testRate = settingToDouble(texts[kTestRate]);
    settings.model = settingToInt16(texts[kModel]);
    settings.LogRatio = firstChar(texts[kLogRatio]);
    settings.printModel = firstChar(texts[kPrintModel]);
    settings.criteria = firstCharUpper(texts[kCriteria]);
    settings.hisInterval = settingToDouble(texts[kHisInterval]);
    settings.minLogProb = settingToDouble(texts[kMinLogProb]);
    settings.minLogRatio = settingToDouble(texts[kMinLogRatio]);

    // Values that could only lead to a crash or to meaningless numbers stop the run here,
    // before any motif is read.
    if (!std::isfinite(settings.mcPrior) || settings.mcPrior < 0)
        refuse(fileName, kMcPrior, texts[kMcPrior],
               "the prior must be a finite number, 0 or greater");
    if (texts[kMcPriorKind] == "backoff")
        settings.mcPriorKind = PriorKind::Backoff;
    else if (texts[kMcPriorKind] == "even")
        settings.mcPriorKind = PriorKind::Even;
    else
        refuse(fileName, kMcPriorKind, texts[kMcPriorKind], "the prior kind must be even or backoff");
    if (!(settings.testRate > 0))
        refuse(fileName, kTestRate, texts[kTestRate], "the rate must be a number greater than 0");
    if (!std::isfinite(settings.hisInterval) || !(settings.hisInterval > 0))
        refuse(fileName, kHisInterval, texts[kHisInterval],
               "the histogram bin width must be a finite number greater than 0");
}
