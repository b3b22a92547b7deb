// The numbers behind the figures, computed from the report data alone: what a logo column
// stacks, what a heatmap cell holds, how histogram bins are regrouped into a readable number
// of bars, and where axis ticks go.
#pragma once
#include "report/report_data.h"

#include <vector>

struct LogoLetter {
    char letter;       // 'A', 'C', 'G' or 'T'
    double frequency;  // among the a, c, g, t letters of the column
    double height;     // in bits: frequency x column height
};

struct LogoColumn {
    double information = 0.0;  // 2 - entropy of the a, c, g, t frequencies, in bits
    double height = 0.0;       // information x share of a, c, g, t among all letters
    std::vector<LogoLetter> stack;  // bottom to top: rarest first; letters never seen left out
};

LogoColumn logoColumn(const LetterCounts& counts);

struct HeatCell {
    int row = 0, column = 0;
    double p = 1.0;
    double minusLog10P = 0.0;  // +infinity for p = 0
    bool significant = false;  // p < significance level
};

// Every off-diagonal cell of the p-value matrix, row by row.
std::vector<HeatCell> heatmapCells(const std::vector<std::vector<double>>& pValues, double significanceLevel);

// The -log10 p value at which the colour scale saturates: the largest finite value of the
// matrix rounded up, at least 2 (so weak matrices do not look strong) and at most 10.
double heatScaleTop(const std::vector<HeatCell>& cells);

// A step of 1, 2 or 5 times a power of ten that splits `range` into at most `maxSteps` parts.
double niceStep(double range, int maxSteps);

// Tick values: multiples of a nice step covering [low, high].
std::vector<double> niceTicks(double low, double high, int maxTicks);

// Regroups bins of any width into bars of one nice width, at most `maxBars` of them, spanning
// the bins that hold values. A bin goes to the bar holding its midpoint; counts are kept.
// Empty when no bin holds a value.
std::vector<HistogramBin> regroupBins(const std::vector<HistogramBin>& bins, int maxBars);

// Bars of the training sites' scores with the cutoff on a bar edge: every bar lies wholly
// at or above the cutoff, or wholly below it. The axis covers the scores and the cutoff.
std::vector<HistogramBin> siteScoreBars(const std::vector<double>& scores, double cutoff, int maxBars);
