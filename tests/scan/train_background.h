// The background model of the scan tests, trained on a small FASTA text.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "scratch_dir.h"

// Trains a background on `fasta`, written to a scratch directory removed afterwards.
inline std::unique_ptr<motif_bg> trainBackground(int order, double prior, std::vector<int> indep,
                                                 std::vector<int> positions, const std::string& fasta) {
    const ScratchDir scratch;
    const std::string path = scratch.write("bg.fa", fasta);
    return std::make_unique<motif_bg>(order, prior, std::move(indep), std::move(positions), path);
}

// The same over a motif model's independent positions and chain order.
inline std::unique_ptr<motif_bg> trainBackground(int order, double prior, const motif_mcmc& model,
                                                 const std::string& fasta) {
    return trainBackground(order, prior, model.indepPositions, model.positionOrder, fasta);
}
