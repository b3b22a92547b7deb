// Position-ordered Markov chain model of one motif: independent positions scored letter by
// letter, dependent positions chained in an optimized order, orders 0..K, Linear and Circle.
#pragma once
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "dependence/contingency.h"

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

    // Trains the model; lower-cases the first L characters of every site in place.
    motif_mcmc(std::vector<std::string>& sites, int maxOrder, double prior);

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
};
