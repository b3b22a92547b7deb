// Score cutoffs of one motif taken from its own training sites' scores.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/motif_bg.h"
#include "model/motif_mcmc.h"

class setCutOff {
public:
    std::vector<double> cutLgProbC;
    std::vector<double> cutLgRatioC;
    std::vector<double> cutLgProbL;
    std::vector<double> cutLgRatioL;
    uint64_t siteCount = 0;
    int order = 0;
    double rate = 0.0;
    std::vector<std::vector<double>> siteLgRatioC;
    std::vector<std::vector<double>> siteLgProbC;
    std::vector<std::vector<double>> siteLgRatioL;
    std::vector<std::vector<double>> siteLgProbL;

    setCutOff(std::vector<std::string>& sites, motif_mcmc& model, motif_bg& bg, int order, double rate);
    // Also writes every site's scores to fileName (the ".cutoff" report).
    setCutOff(std::vector<std::string>& sites, motif_mcmc& model, motif_bg& bg, int order, double rate,
              std::string fileName);
    setCutOff(const setCutOff&) = delete;
    setCutOff& operator=(const setCutOff&) = delete;

    void setNewCutOff(double rate);

private:
    // Scores every site, writes the report when a file name is given, selects the cutoffs.
    void build(std::vector<std::string>& sites, const motif_mcmc& model, const motif_bg& bg, int order,
               double rate, const std::string* reportFile);
};
