// Command line and parameter settings file of a run.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "model/chain_tables.h"

// The program word: usage text, default settings file name, first line of every ".model" file.
inline constexpr const char* kProgramWord = "Tivra";

struct RunSettings {
    char WAY = '2';
    std::string motifDir = ".";
    std::string bgseqFile;
    std::string outDir = ".";
    std::string outFile = "motifout.txt";
    int16_t MaxMcOrder = 3;
    double mcPrior = 0.05;
    PriorKind mcPriorKind = PriorKind::Even;
    double testRate = 1.0;
    int16_t model = 0;
    char LogRatio = '1';
    char printModel = '0';
    char criteria = 'A';
    double hisInterval = 0.01;
    double minLogProb = -15;
    double minLogRatio = 2;
    // From the command line (--acgt-only), not the settings file: windows holding a letter
    // other than a, c, g, t are not scored.
    bool acgtOnly = false;

    bool logRatioScoring() const { return LogRatio == '1'; }
    bool writeReports() const { return printModel == '1'; }
    bool useBic() const { return criteria == 'B'; }
    // Structure used for every motif when the order is not chosen per motif: Linear for
    // model 1, Circle for any other value.
    bool linearStructure() const { return model == 1; }
};

// Fixed cutoffs of the settings file, by motif name.
using CutoffOverrides = std::map<std::string, double>;

// Reads the settings file into settings and per-motif fixed cutoffs. A file that cannot be
// opened, or a value that can only produce a broken run, throws a RunError naming it.
void readSettings(const std::string& fileName, RunSettings& settings, CutoffOverrides& cutoffOverrides);

// Number readers shared by the settings and the cutoff lines. Both skip leading white space
// and stop at the first character that does not fit; text without a number gives 0.
// Decimal integer, kept to its low 16 bits.
int16_t settingToInt16(const std::string& text);
// Decimal floating point, also "inf" and "nan".
double settingToDouble(const std::string& text);
