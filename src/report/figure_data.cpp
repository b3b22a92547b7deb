/*
 * Turns report data into plain numbers ready to be drawn: logo letter heights, heatmap values,
 * round axis steps and histogram bars. The functions draw nothing and share no state. Spacing
 * rests on niceStep, which the tick and bar functions call before aligning their own grid to a
 * multiple of the step, to the source bins or to the cutoff. The top of the heat scale is taken
 * from the cells made here, including the infinite values that p = 0 gives.
 */
#include "report/figure_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

LogoColumn logoColumn(const LetterCounts& counts)
{
    LogoColumn column;
    const std::pair<char, std::uint64_t> letters[] = {{'A', counts.a}, {'C', counts.c}, {'G', counts.g}, {'T', counts.t}};
    double dna = static_cast<double>(counts.a + counts.c + counts.g + counts.t);
    // Without a, c, g or t the column keeps zero height and an empty stack, and the divisions
    // below never see a zero total.
    if (dna == 0) return column;

    double entropy = 0.0;
    for (const auto& [letter, n] : letters) {
        // A zero count would put log2(0) into the sum and turn the entropy into NaN.
        if (n == 0) continue;
        double f = n / dna;
        entropy -= f * std::log2(f);
        column.stack.push_back({letter, f, 0.0});
    }
    // Rounding can lift the entropy of four equal letters just above 2, hence the floor at 0. With
    // 8 A and 8 C the entropy is 1 and the information 1 bit; 16 other letters then halve the
    // height to 0.5, so each letter gets 0.25.
    column.information = std::max(0.0, 2.0 - entropy);
    // A column of mostly unknown letters must not look conserved: the height counts only the
    // share of sites that show a, c, g or t there.
    column.height = column.information * dna / (dna + static_cast<double>(counts.other));
    for (LogoLetter& l : column.stack) l.height = l.frequency * column.height;
    // Stable, so equally frequent letters keep the order A, C, G, T.
    std::stable_sort(column.stack.begin(), column.stack.end(),
                     [](const LogoLetter& x, const LogoLetter& y) { return x.frequency < y.frequency; });
    return column;
}

std::vector<HeatCell> heatmapCells(const std::vector<std::vector<double>>& pValues, double significanceLevel)
{
    std::vector<HeatCell> cells;
    for (std::size_t r = 0; r < pValues.size(); ++r) {
        for (std::size_t c = 0; c < pValues[r].size(); ++c) {
            if (r == c) continue;
            HeatCell cell;
            cell.row = static_cast<int>(r);
            cell.column = static_cast<int>(c);
            cell.p = pValues[r][c];
            cell.minusLog10P = cell.p > 0 ? -std::log10(cell.p) : std::numeric_limits<double>::infinity();
            if (cell.minusLog10P == 0.0) cell.minusLog10P = 0.0;  // p = 1 gives -0
            cell.significant = cell.p < significanceLevel;
            cells.push_back(cell);
        }
    }
    return cells;
}

double heatScaleTop(const std::vector<HeatCell>& cells)
{
    double top = 0.0;
    for (const HeatCell& c : cells) top = std::max(top, c.minusLog10P);  // p = 0 gives +infinity
    // An infinite top stays infinite through ceil and is cut to 10; a largest value of 3.2 gives
    // 4.
    return std::clamp(std::ceil(top), 2.0, 10.0);
}

double niceStep(double range, int maxSteps)
{
    // Written as a negation so that NaN is caught too, before the logarithm below.
    if (!(range > 0) || !std::isfinite(range)) return 1.0;
    double raw = range / std::max(maxSteps, 1);
    // A range of 7 in at most 5 steps gives raw 1.4 and power 1, so the answer is 2. The small
    // tolerance below keeps a raw step that is already round from jumping to the next one because
    // of rounding.
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9)) return m * power;
    return 10.0 * power;
}

std::vector<double> niceTicks(double low, double high, int maxTicks)
{
    std::vector<double> ticks;
    if (!std::isfinite(low) || !std::isfinite(high)) return ticks;
    if (high < low) std::swap(low, high);
    double step = niceStep(high - low, std::max(maxTicks - 1, 1));
    // First multiple of the step at or above low, so ticks stay inside the range: 0.3 to 9.7 with
    // 6 ticks gives step 2 and ticks 2, 4, 6, 8.
    double first = std::ceil(low / step - 1e-9) * step;
    for (int i = 0; first + i * step <= high + step * 1e-9; ++i) {
        // Multiplying, not adding step by step, keeps rounding errors from piling up.
        double t = first + i * step;
        if (std::fabs(t) < step * 1e-9) t = 0.0;
        ticks.push_back(t);
    }
    return ticks;
}

std::vector<HistogramBin> regroupBins(const std::vector<HistogramBin>& bins, int maxBars)
{
    double low = std::numeric_limits<double>::infinity(), high = -low, widest = 0.0;
    for (const HistogramBin& b : bins) {
        if (b.count == 0 || !std::isfinite(b.low) || !std::isfinite(b.high)) continue;
        low = std::min(low, b.low);
        high = std::max(high, b.high);
        widest = std::max(widest, b.high - b.low);
    }
    // Also true when no bin counted, since low is then still +infinity and high -infinity.
    if (!(high > low)) return {};

    // Bars are a whole number of source bins wide so no source bin is split between two bars.
    double width = niceStep(high - low, maxBars);
    // With source bins 3 wide and a nice step of 5, the bars become 6 wide.
    if (widest > 0) width = widest * std::max(1.0, std::ceil(width / widest - 1e-9));
    double start = std::floor(low / width + 1e-9) * width;
    auto barCount = static_cast<std::size_t>(std::ceil((high - start) / width - 1e-9));
    barCount = std::max<std::size_t>(barCount, 1);

    std::vector<HistogramBin> bars(barCount);
    for (std::size_t i = 0; i < barCount; ++i) {
        bars[i].low = start + static_cast<double>(i) * width;
        bars[i].high = start + static_cast<double>(i + 1) * width;
    }
    for (const HistogramBin& b : bins) {
        if (b.count == 0 || !std::isfinite(b.low) || !std::isfinite(b.high)) continue;
        double mid = (b.low + b.high) / 2;
        auto i = static_cast<std::ptrdiff_t>(std::floor((mid - start) / width));
        // Rounding at either end could put the index just outside the bars.
        i = std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(barCount) - 1);
        bars[static_cast<std::size_t>(i)].count += b.count;
    }
    return bars;
}

std::vector<HistogramBin> siteScoreBars(const std::vector<double>& scores, double cutoff, int maxBars)
{
    if (!std::isfinite(cutoff)) cutoff = 0.0;  // no line to draw; the bars still need a grid
    // Starting from the cutoff means that even without scores one bar comes back, so callers may
    // use the first and last bar.
    double low = cutoff, high = cutoff;
    for (double s : scores) {
        if (!std::isfinite(s)) continue;
        low = std::min(low, s);
        high = std::max(high, s);
    }
    // One step fewer than maxBars, because a grid tied to the cutoff can need an extra bar.
    double width = niceStep(high - low, std::max(maxBars - 1, 1));
    // Bar i covers [cutoff + i*width, cutoff + (i+1)*width): a score equal to the cutoff lands
    // in bar 0, the first bar at or above it.
    auto first = static_cast<long>(std::floor((low - cutoff) / width));
    // With cutoff 5, scores from 3.5 to 8.2 and maxBars 6 the width is 1, first is -2 and last is
    // 3: six bars from 3 to 9.
    auto last = static_cast<long>(std::floor((high - cutoff) / width));
    std::vector<HistogramBin> bars;
    for (long i = first; i <= last; ++i)
        bars.push_back({cutoff + static_cast<double>(i) * width, cutoff + static_cast<double>(i + 1) * width, 0});
    for (double s : scores) {
        if (!std::isfinite(s)) continue;
        auto i = static_cast<long>(std::floor((s - cutoff) / width));
        bars[static_cast<std::size_t>(std::clamp(i, first, last) - first)].count += 1;
    }
    return bars;
}
