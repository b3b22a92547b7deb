// Reading the parameter settings file: key lines, comments, conversions, cutoff lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "run/settings.h"
#include "driver/driver_test_util.h"

namespace {

using driver_test::TempDir;

// Writes small settings files to a temporary directory, reads each with readSettings into a
// default RunSettings and a map of cutoffs, and compares both with what is expected. The expected
// settings come from applying a case's change to a second default object, so a key that disturbs
// another field fails too. Doubles are compared through sameDouble, which counts two NaNs as
// equal, because NaN is unequal even to itself. Separate tests cover the defaults and a file that
// is not there.
bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Uses EXPECT rather than ASSERT, so one failing case reports each field that differs and not just
// the first. A field without a line here goes unchecked.
void expectSameSettings(const RunSettings& want, const RunSettings& got) {
    EXPECT_EQ(want.WAY, got.WAY);
    EXPECT_EQ(want.motifDir, got.motifDir);
    EXPECT_EQ(want.bgseqFile, got.bgseqFile);
    EXPECT_EQ(want.outDir, got.outDir);
    EXPECT_EQ(want.outFile, got.outFile);
    EXPECT_EQ(want.MaxMcOrder, got.MaxMcOrder);
    // EXPECT_PRED2 prints both values on failure, which EXPECT_TRUE around the same call would
    // not.
    EXPECT_PRED2(sameDouble, want.mcPrior, got.mcPrior);
    EXPECT_PRED2(sameDouble, want.testRate, got.testRate);
    EXPECT_EQ(want.model, got.model);
    EXPECT_EQ(want.LogRatio, got.LogRatio);
    EXPECT_EQ(want.printModel, got.printModel);
    EXPECT_EQ(want.criteria, got.criteria);
    EXPECT_PRED2(sameDouble, want.hisInterval, got.hisInterval);
    EXPECT_PRED2(sameDouble, want.minLogProb, got.minLogProb);
    EXPECT_PRED2(sameDouble, want.minLogRatio, got.minLogRatio);
}

// One file text and what reading it must leave behind. An expectedChange that does nothing demands
// that the settings stay at their defaults.
struct SettingsCase {
    const char* what;
    const char* fileText;
    std::function<void(RunSettings&)> expectedChange;  // applied to the defaults
    // Motif name to fixed cutoff. The whole map is compared, so an empty one demands that no line
    // was taken as a cutoff.
    std::map<std::string, double> overrides;
};

// Infinity compares equal to itself, so only kNaN needs the special case in sameDouble.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// An expected value that equals the default proves nothing unless an earlier line moved the field
// away. "model abc" must give 0, which is also the default, so "model 1" comes first: were the
// second line skipped, model would stay 1 and the case would fail.
const SettingsCase kSettingsCases[] = {
    {"empty file", "", [](RunSettings&) {}, {}},
    {"comments, blank lines and keys without value",
     "# a remark\n\n   \t \n#\n# WAY 4\n#WAY 4\nWAY\n  MaxMcOrder   \n", [](RunSettings&) {}, {}},
    {"trailing remark ignored", "MaxMcOrder 2 keeps the model small\n",
     [](RunSettings& s) { s.MaxMcOrder = 2; }, {}},
    {"only the first word of a value", "motifDir one two\n",
     [](RunSettings& s) { s.motifDir = "one"; }, {}},
    {"tabs, leading blanks, no final line end", "\t outDir\tresults",
     [](RunSettings& s) { s.outDir = "results"; }, {}},
    {"carriage return is white space", "bgseqFile bg.fa\r\noutFile hits.txt\r\n",
     [](RunSettings& s) { s.bgseqFile = "bg.fa"; s.outFile = "hits.txt"; }, {}},
    // A std::string, not the literal: GCC 12 warns falsely (-Wrestrict) on assigning "b" here.
    {"later line wins", "outDir a\noutDir b\n", [](RunSettings& s) { s.outDir = std::string("b"); }, {}},
    // First-character settings: WAY and criteria upper-cased, LogRatio and printModel as is.
    {"WAY c", "WAY c\n", [](RunSettings& s) { s.WAY = 'C'; }, {}},
    {"WAY b", "WAY b\n", [](RunSettings& s) { s.WAY = 'B'; }, {}},
    {"WAY 4way", "WAY 4way\n", [](RunSettings& s) { s.WAY = '4'; }, {}},
    {"LogRatio yes", "LogRatio yes\n", [](RunSettings& s) { s.LogRatio = 'y'; }, {}},
    {"LogRatio 10", "LogRatio 0\nLogRatio 10\n", [](RunSettings& s) { s.LogRatio = '1'; }, {}},
    {"printModel y not upper-cased", "printModel y\n", [](RunSettings& s) { s.printModel = 'y'; },
     {}},
    {"criteria bic", "criteria bic\n", [](RunSettings& s) { s.criteria = 'B'; }, {}},
    {"criteria AIC", "criteria AIC\n", [](RunSettings& s) { s.criteria = 'A'; }, {}},
    // Integers: decimal prefix, low 16 bits.
    {"model 2", "model 2\n", [](RunSettings& s) { s.model = 2; }, {}},
    {"model -1", "model -1\n", [](RunSettings& s) { s.model = -1; }, {}},
    {"model not a number", "model 1\nmodel abc\n", [](RunSettings& s) { s.model = 0; }, {}},
    // 65539 = 65536 + 3
    {"MaxMcOrder 65539", "MaxMcOrder 65539\n", [](RunSettings& s) { s.MaxMcOrder = 3; }, {}},
    // 32768 = 0x8000, the lowest 16-bit value
    {"MaxMcOrder 32768", "MaxMcOrder 32768\n", [](RunSettings& s) { s.MaxMcOrder = -32768; }, {}},
    // -65535 + 65536 = 1
    {"MaxMcOrder -65535", "MaxMcOrder -65535\n", [](RunSettings& s) { s.MaxMcOrder = 1; }, {}},
    {"MaxMcOrder prefix", "MaxMcOrder +2.9x\n", [](RunSettings& s) { s.MaxMcOrder = 2; }, {}},
    // Floating point: decimal prefix, exponents, inf and nan; anything else 0.
    {"mcPrior exponent", "mcPrior 1e-3\n", [](RunSettings& s) { s.mcPrior = 0.001; }, {}},
    {"mcPrior zero accepted", "mcPrior 0\n", [](RunSettings& s) { s.mcPrior = 0; }, {}},
    {"mcPrior hex is not decimal", "mcPrior 0x10\n", [](RunSettings& s) { s.mcPrior = 0; }, {}},
    {"testRate prefix", "testRate .85abc\n", [](RunSettings& s) { s.testRate = 0.85; }, {}},
    {"testRate above 1 and infinite accepted", "testRate inf\n",
     [](RunSettings& s) { s.testRate = kInf; }, {}},
    {"hisInterval 5E-1", "hisInterval 5E-1\n", [](RunSettings& s) { s.hisInterval = 0.5; }, {}},
    {"minLogProb -inf", "minLogProb -inf\n", [](RunSettings& s) { s.minLogProb = -kInf; }, {}},
    {"minLogRatio nan", "minLogRatio nan\n", [](RunSettings& s) { s.minLogRatio = kNaN; }, {}},
    {"minLogRatio junk", "minLogRatio junk\n", [](RunSettings& s) { s.minLogRatio = 0; }, {}},
    // NumOfBase is a key: accepted, no effect, no cutoff entry.
    {"NumOfBase", "NumOfBase 20\n", [](RunSettings&) {}, {}},
    // Any other first word names a motif with a fixed cutoff.
    {"cutoff line", "CTCF 7.5\n", [](RunSettings&) {}, {{"CTCF", 7.5}}},
    {"cutoff later line wins, non-number is 0", "CTCF 7.5\nCTCF abc\nSP1 -3\n",
     [](RunSettings&) {}, {{"CTCF", 0}, {"SP1", -3}}},
    {"keys are case-sensitive", "way 4\n", [](RunSettings&) {}, {{"way", 4}}},
};

TEST(ReadSettings, ConvertsEveryLineKind) {
    for (const SettingsCase& c : kSettingsCases) {
        // The checks in expectSameSettings sit on the same lines for every case, so the trace is
        // what tells which case failed.
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.write("Tivra.conf", c.fileText);
        // Fresh settings and cutoffs for each case, so nothing read from one text can carry over
        // into the next.
        RunSettings got;
        std::map<std::string, double> overrides;
        readSettings(file, got, overrides);
        RunSettings want;
        c.expectedChange(want);
        expectSameSettings(want, got);
        // Map equality compares the cutoffs with ==, so a NaN cutoff could not be expected here.
        // The values used, such as 7.5 and -3, are exact in binary.
        EXPECT_EQ(c.overrides, overrides);
    }
}

// The table test starts both sides from default objects, so a changed default would often cancel
// out there. The literals here catch it.
TEST(ReadSettings, DefaultsAreTheDocumentedValues) {
    RunSettings s;
    EXPECT_EQ('2', s.WAY);
    EXPECT_EQ(".", s.motifDir);
    EXPECT_EQ("", s.bgseqFile);
    EXPECT_EQ(".", s.outDir);
    EXPECT_EQ("motifout.txt", s.outFile);
    EXPECT_EQ(3, s.MaxMcOrder);
    // Needs no tolerance: the same decimal literal converts to the same double on both sides.
    EXPECT_EQ(0.05, s.mcPrior);
    EXPECT_EQ(1.0, s.testRate);
    EXPECT_EQ(0, s.model);
    // The switches are asked through their accessors, which checks what the defaults mean. The
    // characters held in LogRatio, printModel and criteria are not compared in this test.
    EXPECT_TRUE(s.logRatioScoring());
    EXPECT_FALSE(s.writeReports());
    EXPECT_FALSE(s.useBic());
    EXPECT_FALSE(s.linearStructure());
    EXPECT_EQ(0.01, s.hisInterval);
    EXPECT_EQ(-15, s.minLogProb);
    EXPECT_EQ(2, s.minLogRatio);
}

// The directory exists but none.conf is never written to it, so only the file is missing. The
// expected message holds the full path and the final line end.
TEST(ReadSettings, MissingFileEndsWithStatus1) {
    TempDir dir;
    RunSettings s;
    std::map<std::string, double> overrides;
    driver_test::expectRunError([&] { readSettings(dir / "none.conf", s, overrides); },
                                "Can't open parameter settings file: " + (dir / "none.conf") + "\n");
}

}  // namespace
