/*
 * Draws the report's figures and returns each as SVG text. A figure function works out its size,
 * opens a canvas, maps data values to canvas units and adds shapes, labels and tooltips; the
 * numbers themselves come from the figure data functions. Canvas y grows downwards, so vertical
 * scales run from the bottom edge to the top one. Where shapes overlap the order of calls matters,
 * since SVG paints later elements over earlier ones: grid lines come before data, and frames and
 * marks after it. No state is kept between calls.
 */
#include "report/figures.h"

#include "report/figure_data.h"
#include "report/svg.h"
#include "report/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Okabe-Ito colours: told apart by readers with any common colour-vision deficiency. Every
// pairing a figure relies on also differs in lightness, line style or marker shape, so a
// grey print still reads.
const char* const kBlue = "#0072B2";
// Where both chains are shown, blue is the Linear chain and vermillion the Circle chain; the logo
// uses the same colours for letters, without that meaning.
const char* const kVermillion = "#D55E00";
const char* const kGreen = "#009E73";
const char* const kOrange = "#E69F00";
const char* const kText = "#222222";
const char* const kAxis = "#555555";
const char* const kGrid = "#e6e6e6";
// Grey for what stands back: independent positions and bars below the cutoff.
const char* const kMuted = "#b8b8b8";

const double kTitle = 15, kLabel = 13, kTick = 12;

TextStyle style(double size, Anchor anchor = Anchor::Start, bool bold = false, const char* fill = kText)
{
    TextStyle s;
    s.size = size;
    s.anchor = anchor;
    s.bold = bold;
    s.fill = fill;
    return s;
}

ShapeStyle filled(const std::string& fill, const std::string& tooltip = "")
{
    ShapeStyle s;
    s.fill = fill;
    s.tooltip = tooltip;
    return s;
}

// Sets no fill, so callers that need a painted interior set it on the returned style.
ShapeStyle stroked(const std::string& stroke, double width, const std::string& dash = "")
{
    ShapeStyle s;
    s.stroke = stroke;
    s.strokeWidth = width;
    s.dash = dash;
    return s;
}

// A tick label with as many decimals as the tick step needs.
std::string tickLabel(double v, double step, bool integer)
{
    // The count formatter is given an unsigned number, so the sign is written apart and the
    // magnitude rounded first.
    if (integer) return (v < 0 ? "-" : "") + formatCount(static_cast<std::uint64_t>(std::llround(std::fabs(v))));
    // A step of 0.5 has a logarithm of about -0.3, floored to -1, so one decimal; 0.02 gives two
    // and 20 gives none. The tolerance keeps a power of ten such as 0.001 from gaining a decimal
    // when its logarithm comes out slightly low.
    int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    std::string s = formatFixed(v, decimals);
    // From 10000 on, whole labels take the same form as those of count axes.
    if (decimals == 0 && std::fabs(v) >= 10000)
        s = (v < 0 ? "-" : "") + formatCount(static_cast<std::uint64_t>(std::llround(std::fabs(v))));
    return s;
}

// Ticks of a count axis: whole steps from 0 to the first tick at or above the largest count.
std::vector<double> countTicks(std::uint64_t most)
{
    // No count at all is treated as 1, so the axis still has a height, and the step never drops
    // below one whole item. A largest count of 23 gives step 5 and ticks 0 to 25.
    double step = std::max(1.0, niceStep(static_cast<double>(std::max<std::uint64_t>(most, 1)), 5));
    double top = std::ceil(static_cast<double>(std::max<std::uint64_t>(most, 1)) / step) * step;
    std::vector<double> ticks;
    // Half a step of slack keeps rounding from losing the last tick, which callers use as the top
    // of their y scale.
    for (double t = 0; t <= top + step / 2; t += step) ticks.push_back(t);
    return ticks;
}

// A linear map from data values to canvas units.
struct Scale {
    // The canvas end may be smaller than the start, as it is for y axes. Values outside lo to hi
    // are extrapolated, not cut off, and an empty data range maps to the middle instead of
    // dividing by zero.
    double lo, hi, from, to;
    double operator()(double v) const { return hi == lo ? (from + to) / 2 : from + (v - lo) / (hi - lo) * (to - from); }
};

// Axes of a plot area: the x axis along the bottom, the y axis at the left, light grid lines
// at the y ticks, tick labels and axis titles.
struct PlotFrame {
    // The plot area alone. Tick labels and axis titles are drawn outside it, up to 48 units to the
    // left and 38 below, so the canvas must leave that margin around the frame.
    double left, top, width, height;
    double bottom() const { return top + height; }
    double right() const { return left + width; }
};

// Call this before drawing data: the grid lines cross the whole plot area and would otherwise lie
// over bars and curves.
void drawYAxis(SvgCanvas& svg, const PlotFrame& f, const Scale& y, const std::vector<double>& ticks,
               const std::string& label, bool integer)
{
    // Ticks are taken to be evenly spaced, as the first gap sets the decimals of every label.
    double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    for (double t : ticks) {
        double py = y(t);
        svg.line(f.left, py, f.right(), py, stroked(kGrid, 1));
        svg.line(f.left - 4, py, f.left, py, stroked(kAxis, 1));
        // The baseline is set 4 units below the tick so that the digits sit about level with it.
        svg.text(f.left - 7, py + 4, tickLabel(t, step, integer), style(kTick, Anchor::End));
    }
    svg.line(f.left, f.top, f.left, f.bottom(), stroked(kAxis, 1));
    TextStyle ls = style(kLabel, Anchor::Middle);
    ls.rotate = -90;
    svg.text(f.left - 48, f.top + f.height / 2, label, ls);
}

void drawXAxis(SvgCanvas& svg, const PlotFrame& f, const Scale& x, const std::vector<double>& ticks,
               const std::string& label, bool integer)
{
    double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    svg.line(f.left, f.bottom(), f.right(), f.bottom(), stroked(kAxis, 1));
    for (double t : ticks) {
        double px = x(t);
        svg.line(px, f.bottom(), px, f.bottom() + 4, stroked(kAxis, 1));
        svg.text(px, f.bottom() + 18, tickLabel(t, step, integer), style(kTick, Anchor::Middle));
    }
    svg.text(f.left + f.width / 2, f.bottom() + 38, label, style(kLabel, Anchor::Middle));
}

// ---- sequence logo ----

// Letter outlines in a unit box (y down), stretched to each stack slot. Drawn as shapes, not
// font glyphs, so the height in bits is exact and nothing depends on installed fonts.
const char* glyph(char letter)
{
    switch (letter) {
    // The inner triangle runs the opposite way round from the outline, so it stays a hole under
    // SVG's default nonzero fill rule.
    case 'A': return "M0,1 L0.38,0 L0.62,0 L1,1 L0.77,1 L0.67,0.72 L0.33,0.72 L0.23,1 Z M0.4,0.54 L0.6,0.54 L0.5,0.24 Z";
    // The outer arc is traced one way and the inner arc back the other, which leaves the curved
    // stroke between them; G does the same and adds its bar.
    case 'C': return "M0.91,0.21 A0.5,0.5 0 1 0 0.91,0.79 L0.73,0.67 A0.28,0.3 0 1 1 0.73,0.33 Z";
    case 'G': return "M0.91,0.21 A0.5,0.5 0 1 0 1,0.52 L0.56,0.52 L0.56,0.68 L0.72,0.68 A0.28,0.3 0 1 1 0.73,0.33 Z";
    default: return "M0,0 L1,0 L1,0.2 L0.6,0.2 L0.6,1 L0.4,1 L0.4,0.2 L0,0.2 Z";
    }
}

const char* letterColour(char letter)
{
    switch (letter) {
    case 'A': return kGreen;
    case 'C': return kBlue;
    case 'G': return kOrange;
    default: return kVermillion;
    }
}

void drawLogoColumns(SvgCanvas& svg, const std::vector<LetterCounts>& letters, double left, double bottom,
                     double columnWidth, double pxPerBit)
{
    for (std::size_t i = 0; i < letters.size(); ++i) {
        LogoColumn col = logoColumn(letters[i]);
        // The running top of the stack. Letters come rarest first and each is placed above the
        // last, so the most frequent one ends on top.
        double y = bottom;
        // A margin of 6% on each side leaves 88% of the column for the letter.
        double x = left + static_cast<double>(i) * columnWidth + columnWidth * 0.06;
        for (const LogoLetter& l : col.stack) {
            double h = l.height * pxPerBit;
            // A column without information still lists its letters, all with height 0; they draw
            // nothing.
            if (h <= 0) continue;
            std::string tip = "position " + std::to_string(i) + ": " + l.letter + " " + formatPercent(l.frequency) +
                              ", column " + formatFixed(col.height, 2) + " bits";
            svg.path(glyph(l.letter), filled(letterColour(l.letter), tip), x, y - h, columnWidth * 0.88, h);
            y -= h;
        }
    }
}

}  // namespace

std::string logoFigure(const std::vector<LetterCounts>& letters, bool compact)
{
    // At least 1, so that an empty motif does not divide by zero below.
    double n = std::max<double>(1.0, static_cast<double>(letters.size()));
    if (compact) {
        // Aims at 260 units in all, within limits per column: 20 positions get 13 each, while 100
        // positions get the minimum of 4 and the logo grows to 400. Two bits, the most a column of
        // four letters can hold, fill the height.
        double cw = std::clamp(260.0 / n, 4.0, 14.0), height = 44;
        SvgCanvas svg(n * cw, height, "sequence logo");
        drawLogoColumns(svg, letters, 0, height, cw, height / 2.0);
        return svg.str();
    }

    // Ten positions get the maximum of 56 units each; 100 get the minimum of 12, and the plot
    // widens to 1200.
    double cw = std::clamp(760.0 / n, 12.0, 56.0);
    PlotFrame f{64, 40, n * cw, 170};
    // The lower limit keeps room for the title above a short motif.
    double width = std::max(f.right() + 20, 420.0);
    SvgCanvas svg(width, f.bottom() + 52, "sequence logo of the training sites");
    svg.text(f.left, 22, "Sequence logo of the training sites", style(kTitle, Anchor::Start, true));

    // The axis covers 0 to 2 bits whatever the motif, so logos can be compared by eye.
    Scale y{0, 2, f.bottom(), f.top};
    drawYAxis(svg, f, y, {0, 0.5, 1, 1.5, 2}, "information (bits)", false);
    // The units per bit must agree with the scale above: 170 units for 2 bits make 85 per bit.
    drawLogoColumns(svg, letters, f.left, f.bottom(), cw, f.height / 2.0);

    // Drawn after the letters so that the axis line is not covered by their feet.
    svg.line(f.left, f.bottom(), f.right(), f.bottom(), stroked(kAxis, 1));
    // Columns are at least 12 wide here. Up to 47 positions each gets its number; 48 positions
    // give columns of about 15.8, and every second one is numbered.
    int every = cw >= 16 ? 1 : (cw >= 8 ? 2 : 5);
    for (std::size_t i = 0; i < letters.size(); i += every)
        svg.text(f.left + (static_cast<double>(i) + 0.5) * cw, f.bottom() + 17, std::to_string(i),
                 style(kTick, Anchor::Middle));
    svg.text(f.left + f.width / 2, f.bottom() + 40, "motif position", style(kLabel, Anchor::Middle));
    return svg.str();
}

// ---- dependence heatmap ----

namespace {

// A light-to-dark blue ramp: lightness falls steadily, so the order of the values survives a
// grey print and every kind of colour blindness.
std::string heatColour(double t)
{
    // Five evenly spaced stops. For t = 0.6 the scaled value is 2.4, so the colour lies 0.4 of the
    // way from the third stop to the fourth: 77, 150, 201, written #4d96c9.
    static const double stops[][3] = {
        {247, 251, 255}, {198, 219, 239}, {107, 174, 214}, {33, 113, 181}, {8, 48, 107}};
    t = std::clamp(t, 0.0, 1.0) * 4.0;
    // The limit of 3 puts t = 1 at the end of the last segment instead of reading past the final
    // stop.
    int i = std::min(3, static_cast<int>(t));
    double u = t - i;
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x",
                  static_cast<int>(std::lround(stops[i][0] + u * (stops[i + 1][0] - stops[i][0]))),
                  static_cast<int>(std::lround(stops[i][1] + u * (stops[i + 1][1] - stops[i][1]))),
                  static_cast<int>(std::lround(stops[i][2] + u * (stops[i + 1][2] - stops[i][2]))));
    return buf;
}

}  // namespace

std::string heatmapFigure(const std::vector<std::vector<double>>& pValues, double significanceLevel)
{
    const int n = static_cast<int>(pValues.size());
    // Below two positions there is no pair to show, so a short note replaces the grid and the cell
    // size is never computed from n = 0.
    if (n < 2) {
        SvgCanvas svg(560, 70, "pairwise dependence heatmap");
        svg.text(10, 24, "Pairwise dependence between positions", style(kTitle, Anchor::Start, true));
        svg.text(10, 52, n == 0 ? "No pairwise tests: fewer than two training sites."
                                : "No pairwise tests: the motif has a single position.",
                 style(kLabel));
        return svg.str();
    }

    std::vector<HeatCell> cells = heatmapCells(pValues, significanceLevel);
    double top = heatScaleTop(cells);
    // Twenty positions give cells of 30 units; from 67 positions on the cells stay at 9 and the
    // grid grows beyond 600.
    double cs = std::clamp(600.0 / n, 9.0, 38.0);
    double left = 56, gridTop = 46;
    double side = cs * n;
    double legendX = left + side + 36;
    SvgCanvas svg(std::max(legendX + 190, 520.0), gridTop + side + 56, "pairwise dependence heatmap");
    svg.text(left, 22, "Pairwise dependence between positions", style(kTitle, Anchor::Start, true));

    // The cell list leaves out the diagonal, so these squares fill what would otherwise be holes.
    for (int i = 0; i < n; ++i)
        svg.rect(left + i * cs, gridTop + i * cs, cs, cs, filled("#d0d0d0", "position " + std::to_string(i)));
    for (const HeatCell& c : cells) {
        // The scale top is at least 2, so this cannot divide by zero. For p = 0 the quotient is
        // infinite, and the colour function cuts it to the darkest shade.
        double t = c.minusLog10P / top;
        double x = left + c.column * cs, y = gridTop + c.row * cs;
        std::string tip = "positions " + std::to_string(c.row) + " and " + std::to_string(c.column) + ": p = " +
                          formatPValue(c.p) + ", -log10 p = " +
                          (std::isfinite(c.minusLog10P) ? formatFixed(c.minusLog10P, 2) : std::string("infinite"));
        svg.rect(x, y, cs, cs, filled(heatColour(t), tip));
        if (c.significant) {
            // Light dot on dark cells, dark dot on light ones; the ring keeps either visible.
            bool dark = t > 0.55;
            ShapeStyle dot = stroked(dark ? "#000000" : "#ffffff", 1.2);
            dot.fill = dark ? "#ffffff" : "#000000";
            // The dot covers the middle of the cell, so it repeats the tooltip that would be out
            // of reach beneath it.
            dot.tooltip = tip + " (significant)";
            svg.circle(x + cs / 2, y + cs / 2, std::max(2.5, cs * 0.2), dot);
        }
    }
    // After the cells, which would otherwise paint over the inner half of the frame.
    svg.rect(left, gridTop, side, side, stroked(kAxis, 1));

    // With 50 positions the cells are 12 wide and every second one is numbered; with 100 they are
    // 9 wide and every fifth is.
    int every = cs >= 15 ? 1 : (cs >= 10 ? 2 : 5);
    double numberSize = cs >= 22 ? kTick : 11;
    for (int i = 0; i < n; i += every) {
        double mid = (i + 0.5) * cs;
        svg.text(left + mid, gridTop - 6, std::to_string(i), style(numberSize, Anchor::Middle));
        svg.text(left - 6, gridTop + mid + 4, std::to_string(i), style(numberSize, Anchor::End));
    }
    svg.text(left + side / 2, gridTop + side + 22, "motif position", style(kLabel, Anchor::Middle));
    TextStyle yl = style(kLabel, Anchor::Middle);
    yl.rotate = -90;
    svg.text(left - 36, gridTop + side / 2, "motif position", yl);

    // Legend: the colour bar and the mark of significant pairs.
    double barH = std::min(side, 200.0) - 14, barW = 16;
    double barTop = gridTop + 14;
    svg.text(legendX, gridTop - 6, "−log₁₀ p", style(kLabel, Anchor::Start, true));
    const int steps = 40;
    // Slices are stacked from the bottom, each coloured by the value at its middle. The extra 0.5
    // of height overlaps the neighbouring slice so that no hairline shows between them.
    for (int s = 0; s < steps; ++s)
        svg.rect(legendX, barTop + barH - (s + 1) * barH / steps, barW, barH / steps + 0.5,
                 filled(heatColour((s + 0.5) / steps)));
    svg.rect(legendX, barTop, barW, barH, stroked(kAxis, 1));
    // The same range of 0 to top that the cells are divided by, so a tick stands beside the colour
    // its value has in the grid.
    Scale ly{0, top, barTop + barH, barTop};
    for (double t : niceTicks(0, top, 6)) {
        svg.line(legendX + barW, ly(t), legendX + barW + 4, ly(t), stroked(kAxis, 1));
        std::string label = tickLabel(t, 1, false);
        // Larger values share the colour of the top, so a label there is a lower bound. With a top
        // of 10 the ticks are 0, 2, 4, 6, 8 and 10, and the last reads as at least 10.
        if (t == top) label = "≥ " + label;
        svg.text(legendX + barW + 7, ly(t) + 4, label, style(kTick));
    }
    double my = barTop + barH + 26;
    ShapeStyle dot = stroked("#ffffff", 1.2);
    dot.fill = "#000000";
    svg.circle(legendX + 6, my - 4, 5, dot);
    svg.text(legendX + 18, my, "p < " + formatGeneral(significanceLevel, 3) + " (dependent)", style(kTick));
    svg.text(legendX, my + 20, "grey diagonal: a position", style(kTick, Anchor::Start, false, kAxis));
    svg.text(legendX, my + 36, "with itself", style(kTick, Anchor::Start, false, kAxis));
    return svg.str();
}

// ---- position order and dependences ----

namespace {

std::string ordinal(int k)
{
    // The last two digits are tested first, so 11, 12, 13 and 111 take th while 21 takes st.
    const char* suffix = (k % 100 >= 11 && k % 100 <= 13) ? "th" : k % 10 == 1 ? "st" : k % 10 == 2 ? "nd" : k % 10 == 3 ? "rd" : "th";
    return std::to_string(k) + suffix;
}

// The panel heading: "Markov order k — chain order: a → b → …", broken into lines of at
// most `maxChars` characters between entries, so a long order stays inside the figure.
std::size_t visibleLength(const std::string& utf8)
{
    // The arrow and the long dash take three bytes each in UTF-8; counting bytes would break the
    // lines too early.
    std::size_t n = 0;
    for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;  // continuation bytes do not count
    return n;
}

std::vector<std::string> chainHeading(const ChainLayout& chain, std::size_t maxChars)
{
    std::vector<std::string> lines{"Markov order " + std::to_string(chain.markovOrder) + " — chain order: "};
    if (chain.positionOrder.empty()) lines[0] += "(no dependent positions)";
    for (std::size_t i = 0; i < chain.positionOrder.size(); ++i) {
        std::string piece = std::to_string(chain.positionOrder[i]) + (i + 1 < chain.positionOrder.size() ? " → " : "");
        // The first entry stays on the line of the introduction. Each piece carries its own arrow,
        // so a broken line ends with an arrow and the next one starts with a number.
        if (visibleLength(lines.back()) + visibleLength(piece) > maxChars && i > 0) lines.push_back("");
        lines.back() += piece;
    }
    return lines;
}

}  // namespace

std::string chainFigure(int width, const std::vector<int>& independentPositions, const std::vector<ChainLayout>& chains)
{
    const double canvasWidth = 860;
    const double left = 40, right = 24;
    // Positions share the 796 units between the margins, at most 64 each: 10 positions get 64, 20
    // get 39.8.
    const double step = width > 1 ? std::min(64.0, (canvasWidth - left - right) / width) : 64.0;
    const double r = std::clamp(step * 0.36, 5.0, 13.0);
    const double lineHeight = 18, headerHeight = 58;
    // Arc height grows with the distance an arc spans, so nested arcs never meet; the room
    // above and below the row fits the widest arc drawn.
    double widest = 0;
    for (const ChainLayout& chain : chains)
        for (const auto* list : {&chain.linearDependences, &chain.circleDependences})
            for (const PositionPair& d : *list) widest = std::max(widest, std::fabs(d.to - d.from) * step);
    // The widest arc adds at most 60 units of height. A span of 192 gives a rise of 0.3125 and
    // exactly 60; a span of 64 is held to 0.45 and adds 28.8.
    const double rise = widest > 0 ? std::min(0.45, 60.0 / widest) : 0;
    const double arcRoom = 28 + rise * widest;

    // The canvas takes its size when it is made, so the headings are broken into lines first, to
    // learn the total height, and used again when drawing.
    std::vector<std::vector<std::string>> headings;
    double height = headerHeight;
    for (const ChainLayout& chain : chains) {
        headings.push_back(chainHeading(chain, 100));
        // Drawing a panel moves down by its heading lines, twice the arc room, twice the radius
        // and 16. The 34 here leaves 18 to spare for each panel; change this sum and the drawing
        // loop together.
        height += headings.back().size() * lineHeight + 2 * arcRoom + 2 * r + 34;
    }
    if (chains.empty()) height += 2 * r + 60;
    SvgCanvas svg(canvasWidth, height, "position order and dependences per Markov order");
    svg.text(left - 30, 22, "Position order and the dependences each chain uses", style(kTitle, Anchor::Start, true));

    // Legend row.
    double lx = left - 30, ly = 44;
    svg.line(lx, ly - 4, lx + 30, ly - 4, stroked(kBlue, 2.5));
    svg.text(lx + 36, ly, "Linear chain (arcs above)", style(kTick));
    svg.line(lx + 210, ly - 4, lx + 240, ly - 4, stroked(kVermillion, 2.5, "6 4"));
    svg.text(lx + 246, ly, "Circle chain (arcs below)", style(kTick));
    ShapeStyle dep = stroked(kBlue, 1.5);
    dep.fill = "#d7e8f5";
    svg.circle(lx + 430, ly - 4, 7, dep);
    svg.text(lx + 442, ly, "dependent position", style(kTick));
    svg.circle(lx + 582, ly - 4, 7, stroked(kMuted, 1.5, "3 2"));
    svg.text(lx + 594, ly, "independent position", style(kTick));

    auto px = [&](int pos) { return left + (pos + 0.5) * step; };
    std::vector<bool> independent(static_cast<std::size_t>(std::max(width, 0)), false);
    // Positions outside the motif are skipped, as they would index past the flags.
    for (int p : independentPositions)
        if (p >= 0 && p < width) independent[static_cast<std::size_t>(p)] = true;

    // Without a chain every position is drawn as independent. With one, a position that is neither
    // independent nor in the chain's order keeps the dependent look but gets no rank in its
    // tooltip.
    auto drawPositions = [&](double axisY, const ChainLayout* chain) {
        for (int p = 0; p < width; ++p) {
            std::string tip = "position " + std::to_string(p);
            ShapeStyle s;
            if (independent[static_cast<std::size_t>(p)] || !chain) {
                s = stroked(kMuted, 1.5, "3 2");
                s.fill = "#ffffff";
                tip += ": independent";
            } else {
                s = stroked(kBlue, 1.5);
                s.fill = "#d7e8f5";
                auto it = std::find(chain->positionOrder.begin(), chain->positionOrder.end(), p);
                if (it != chain->positionOrder.end())
                    tip += ": " + ordinal(static_cast<int>(it - chain->positionOrder.begin()) + 1) + " in the chain";
            }
            s.tooltip = tip;
            svg.circle(px(p), axisY, r, s);
            svg.text(px(p), axisY + 4, std::to_string(p), style(r >= 9 ? 11 : 8, Anchor::Middle));
        }
    };
    auto drawArc = [&](const PositionPair& d, double axisY, bool above) {
        // Both ends must lie in the row, and a position paired with itself has no arc to draw.
        if (d.from < 0 || d.from >= width || d.to < 0 || d.to >= width || d.from == d.to) return;
        // Drawn left to right whatever the direction: a pair conditioned both ways (as a ring of
        // few positions at a high order has) then gives one arc whose dashes line up.
        double x1 = px(std::min(d.from, d.to)), x2 = px(std::max(d.from, d.to));
        double sign = above ? -1 : 1;
        // The arc starts at the edge of the circles, not at their centres.
        double y = axisY + sign * r;
        // For a widest span of 192 this gives 10 + 60 = 70, which stays inside the arc room of 88
        // kept beyond the circles.
        double h = 10 + rise * std::fabs(x2 - x1);
        // A cubic curve whose control points lie 4/3 h off the row peaks at height h.
        double cy = y + sign * h * 4 / 3;
        std::string path = "M" + svgNumber(x1) + "," + svgNumber(y) + " C" + svgNumber(x1) + "," + svgNumber(cy) +
                           " " + svgNumber(x2) + "," + svgNumber(cy) + " " + svgNumber(x2) + "," + svgNumber(y);
        ShapeStyle s = above ? stroked(kBlue, 2.2) : stroked(kVermillion, 2.2, "6 4");
        // The tooltip keeps the direction of the dependence, which the left-to-right drawing does
        // not show.
        s.tooltip = std::string(above ? "Linear" : "Circle") + ": position " + std::to_string(d.to) +
                    " is conditioned on position " + std::to_string(d.from);
        svg.path(path, s);
    };

    // With no chains the canvas was sized for just this note and one row of positions.
    if (chains.empty()) {
        svg.text(left - 30, headerHeight + 20,
                 "Markov order 0 only: no chain; every position is modelled on its own.", style(kLabel));
        drawPositions(headerHeight + 34 + r, nullptr);
        return svg.str();
    }
    double top = headerHeight;
    for (std::size_t c = 0; c < chains.size(); ++c) {
        const ChainLayout& chain = chains[c];
        if (c > 0) svg.line(left - 30, top + 2, canvasWidth - right, top + 2, stroked(kGrid, 1));
        double y = top + 20;
        for (const std::string& line : headings[c]) {
            svg.text(left - 30, y, line, style(kLabel, Anchor::Start, true));
            y += lineHeight;
        }
        // After the loop y is one line past the last heading, so a line is taken off before adding
        // the room for the upper arcs.
        double axisY = y - lineHeight + arcRoom + r + 6;
        for (const PositionPair& d : chain.linearDependences) drawArc(d, axisY, true);
        for (const PositionPair& d : chain.circleDependences) drawArc(d, axisY, false);
        // Drawn after the arcs, so the circles and their numbers stay on top.
        drawPositions(axisY, &chain);
        if (chain.linearDependences.empty() && chain.circleDependences.empty())
            svg.text(left - 30, axisY + r + 20,
                     "No pair of positions that condition each other in this chain tested dependent.",
                     style(kTick, Anchor::Start, false, kAxis));
        // Leaves the same room below the row for Circle arcs as above it for Linear ones, then a
        // small gap to the next panel.
        top = axisY + r + arcRoom + 8;
    }
    return svg.str();
}

// ---- model selection ----

namespace {

// Draws one measure for both chains against the Markov order, which is the index into each list. A
// null choice leaves out the ring and its label.
void selectionPanel(SvgCanvas& svg, const PlotFrame& f, const std::string& title, const std::vector<double>& linear,
                    const std::vector<double>& circle, const ModelChoice* chosen, const std::string& chosenLabel)
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto* list : {&linear, &circle})
        for (double v : *list)
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    // True when no value is finite, since lo and hi are then still at opposite infinities; the
    // panel falls back to an axis from 0 to 1.
    if (!(hi >= lo)) lo = 0, hi = 1;
    // A single distinct value gets one unit on either side, so the padding and the tick step are
    // not zero.
    if (hi == lo) lo -= 1, hi += 1;
    double pad = (hi - lo) * 0.08;
    // Values from -120 to -100 are padded by 1.6 and get ticks every 5 from -120 to -100. The step
    // is at most about half the range, so there is a tick to take as front and back.
    std::vector<double> yTicks = niceTicks(lo - pad, hi + pad, 6);
    double ylo = std::min(lo - pad, yTicks.front()), yhi = std::max(hi + pad, yTicks.back());
    int maxOrder = static_cast<int>(std::max(linear.size(), circle.size())) - 1;

    // The margin of 0.4 of an order keeps the first and last markers off the frame edges.
    Scale x{-0.4, maxOrder + 0.4, f.left, f.right()};
    Scale y{ylo, yhi, f.bottom(), f.top};
    svg.text(f.left + f.width / 2, f.top - 12, title, style(kLabel, Anchor::Middle, true));
    drawYAxis(svg, f, y, niceTicks(ylo, yhi, 6), "", false);
    std::vector<double> xTicks;
    for (int k = 0; k <= maxOrder; ++k) xTicks.push_back(k);
    drawXAxis(svg, f, x, xTicks, "Markov order", true);

    auto series = [&](const std::vector<double>& values, bool isLinear) {
        std::vector<std::pair<double, double>> pts;
        // Orders without a finite value get no point and no marker, and the line runs straight
        // between the neighbours that have one.
        for (std::size_t k = 0; k < values.size(); ++k)
            if (std::isfinite(values[k])) pts.push_back({x(static_cast<double>(k)), y(values[k])});
        svg.polyline(pts, isLinear ? stroked(kBlue, 2.2) : stroked(kVermillion, 2.2, "6 4"));
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (!std::isfinite(values[k])) continue;
            std::string tip = std::string(isLinear ? "Linear" : "Circle") + ", order " + std::to_string(k) + ": " +
                              formatFixed(values[k], 2);
            double cx = x(static_cast<double>(k)), cy = y(values[k]);
            if (isLinear) {
                svg.circle(cx, cy, 4.5, filled(kBlue, tip));
            } else {
                ShapeStyle s = stroked(kVermillion, 2);
                s.fill = "#ffffff";
                s.tooltip = tip;
                svg.rect(cx - 4.5, cy - 4.5, 9, 9, s);
            }
        }
    };
    series(linear, true);
    series(circle, false);

    if (chosen) {
        const std::vector<double>& values = chosen->linear ? linear : circle;
        // The ring needs a plotted point: a choice outside the list, or one whose value is not
        // finite, is left unmarked.
        if (chosen->order >= 0 && static_cast<std::size_t>(chosen->order) < values.size() &&
            std::isfinite(values[chosen->order])) {
            double cx = x(chosen->order), cy = y(values[chosen->order]);
            svg.circle(cx, cy, 11, stroked("#000000", 2));
            // Within 30 units of the bottom the label would run into the axis, so it goes above
            // the ring instead.
            bool roomBelow = cy < f.bottom() - 30;
            svg.text(cx, roomBelow ? cy + 27 : cy - 17, chosenLabel, style(kTick, Anchor::Middle, true));
        }
    }
}

}  // namespace

std::string selectionFigure(const ModelSelection& sel)
{
    // Three panels of 200 with two gaps of 84, the left margin and 20 at the right make a canvas
    // 860 wide.
    const double panelW = 200, gap = 84, left = 72, top = 96;
    SvgCanvas svg(left + 3 * panelW + 2 * gap + 20, top + 180 + 50, "model selection by log-likelihood, AIC and BIC");
    svg.text(12, 22, "Model selection: fit and information criteria per Markov order", style(kTitle, Anchor::Start, true));
    svg.line(12, 42, 42, 42, stroked(kBlue, 2.2));
    svg.circle(27, 42, 4.5, filled(kBlue));
    svg.text(48, 46, "Linear", style(kTick));
    svg.line(110, 42, 140, 42, stroked(kVermillion, 2.2, "6 4"));
    ShapeStyle sq = stroked(kVermillion, 2);
    sq.fill = "#ffffff";
    svg.rect(120.5, 37.5, 9, 9, sq);
    svg.text(146, 46, "Circle", style(kTick));
    svg.circle(218, 42, 9, stroked("#000000", 2));
    svg.text(234, 46, "the criterion's choice (lowest value)", style(kTick));

    PlotFrame f{left, top, panelW, 180};
    // The log-likelihood makes no choice of its own here, so no point is ringed.
    selectionPanel(svg, f, "log-likelihood (higher fits better)", sel.linearLL, sel.circleLL, nullptr, "");
    // The one frame is moved on by 284 for each panel, so the left edges fall at 72, 356 and 640.
    f.left += panelW + gap;
    selectionPanel(svg, f, "AIC (lower is better)", sel.linearAIC, sel.circleAIC, &sel.byAIC, "AIC choice");
    f.left += panelW + gap;
    selectionPanel(svg, f, "BIC (lower is better)", sel.linearBIC, sel.circleBIC, &sel.byBIC, "BIC choice");
    return svg.str();
}

// ---- training sites and cutoff ----

std::string siteScoreFigure(const TrainingScores& tr)
{
    PlotFrame f{72, 84, 700, 200};
    SvgCanvas svg(820, f.bottom() + 56, "training site scores and the cutoff");
    svg.text(12, 22, "Scores of the training sites at Markov order " + std::to_string(tr.order), style(kTitle, Anchor::Start, true));
    // Legend (the bars differ in lightness as well as hue).
    double lx = f.right() - 250, ly = 22;
    svg.rect(lx, ly - 10, 12, 12, filled(kBlue));
    svg.text(lx + 18, ly, "at or above the cutoff", style(kTick));
    svg.rect(lx + 160, ly - 10, 12, 12, filled(kMuted));
    svg.text(lx + 178, ly, "below", style(kTick));

    // About two bars per square root of the number of sites: enough to show the shape
    // without leaving most bars at one or zero sites.
    int maxBars = std::clamp(static_cast<int>(2 * std::sqrt(static_cast<double>(tr.siteScores.size()))), 6, 30);
    // At least one bar comes back even without sites, which the use of the first and last bar
    // below relies on. By the rule above 100 sites ask for 20 bars, while 4 sites get the minimum
    // of 6.
    std::vector<HistogramBin> bars = siteScoreBars(tr.siteScores, tr.cutoff, maxBars);
    std::uint64_t most = 0;
    for (const HistogramBin& b : bars) most = std::max(most, b.count);
    std::vector<double> yTicks = countTicks(most);
    Scale x{bars.front().low, bars.back().high, f.left, f.right()};
    Scale y{0, yTicks.back(), f.bottom(), f.top};
    drawYAxis(svg, f, y, yTicks, "training sites", true);
    for (const HistogramBin& b : bars) {
        if (b.count == 0) continue;
        // For a finite cutoff the comparison is exact: bar 0 starts at the cutoff itself, so it
        // counts as reaching, and no bar straddles the edge.
        bool reaches = b.low >= tr.cutoff;
        std::string tip = formatFixed(b.low, 2) + " to " + formatFixed(b.high, 2) + ": " + formatCount(b.count) +
                          (b.count == 1 ? " site" : " sites");
        double x0 = x(b.low), x1 = x(b.high);
        // Half a unit is taken off each side, which leaves a gap of 1 between neighbouring bars.
        svg.rect(x0 + 0.5, y(static_cast<double>(b.count)), x1 - x0 - 1, f.bottom() - y(static_cast<double>(b.count)),
                 filled(reaches ? kBlue : kMuted, tip));
    }
    drawXAxis(svg, f, x, niceTicks(x.lo, x.hi, 8), "site score (" + tr.scoreKind + ")", false);

    // Without a finite cutoff the bars and axes stand alone, with no line or label.
    if (!std::isfinite(tr.cutoff)) return svg.str();
    double cx = x(tr.cutoff);
    // Drawn after the bars so that it stays visible across them, and started 8 units above the
    // plot to lead up to its label.
    svg.line(cx, f.top - 8, cx, f.bottom(), stroked("#000000", 2, "5 3"));
    std::string label = "cutoff " + formatGeneral(tr.cutoff) +
                        (tr.raisedToMinimum ? " (raised to the minimum)" : tr.origin == CutoffOrigin::Settings ? " (fixed in the settings)" : "");
    // A cutoff in the right 40% of the plot, past x = 492, has its text on the left, so that long
    // labels do not run off the canvas.
    bool leftSide = cx > f.left + f.width * 0.6;
    double tx = leftSide ? cx - 6 : cx + 6;
    Anchor anchor = leftSide ? Anchor::End : Anchor::Start;
    svg.text(tx, f.top - 30, label, style(kLabel, anchor, true));
    std::string below = formatPercent(tr.fractionReaching) + " of the sites reach it";
    if (tr.cutoffPvalue) below += "; p-value " + formatGeneral(*tr.cutoffPvalue, 3);
    svg.text(tx, f.top - 12, below, style(kLabel, anchor));
    return svg.str();
}

// ---- scan histograms ----

std::string histogramFigure(const std::vector<HistogramBin>& bins, const std::string& title, const std::string& xLabel,
                            const std::string& yLabel, int maxBars, bool integerAxis, double canvasWidth)
{
    std::vector<HistogramBin> bars = regroupBins(bins, maxBars);
    // No bar comes back when no bin holds a value; returning here keeps the uses of the first and
    // last bar below valid.
    if (bars.empty()) {
        SvgCanvas empty(canvasWidth, 64, title);
        empty.text(12, 22, title, style(kTitle, Anchor::Start, true));
        empty.text(12, 50, "Nothing to show: no " + yLabel + ".", style(kLabel));
        return empty.str();
    }
    PlotFrame f{74, 40, canvasWidth - 74 - 26, 170};
    SvgCanvas svg(canvasWidth, f.bottom() + 52, title);
    svg.text(12, 22, title, style(kTitle, Anchor::Start, true));
    std::uint64_t most = 0;
    for (const HistogramBin& b : bars) most = std::max(most, b.count);
    std::vector<double> yTicks = countTicks(most);
    Scale x{bars.front().low, bars.back().high, f.left, f.right()};
    Scale y{0, yTicks.back(), f.bottom(), f.top};
    drawYAxis(svg, f, y, yTicks, yLabel, true);
    // The bars share one width, so the first one sets the decimals for all tooltips.
    double step = bars[0].high - bars[0].low;
    for (const HistogramBin& b : bars) {
        if (b.count == 0) continue;
        std::string range = tickLabel(b.low, step, integerAxis) + " to " + tickLabel(b.high, step, integerAxis);
        double x0 = x(b.low), x1 = x(b.high);
        // On bars 4 units wide or less a gap would eat much of the bar, so they touch instead.
        double gap = x1 - x0 > 4 ? 0.5 : 0;
        svg.rect(x0 + gap, y(static_cast<double>(b.count)), x1 - x0 - 2 * gap,
                 f.bottom() - y(static_cast<double>(b.count)), filled(kBlue, range + ": " + formatCount(b.count)));
    }
    drawXAxis(svg, f, x, niceTicks(x.lo, x.hi, integerAxis ? 6 : 8), xLabel, integerAxis);
    return svg.str();
}
