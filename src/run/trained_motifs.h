// What training hands to the scanning pass: parallel lists, one entry per motif in training order.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "run/settings.h"
#include "model/motif_bg.h"
#include "model/motif_mcmc.h"

struct TrainedMotifs {
    std::vector<std::string> motifNames;
    std::vector<int16_t> scanOrders;     // Markov order each motif is scanned at
    std::vector<bool> linearFlags;       // filled only when the structure is chosen per motif
    std::vector<motif_mcmc> motifModels;
    std::vector<motif_bg> bgModels;
    std::vector<double> motifCutoffs;
    bool linearStructure = false;        // current Linear structure flag
};

// Trains one motif (model, background, cutoff, optional reports) and appends it to `trained`;
// `motifNames` must already hold its name. Ends the process on failure.
void trainMotif(const RunSettings& settings, const std::map<std::string, double>& cutoffOverrides,
                const std::string& motifName, const std::string& motifPath,
                std::vector<std::string>& sites, TrainedMotifs& trained);
