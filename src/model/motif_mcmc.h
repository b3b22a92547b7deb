// Position-ordered Markov chain model of one motif: independent positions scored letter by
// letter, dependent positions chained in an optimized order, orders 0..K, Linear and Circle.
#pragma once
#include <array>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "dependence/contingency.h"
#include "model/compiled_chain.h"

// The counts of the letters a, c, g and t, in this order, at one motif position of a count
// matrix; a count may be fractional (frequencies times a number of sites).
using ColumnCounts = std::array<double, 4>;
inline constexpr char kColumnLetters[4] = {'a', 'c', 'g', 't'};

class motif_mcmc {
public:
    // Per-order copy of the working set.
    struct PModel {
        std::vector<int> spareList;
        std::vector<int> positionOrder;
        std::vector<std::map<char, double>> letterTables;
        std::vector<std::map<std::string, double>> stringTables;
    };

    std::vector<std::vector<double>> crossLinearLL;
    std::vector<std::vector<double>> crossCircleLL;
    std::vector<double> linearLL;
    std::vector<double> circleLL;
    std::vector<double> bicLinear;
    std::vector<double> bicCircle;
    std::vector<double> aicLinear;
    std::vector<double> aicCircle;
    double prior = 0.0;
    PriorKind priorKind = PriorKind::Even;
    std::vector<double> unseenLogProb;
    int numSites = 0;
    int motifLen = 0;
    int maxOrder = 0;
    int loadedOrder = 0;
    int alphabetSize = 0;
    int bicOrder = 0;
    bool bicIsLinear = false;
    int aicOrder = 0;
    bool aicIsLinear = false;
    int depCount = 0;
    std::vector<int> dfSet;
    contingency dependence;
    std::vector<int> positionOrder;                             // working set
    std::vector<int> indepPositions;
    std::vector<std::map<char, double>> indepTables;
    std::vector<std::map<char, double>> letterTables;           // working set
    std::vector<std::map<std::string, double>> stringTables;    // working set
    std::vector<PModel> models;
    // Where the scoring calls tell of an order above maxOrder (clamped or refused, see
    // score_mcmLinear and the rest); nothing is said when null. Not the training notes.
    std::ostream* notes = nullptr;

    // Trains the model; lower-cases the first L characters of every site in place. The warning
    // about a lowered maximum order goes to `notes` when given, for the caller to print; a
    // training set that cannot be trained throws a RunError.
    motif_mcmc(std::vector<std::string>& sites, int maxOrder, double prior, std::ostream* notes = nullptr,
               PriorKind priorKind = PriorKind::Even);

    // The model of Markov order 0 that aligned sites showing these letter counts would train, each
    // position estimated from its own column, whose sum is its number of sites: every position
    // independent, no dependence test, maxOrder 0. numSites is the largest column sum, rounded
    // (at least 1), and sets the value of a letter no column holds. A matrix without columns, or
    // a column whose sum is not a positive finite number, throws a RunError.
    motif_mcmc(const std::vector<ColumnCounts>& columns, double prior, PriorKind priorKind = PriorKind::Even);

    void cal_prob(std::vector<std::string>& sites);
    void calDfSet(std::vector<std::string>& sites);

    int score_mcmLinear(int order, std::vector<double>& scores, const std::string& seq, int start) const;
    int score_mcmCircle(int order, std::vector<double>& scores, const std::string& seq, int start) const;
    int score_mcm(int order, std::vector<double>& scores, const std::string& seq, int start) const;
    int score_BestModel(char criterion, std::vector<double>& scores, const std::string& seq, int start) const;

    void selectModel();
    int set2Best();

    int paraNum(std::vector<int>& order, std::string& out, int k, bool linear);
    void print_Model(std::ostream& out);

    void ScoreRandOrder(std::vector<std::string>& sites, int n, std::string fileName);

    // --- Compiled scoring form ---------------------------------------------------------------
    // The scoring operations read compiled copies of the tables (CompiledChain), rebuilt by
    // cal_prob, at the end of training, by set2Best and by ScoreRandOrder. Code that edits the
    // tables or the position orders directly must call recompile() before scoring again.
    void recompile();
    // The tables that scoring at Markov order `order` reads: the working set for order 0 and
    // loadedOrder, models[order] for the other orders. False when there are none, or their
    // positions do not fit the motif width.
    bool tablesFor(int order, ChainTables& tables) const;
    // The compiled chain of those tables; nullptr when the order lies outside 0..maxOrder or the
    // tables could not be compiled.
    const CompiledChain* chainFor(int order) const;
    // What scores windows at `order`: the compiled chain, or the maps without one.
    ChainScorer scorerFor(int order) const;

    // Map-based scoring of one window of motifLen bytes starting at `x`, straight from the ordered
    // maps; 0 <= order <= maxOrder. The reference the compiled form is checked against. Writes
    // order+1 values to `out`; false (nothing written) when the tables for that order do not exist.
    bool referenceLinear(int order, const char* x, double* out) const;
    bool referenceCircle(int order, const char* x, double* out) const;

    // cal_prob counting straight into the maps, one key at a time; gives the same tables as
    // cal_prob and is used instead of it when the flat counters would be too large.
    void cal_prob_maps(std::vector<std::string>& sites);

private:
    bool windowFits(const std::string& seq, int start) const;
    int scoreChain(bool linear, int order, std::vector<double>& scores, const std::string& seq,
                   int start) const;
    // Position index i of a ring of S positions, for any i (negative ones counted from the end).
    static std::size_t ringIndex(long long i, std::size_t S);
    // Index of the table set scoring at `order` reads: 0 the working set, m models[m].
    std::size_t tableSetOf(int order) const;
    ChainTables tableSet(std::size_t index) const;
    void requireSites(const std::vector<std::string>& sites) const;
    // The pseudocounts of every string length and the denominator for `sites` counted strings
    // per index; also sets unseenLogProb.
    void setPseudocounts(double sites, std::vector<double>& pseudo, double& denom);
    // The letter and string tables, holding counts, as log probabilities under the back-off prior.
    void backoffTables(const std::vector<double>& pseudo, double denom);
    void compileWorking();
    // Training-set log-likelihoods of all orders of the tables scored at maxOrder, both
    // structures, summed site by site in list order.
    void evaluate(const std::vector<std::string>& sites, std::vector<double>& FL,
                  std::vector<double>& FC) const;
    int offerWorking(const std::vector<double>& FL, const std::vector<double>& FC,
                     std::vector<double>& bestL, std::vector<double>& bestC);
    void loadWorkingFrom(const PModel& m);

    // chains_[0]: working set; chains_[m]: models[m] (not compiled for m == loadedOrder).
    std::vector<CompiledChain> chains_;
};
