// The report's figures, each an inline <svg> element built from plain report data.
#pragma once
#include "report/report_data.h"

#include <string>
#include <vector>

// Sequence logo: per position the information content in bits, the letters stacked by
// frequency (rarest at the bottom). `compact` draws a small logo without axes or title.
std::string logoFigure(const std::vector<LetterCounts>& letters, bool compact);

// Heatmap of -log10 p of every position pair; pairs below the significance level get a dot.
std::string heatmapFigure(const std::vector<std::vector<double>>& pValues, double significanceLevel);

// One panel per Markov order: the motif positions in a row, the chain order as text, the
// Linear chain's dependences as arcs above the row and the Circle chain's below it.
std::string chainFigure(int width, const std::vector<int>& independentPositions,
                        const std::vector<ChainLayout>& chains);

// Log-likelihood, AIC and BIC against the Markov order for both structures, with the order
// and structure each criterion picks ringed.
std::string selectionFigure(const ModelSelection& selection);

// The training sites' scores as bars split at the cutoff, with the cutoff as a line.
std::string siteScoreFigure(const TrainingScores& training);

// A histogram regrouped to at most `maxBars` bars. `integerAxis` labels ticks as whole
// numbers with thousands separators (coordinates).
std::string histogramFigure(const std::vector<HistogramBin>& bins, const std::string& title,
                            const std::string& xLabel, const std::string& yLabel, int maxBars, bool integerAxis,
                            double canvasWidth);
