// One trained motif: everything the scanning pass, the result files and the progress lines need
// to know about it, in one plain record. Training produces one per motif file, in training order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "report/report_data.h"

struct MotifRecord {
    std::string name;
    std::string motifFile;  // the training motif file it was read from
    motif_mcmc model;
    motif_bg background;    // over the model's positions, trained up to scanOrder
    int16_t scanOrder = 0;  // Markov order k scanned at, and whose cutoff is taken
    bool linear = false;    // structure scanned: Linear, or Circle when false

    // The cutoff as the settings fixed it or the calibration found it, and as it is used: raised
    // to the minimum of the score kind when it was below.
    double cutoffBeforeMinimum = 0.0;
    double cutoff = 0.0;
    bool raisedToMinimum = false;
    bool cutoffFromSettings = false;  // the settings named a cutoff for this motif
    // With maxPvalue: the best window's p-value when even it does not reach maxPvalue (the
    // motif then has no hits); 0 otherwise.
    double bestWindowPvalue = 0.0;
    // The count matrix the model was built from (run/count_matrix.h); empty for a motif trained
    // from sites. A matrix motif has no sites: no letters, no site scores, no ".cutoff" report.
    std::vector<ColumnCounts> matrixColumns{};

    // What the model keeps no trace of, kept for the report: the letters of the training sites
    // at every motif position, and every site's score as the calibration computed it at the scan
    // order, in the scan structure and score kind (ascending), with the share of sites whose
    // score reaches the cutoff used.
    std::vector<LetterCounts> siteLetters{};
    std::vector<double> siteScores{};
    double siteShareReachingCutoff = 0.0;

    // Result files of the motif. The reports are written during training and only when asked
    // for (empty paths otherwise); the histogram files, one per Markov order 0..scanOrder, by the
    // scanning pass.
    std::string cutoffReport{};
    std::string modelReport{};
    std::vector<std::string> scoreHistogramFiles{};
    std::vector<std::string> positionHistogramFiles{};
};
