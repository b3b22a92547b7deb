// What one motif's report page shows, as plain values. Whoever fills it copies the numbers the
// run computed; the report only draws and prints them and never derives model quantities.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Letters seen at one motif position over all training sites (case folded); `other` counts
// every letter that is none of a, c, g, t (n, -, ...).
struct LetterCounts {
    std::uint64_t a = 0, c = 0, g = 0, t = 0, other = 0;
};

// `to` is conditioned on `from` in a chain (0-based motif positions).
struct PositionPair {
    int from = 0;
    int to = 0;
};

// The position order learned for one Markov order and the dependences its chains use.
struct ChainLayout {
    int markovOrder = 1;
    std::vector<int> positionOrder;  // the dependent positions in chain order
    std::vector<PositionPair> linearDependences;
    std::vector<PositionPair> circleDependences;
};

struct ModelChoice {
    int order = 0;
    bool linear = true;
};

enum class Criterion { AIC, BIC, Fixed };  // Fixed: the settings name order and structure

// Values per Markov order 0..K, index = order.
struct ModelSelection {
    std::vector<double> linearLL, circleLL;
    std::vector<double> linearAIC, circleAIC;
    std::vector<double> linearBIC, circleBIC;
    ModelChoice byAIC, byBIC, used;
    Criterion criterion = Criterion::AIC;
};

enum class CutoffOrigin { Calibrated, Settings };

struct TrainingScores {
    std::string scoreKind = "log ratio";  // axis label: "log ratio" or "log probability"
    int order = 0;                        // the scan order the scores belong to
    std::vector<double> siteScores;       // one per scored training site
    double cutoff = 0.0;                  // the cutoff the scan uses
    CutoffOrigin origin = CutoffOrigin::Calibrated;
    bool raisedToMinimum = false;
    double fractionReaching = 0.0;        // share of training sites scoring at or above the cutoff
    // The probability that a window drawn from the null model reaches the cutoff in one reading;
    // empty when its table could not be built, with the reason in cutoffPvalueMissing.
    std::optional<double> cutoffPvalue;
    std::string cutoffPvalueMissing;
};

// One bin of a histogram: values in [low, high).
struct HistogramBin {
    double low = 0.0;
    double high = 0.0;
    std::uint64_t count = 0;
};

// One line of the upper-quantile summary: `count` values lie at or above `value`.
struct QuantileRow {
    double fraction = 0.0;
    double value = 0.0;
    std::uint64_t count = 0;
};

struct OrderScanResult {
    int order = 0;
    std::vector<HistogramBin> scoreBins;
    std::vector<QuantileRow> quantiles;
};

struct ScanResults {
    std::uint64_t hitCount = 0;
    // The hits chance alone gives: the cutoff's p-value times the windows scanned times the
    // readings of each window; empty when the p-value is.
    std::uint64_t windows = 0;
    int readings = 1;
    std::optional<double> expectedByChance;
    std::vector<OrderScanResult> perOrder;  // orders 0..scan order
    std::vector<HistogramBin> positionBins;  // hit start coordinates; any width, any range
};

struct MotifReportData {
    std::string name;
    std::uint64_t siteCount = 0;
    int width = 0;
    std::vector<LetterCounts> letters;  // one per position

    // Pairwise dependence tests: width x width p-values (empty with fewer than two sites).
    std::vector<std::vector<double>> pValues;
    double significanceLevel = 0.05;

    std::vector<int> independentPositions;
    std::vector<ChainLayout> chains;  // Markov orders 1..K

    ModelSelection selection;
    TrainingScores training;

    bool scanned = false;
    ScanResults scan;
};

// What the run used, named on the index page. `scanned`: the scanning pass ran, and the
// sequence file's records and letters are counted.
struct RunDescription {
    std::string sequenceFile;  // as given; empty when the step did not know it
    std::string settingsFile;
    std::string backgroundFile;
    std::string program;  // the program's name and version, "Tivra version 1.1"
    bool scanned = false;
    std::uint64_t records = 0;
    std::uint64_t letters = 0;
    int readings = 1;
};
