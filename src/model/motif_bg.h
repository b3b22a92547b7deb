// Background model of one motif: the motif's positions and position order, with
// probabilities estimated from all motif-length windows of background sequences.
#pragma once
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "model/compiled_chain.h"

class PackedBackground;

class motif_bg {
public:
    std::vector<double> linearLL;
    std::vector<double> circleLL;
    std::vector<double> bicLinear;
    std::vector<double> bicCircle;
    std::vector<double> aicLinear;
    std::vector<double> aicCircle;
    double prior = 0.0;
    PriorKind priorKind = PriorKind::Even;
    std::vector<double> unseenLogProb;
    int numWindows = 0;
    int motifLen = 0;
    int maxOrder = 0;
    // Where the scoring calls tell of an order above maxOrder (the call is refused); nothing is
    // said when null.
    std::ostream* notes = nullptr;
    int alphabetSize = 0;
    int bicOrder = 0;
    bool bicIsLinear = false;
    int aicOrder = 0;
    bool aicIsLinear = false;
    int depCount = 0;
    std::vector<int> positionOrder;
    std::vector<int> indepPositions;
    std::vector<std::map<char, double>> indepTables;
    std::vector<std::map<char, double>> letterTables;
    std::vector<std::map<std::string, double>> stringTables;

    // Background file the tables were counted from (named in error messages).
    std::string bgFileName;

    // An empty, untrained model, to be filled through readMotif/initial by callers that
    // want to hold the list of windows themselves.
    motif_bg() = default;

    // Builds and trains the model from the background file, read whole into memory first. The
    // warning about a lowered maximum order goes to `notes` when given, for the caller to print;
    // a file that cannot be read or trained from throws a RunError.
    motif_bg(int maxOrder, double prior, std::vector<int> indepPositions,
             std::vector<int> positionOrder, std::string bgFile, std::ostream* notes = nullptr,
             PriorKind priorKind = PriorKind::Even);
    // The same model from the records of a background file read before (shared by every motif
    // of a run); the messages are those of the reading constructor, naming the file the records
    // came from, and the read error of the file comes after the windows are counted, as there.
    // Up to `threads` threads share the log-likelihood sums of a long record.
    motif_bg(int maxOrder, double prior, std::vector<int> indepPositions,
             std::vector<int> positionOrder, const PackedBackground& background,
             std::ostream* notes = nullptr, PriorKind priorKind = PriorKind::Even, unsigned threads = 1);

    std::size_t readMotif(std::string fileName, std::size_t width, std::vector<std::string>& windows);
    void initial(std::vector<std::string>& windows, int maxOrder, double prior,
                 std::vector<int> indepPositions, std::vector<int> positionOrder,
                 std::ostream* notes = nullptr);
    void cal_prob(std::vector<std::string>& windows);

    // Scoring reads the compiled chain built at the end of training; the maps stay the model's
    // own representation and give bit-for-bit the same values.
    int score_mcmLinear(int order, std::vector<double>& scores, const std::string& seq, int start) const;
    int score_mcmCircle(int order, std::vector<double>& scores, const std::string& seq, int start) const;
    int score_mcm(int order, std::vector<double>& scores, const std::string& seq, int start) const;
    int score_BestModel(char criterion, std::vector<double>& scores, const std::string& seq, int start) const;

    // The same three scorings computed directly on the maps (slow; the reference the compiled
    // chain is checked against).
    int scoreLinearByMaps(int order, std::vector<double>& scores, const std::string& seq, int start) const;
    int scoreCircleByMaps(int order, std::vector<double>& scores, const std::string& seq, int start) const;
    int scoreStrictByMaps(int order, std::vector<double>& scores, const std::string& seq, int start) const;

    // Rebuilds the compiled chain from the maps. Training calls it; call it again after
    // changing tables, positions or maxOrder by hand.
    void compileTables();
    bool hasCompiledTables() const { return chain_.ready(); }
    const CompiledChain& chain() const { return chain_; }
    // The model's tables (one set for every order up to maxOrder), and what scores windows at
    // `order`: the compiled chain, or the maps without one.
    ChainTables tables() const;
    ChainScorer scorerFor(int order) const;

    void selectModel();
    void print_Model(std::ostream& out);

private:
    // Converts the counts held in the three table lists into log probabilities (pseudocounts
    // from the N windows counted, prior and alphabetSize) and builds the flat scoring tables.
    void countsToLogProbs(int N);
    // Throws a RunError when a position lies outside the window width motifLen.
    void checkPositions() const;
    enum class Scoring { Linear, Circle, Strict };
    int score(Scoring kind, bool byMaps, int order, std::vector<double>& scores, const std::string& seq,
              int start) const;

    CompiledChain chain_;
};
