/*
 * Turns finished motif results into complete HTML pages held in strings: one index for the run and
 * one page per motif. motifPage and indexPage open a page with pageHead, join fragments and close
 * with kPageEnd, while the sections of a motif page wrap the inline figures in captions and add
 * tables. No state is kept between calls and nothing is written to disk here. Index links work
 * only when each motif page is stored under the name motifPageFiles gives it for the same list in
 * the same order. Helpers return either plain text, which the caller escapes, or ready HTML, which
 * must not be escaped again.
 */
#include "report/report.h"

#include "report/figures.h"
#include "report/text_format.h"

#include <set>

namespace {

// Embedded in each page by pageHead, so a page needs no separate stylesheet. The selectors are
// tied to class names and ids written by the functions below, such as chosen, tag, small and
// #motifs; renaming one side silently drops the styling. The 480px basis under .multiples matches
// the canvas width scanSection passes for its score histograms: two of them and a 24px gap need
// 984px, which fits the 1040px column, so a third wraps to the next row.
const char* const kStyle = R"(
:root { color-scheme: light; }
body { margin: 0; color: #222; background: #fff; line-height: 1.45;
       font-family: system-ui, "Segoe UI", Roboto, "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
main { max-width: 1040px; margin: 0 auto; padding: 12px 24px 56px; }
nav { font-size: .95rem; margin: 8px 0; }
h1 { font-size: 1.75rem; margin: .3em 0 .2em; overflow-wrap: anywhere; }
h2 { font-size: 1.3rem; margin: 2.2em 0 .4em; padding-bottom: .2em; border-bottom: 1px solid #d8d8d8; }
h3 { font-size: 1.05rem; margin: 1.4em 0 .3em; }
p { max-width: 62em; }
.facts { font-size: 1.05rem; }
.note, figcaption { color: #444; font-size: .95rem; max-width: 62em; }
figure { margin: 1em 0 1.4em; }
figure svg { display: block; max-width: 100%; height: auto; }
svg text { font-family: inherit; }
.multiples { display: flex; flex-wrap: wrap; gap: 8px 24px; }
.multiples svg { flex: 0 1 480px; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; margin: .6em 0 1em; }
th, td { padding: 5px 12px; border-bottom: 1px solid #e2e2e2; text-align: right; vertical-align: middle; }
th { background: #f2f2f2; font-weight: 600; }
th[scope=row], td.text, th.text { text-align: left; }
#motifs th, #motifs td { padding: 5px 8px; }
#motifs th.narrow { max-width: 6em; }
th[colspan] { text-align: center; }
td.nowrap, .keep { white-space: nowrap; }
.small { display: block; font-size: .85rem; color: #555; }
td.logo svg { display: block; }
.chosen { font-weight: 700; background: #fff3c4; }
.tag { display: inline-block; margin-left: .4em; padding: 0 .35em; border: 1px solid #555; border-radius: 3px;
       font-size: .8rem; font-weight: 600; color: #222; background: #fff; }
.raised { font-weight: 700; }
a { color: #0b5394; }
)";

// Takes the title as plain text and escapes it here, so a motif name must be passed raw or its
// entities would show in the browser tab. The html, body and main elements stay open until
// kPageEnd is appended.
std::string pageHead(const std::string& title)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           escapeHtml(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<main>\n";
}

// Closes exactly the elements pageHead leaves open, in reverse order; a wrapper added there needs
// its closing tag here.
const char* const kPageEnd = "</main>\n</body>\n</html>\n";

std::string structureName(bool linear) { return linear ? "Linear" : "Circle"; }

// Gives plain text such as "order 2, Circle". Callers escape it before it goes into a page.
std::string describe(const ModelChoice& c) { return "order " + std::to_string(c.order) + ", " + structureName(c.linear); }

// Both callers treat Criterion::Fixed before asking for a name, because "chosen by fixed" would
// make no sense.
const char* criterionName(Criterion c) { return c == Criterion::AIC ? "AIC" : c == Criterion::BIC ? "BIC" : "fixed"; }

// Returns plain text, for example "order 1, Linear (chosen by BIC)". With a fixed model it
// describes sel.used, which need not equal the pick of either criterion.
std::string usedModelText(const ModelSelection& sel)
{
    if (sel.criterion == Criterion::Fixed) return describe(sel.used) + " (fixed by the settings)";
    return describe(sel.used) + " (chosen by " + criterionName(sel.criterion) + ")";
}

// What the criterion not in use would have picked (both criteria when neither picks).
std::string otherChoiceCell(const ModelSelection& sel)
{
    // A narrow column may break after the criterion, never inside the model's description.
    auto keep = [](const std::string& text) { return "<span class=\"keep\">" + escapeHtml(text) + "</span>"; };
    // Both texts are prepared first because the switch may need either one or both. keep escapes
    // its argument, so these strings are already HTML.
    std::string aic = "AIC: " + keep(describe(sel.byAIC)), bic = "BIC: " + keep(describe(sel.byBIC));
    // The criterion in use is left out since its pick already stands in the "Model used" column.
    // With a fixed model neither pick is shown there, so both appear, one per line.
    switch (sel.criterion) {
    case Criterion::AIC: return bic;
    case Criterion::BIC: return aic;
    default: return aic + "<br>" + bic;
    }
}

// Returns HTML, so callers insert it as it is. A raise to the minimum takes precedence over the
// origin: a cutoff set in the settings and then raised is reported as raised, because the number
// shown is no longer the one that was set. A cutoff with neither mark is printed alone.
std::string cutoffText(const TrainingScores& t)
{
    std::string s = escapeHtml(formatGeneral(t.cutoff));
    if (t.raisedToMinimum) s += " <span class=\"raised\">(raised to the minimum)</span>";
    else if (t.origin == CutoffOrigin::Settings) s += " (fixed in the settings)";
    return s;
}

// The index's cutoff cell: the value, with what changed it on a line of its own.
std::string cutoffCell(const TrainingScores& t)
{
    // Follows the same precedence as cutoffText, but uses block-level spans so that the remark
    // falls below the number and the column stays narrow.
    std::string s = "<strong>" + escapeHtml(formatGeneral(t.cutoff)) + "</strong>";
    if (t.raisedToMinimum) s += "<span class=\"small raised\">▲ raised to the minimum</span>";
    else if (t.origin == CutoffOrigin::Settings) s += "<span class=\"small\">fixed in the settings</span>";
    return s;
}

// "2 readings (forward, reverse complement)": how many readings of each window the scan scored.
std::string readingsText(int readings)
{
    switch (readings) {
    case 1: return "1 reading (forward)";
    case 4: return "4 readings (forward, reverse complement, reverse, complement)";
    default: return std::to_string(readings) + " readings (forward, reverse complement)";
    }
}

// An absent p-value becomes words, never a number, so it can't be mistaken for a p-value of 0. The
// reason for the absence is kept in cutoffPvalueMissing and is added by the callers that have room
// for it.
std::string cutoffPvalueText(const TrainingScores& t)
{
    return t.cutoffPvalue ? formatGeneral(*t.cutoffPvalue, 3) : std::string("not computed");
}

// What chance alone gives, with how it is made up, for the scan section; the reason when the
// cutoff's p-value could not be computed.
std::string expectedByChanceText(const MotifReportData& m)
{
    // The decision rests on the expected count, while the reason comes from the training data, so
    // the two must agree: an expected count needs a cutoff p-value behind it. The product is
    // spelled out but not calculated here. For example, a p-value of 0.0001 with 50,000 windows
    // and 2 readings corresponds to 10 expected hits.
    const ScanResults& scan = m.scan;
    if (!scan.expectedByChance)
        return "expected by chance: not computed (" + escapeHtml(m.training.cutoffPvalueMissing) + ").";
    return "<strong>" + escapeHtml(formatExpected(*scan.expectedByChance)) +
           "</strong> expected by chance: the cutoff's p-value " + escapeHtml(cutoffPvalueText(m.training)) +
           " per window and reading &times; " + formatCount(scan.windows) + (scan.windows == 1 ? " window" : " windows") +
           " &times; " + std::to_string(scan.readings) + (scan.readings == 1 ? " reading" : " readings") + ".";
}

// Joins with a comma before each element but the first, so {0, 3, 7} gives "0, 3, 7". An empty
// list reads "none", which keeps the sentence in chainSection complete.
std::string positionList(const std::vector<int>& positions)
{
    if (positions.empty()) return "none";
    std::string s;
    for (std::size_t i = 0; i < positions.size(); ++i) s += (i ? ", " : "") + std::to_string(positions[i]);
    return s;
}

// Both svgs and caption go in as raw HTML, since captions contain tags and entities. Any
// run-dependent text in a caption must therefore be escaped by the caller. The svgs argument may
// hold several drawings or a wrapper element, as the hit score panels do.
std::string figure(const std::string& id, const std::string& svgs, const std::string& caption)
{
    return "<figure id=\"" + id + "\">\n" + svgs + "<figcaption>" + caption + "</figcaption>\n</figure>\n";
}

// ---- the sections of a motif page ----

std::string logoSection(const MotifReportData& m)
{
    // The false asks for the full logo with axes and title; the index draws the same letters in
    // compact form. The caption's maximum of 2 bits is log2 of the four letters a, c, g and t.
    return "<section id=\"logo\">\n<h2>1. Sequence logo</h2>\n" +
           figure("fig-logo", logoFigure(m.letters, false),
                  "One column per motif position. Its height is the information content in bits: 2 when every "
                  "site shows the same letter, 0 when a, c, g and t are equally frequent; it is scaled down by the "
                  "share of sites showing another letter (n, -) there. Letters are stacked by frequency, the most "
                  "frequent on top; each letter's height is its share of the column. Hover a letter for its "
                  "frequency.") +
           "</section>\n";
}

std::string dependenceSection(const MotifReportData& m)
{
    // The level printed in the caption and the one heatmapFigure uses for its dots come from the
    // same field, so text and drawing can't drift apart.
    std::string alpha = escapeHtml(formatGeneral(m.significanceLevel, 3));
    return "<section id=\"dependence\">\n<h2>2. Which positions depend on each other</h2>\n" +
           figure("fig-heatmap", heatmapFigure(m.pValues, m.significanceLevel),
                  "Each cell compares the letters at two positions over all training sites with Pearson's "
                  "chi-square test of independence; the colour is &minus;log<sub>10</sub> of its p-value (darker: "
                  "stronger dependence; 1 means p = 0.1, 3 means p = 0.001). A dot marks the pairs with p &lt; " +
                      alpha +
                      ", the dependences the model may chain. The matrix is symmetric. Hover a cell for its "
                      "p-value.") +
           "</section>\n";
}

std::string chainSection(const MotifReportData& m)
{
    // The independent positions are given both as text and to chainFigure. They belong to no
    // chain, so without the sentence a reader could not tell why they have no arcs.
    return "<section id=\"order\">\n<h2>3. Position order and the chains' dependences</h2>\n"
           "<p>Independent positions (modelled each on its own): " +
           positionList(m.independentPositions) + ".</p>\n" +
           figure("fig-order", chainFigure(m.width, m.independentPositions, m.chains),
                  "For each Markov order k the dependent positions are put in a chain order learned from the "
                  "tests above; a chain of order k conditions each position on the k positions before it in that "
                  "order. The <em>Linear</em> chain starts with its first k+1 positions jointly; the "
                  "<em>Circle</em> chain closes the order into a ring. An arc joins a position to a position it "
                  "is conditioned on where that pair tested dependent: Linear chain above the row (solid), Circle "
                  "chain below (dashed). Hover an arc or a position for details.") +
           "</section>\n";
}

std::string selectionTable(const ModelSelection& sel)
{
    // The two column flags confine a tag to the columns of its own criterion. If byAIC is order 2,
    // Circle, only the call with k = 2, linear false and aicColumn true matches, which is the
    // Circle cell under AIC in row 2. Without the flags the log-likelihood and BIC cells of that
    // row would be tagged too.
    auto cell = [&](const std::vector<double>& v, std::size_t k, bool linear, bool aicColumn, bool bicColumn) {
        std::string tags;
        if (aicColumn && sel.byAIC.order == static_cast<int>(k) && sel.byAIC.linear == linear)
            tags += "<span class=\"tag\">AIC choice</span>";
        if (bicColumn && sel.byBIC.order == static_cast<int>(k) && sel.byBIC.linear == linear)
            tags += "<span class=\"tag\">BIC choice</span>";
        // A vector shorter than the table yields an empty cell instead of a read past its end.
        std::string value = k < v.size() ? escapeHtml(formatFixed(v[k], 1)) : "";
        return std::string(tags.empty() ? "<td>" : "<td class=\"chosen\">") + value + tags + "</td>";
    };
    // The linear log-likelihoods set the number of rows, with the index serving as the Markov
    // order, so entry 0 must be order 0. Entries beyond this length in the other five vectors are
    // not shown.
    std::size_t orders = sel.linearLL.size();
    std::string s = "<table id=\"selection-table\">\n<thead><tr><th rowspan=\"2\" scope=\"col\">Markov order</th>"
                    "<th colspan=\"2\">log-likelihood</th><th colspan=\"2\">AIC</th><th colspan=\"2\">BIC</th></tr>\n"
                    "<tr><th>Linear</th><th>Circle</th><th>Linear</th><th>Circle</th><th>Linear</th><th>Circle</th>"
                    "</tr></thead>\n<tbody>\n";
    for (std::size_t k = 0; k < orders; ++k) {
        // Marks the row by order alone; the structure in use is named in the paragraph above the
        // table. This mark is independent of the AIC and BIC tags, as a fixed model may lie in a
        // row neither criterion picked.
        bool used = sel.used.order == static_cast<int>(k);
        s += "<tr><th scope=\"row\">" + std::to_string(k) + (used ? " <span class=\"tag\">used</span>" : "") + "</th>";
        // The call order must follow the header: Linear then Circle, under log-likelihood, AIC and
        // BIC in turn. The log-likelihood cells pass false for both flags because no criterion
        // picks by that value.
        s += cell(sel.linearLL, k, true, false, false) + cell(sel.circleLL, k, false, false, false);
        s += cell(sel.linearAIC, k, true, true, false) + cell(sel.circleAIC, k, false, true, false);
        s += cell(sel.linearBIC, k, true, false, true) + cell(sel.circleBIC, k, false, false, true);
        s += "</tr>\n";
    }
    return s + "</tbody>\n</table>\n";
}

std::string selectionSection(const MotifReportData& m)
{
    // The picks of both criteria are stated whichever one was used, so a fixed model can be
    // compared with them.
    const ModelSelection& sel = m.selection;
    return "<section id=\"selection\">\n<h2>4. Model selection</h2>\n<p>Used for scanning: <strong>" +
           escapeHtml(usedModelText(sel)) + "</strong>. AIC picks " + escapeHtml(describe(sel.byAIC)) +
           ", BIC picks " + escapeHtml(describe(sel.byBIC)) + ".</p>\n" +
           figure("fig-selection", selectionFigure(sel),
                  "The fit to the training sites (log-likelihood) rises with the Markov order; AIC and BIC add a "
                  "penalty for the parameters of each order and structure, and each criterion picks the lowest "
                  "value. BIC's penalty grows with the number of sites and favours simpler models.") +
           selectionTable(sel) + "</section>\n";
}

std::string trainingSection(const MotifReportData& m)
{
    const TrainingScores& t = m.training;
    // When the p-value is missing, the reason follows in brackets directly after "not computed";
    // otherwise the bracket is left out.
    return "<section id=\"training\">\n<h2>5. Training sites and the cutoff</h2>\n<p>Cutoff: <strong>" +
           cutoffText(t) + "</strong>; " + escapeHtml(formatPercent(t.fractionReaching)) +
           " of the training sites score at or above it. Its p-value: <strong>" + escapeHtml(cutoffPvalueText(t)) +
           "</strong>" + (t.cutoffPvalue ? "" : " (" + escapeHtml(t.cutoffPvalueMissing) + ")") + ".</p>\n" +
           figure("fig-sites", siteScoreFigure(t),
                  "Every training site scored as a whole at Markov order " + std::to_string(t.order) +
                      " (the order used for scanning), as " + escapeHtml(t.scoreKind) +
                      ". A scanned window becomes a hit when its score reaches the cutoff. The cutoff's p-value is "
                      "the probability that a window drawn from the null model (the motif's background model) "
                      "reaches it in one reading.") +
           "</section>\n";
}

// Puts the orders side by side, two columns each, and matches their quantiles by row index. This
// relies on entry r standing for the same top share at every order that has it.
std::string quantileTable(const ScanResults& scan)
{
    std::string s = "<table id=\"quantile-table\">\n<thead><tr><th rowspan=\"2\" scope=\"col\">top share of hits</th>";
    for (const OrderScanResult& o : scan.perOrder)
        s += "<th colspan=\"2\">Markov order " + std::to_string(o.order) + "</th>";
    s += "</tr>\n<tr>";
    for (std::size_t i = 0; i < scan.perOrder.size(); ++i) s += "<th>score at least</th><th>hits</th>";
    s += "</tr></thead>\n<tbody>\n";
    std::size_t rows = 0;
    // The longest list sets the row count, so no order's quantiles are cut off; shorter lists are
    // padded with two empty cells to keep the columns aligned.
    for (const OrderScanResult& o : scan.perOrder) rows = std::max(rows, o.quantiles.size());
    for (std::size_t r = 0; r < rows; ++r) {
        double fraction = 0;
        // The row's share is taken from an order that really has this row. At least one does,
        // because rows is the largest list size; if several do, the last one's value stands. A
        // fraction of 0.01 is then labelled "1%".
        for (const OrderScanResult& o : scan.perOrder)
            if (r < o.quantiles.size()) fraction = o.quantiles[r].fraction;
        s += "<tr><th scope=\"row\">" + escapeHtml(formatGeneral(fraction * 100, 4)) + "%</th>";
        for (const OrderScanResult& o : scan.perOrder) {
            if (r < o.quantiles.size())
                s += "<td>" + escapeHtml(formatGeneral(o.quantiles[r].value)) + "</td><td>" +
                     formatCount(o.quantiles[r].count) + "</td>";
            else
                s += "<td></td><td></td>";
        }
        s += "</tr>\n";
    }
    return s + "</tbody>\n</table>\n";
}

// Reads m.scan without checking m.scanned, so it must be called only for a motif that was scanned;
// motifPage makes that check.
std::string scanSection(const MotifReportData& m)
{
    const ScanResults& scan = m.scan;
    std::string scores;
    // The panels of all orders are collected into one string so that they share a single figure
    // and caption. Each is limited to 40 bars, with an axis for fractional scores. With no orders
    // the flex container is simply empty.
    for (const OrderScanResult& o : scan.perOrder)
        scores += histogramFigure(o.scoreBins, "Hit scores, Markov order " + std::to_string(o.order),
                                  "score (" + m.training.scoreKind + ")", "hits", 40, false, 480);
    std::string s = "<section id=\"scan\">\n<h2>6. Scan results</h2>\n<p><strong>" + formatCount(scan.hitCount) +
                    "</strong> " + (scan.hitCount == 1 ? "hit" : "hits") + " at or above the cutoff; " +
                    expectedByChanceText(m) + "</p>\n";
    s += "<h3>Hit scores per Markov order</h3>\n" +
         figure("fig-hit-scores", "<div class=\"multiples\">\n" + scores + "</div>\n",
                "The scores of the hits at every Markov order up to the scan order. Hits are chosen by their score "
                "at the scan order, from the cutoff " +
                    escapeHtml(formatGeneral(m.training.cutoff)) +
                    (m.training.cutoffPvalue ? " (p-value " + escapeHtml(cutoffPvalueText(m.training)) +
                                                   " per window and reading)"
                                             : std::string()) +
                    " up; the other orders show how the same windows score under simpler chains.");
    // Coordinates use the integer axis with thousands separators, and a single wide canvas leaves
    // room for up to 60 bars.
    s += "<h3>Where the hits start</h3>\n" +
         figure("fig-hit-positions",
                histogramFigure(scan.positionBins, "Hit start coordinates", "start coordinate (record offset added)",
                                "hits", 60, true, 860),
                "Start coordinates of the hits over all records, grouped into bars of equal width. Hover a bar for "
                "its range and count.");
    s += "<h3>Upper score quantiles</h3>\n<p class=\"note\">For the top share of hits, the lowest score among them "
         "(bin edge) and how many hits that share holds.</p>\n" +
         quantileTable(scan);
    return s + "</section>\n";
}

// ---- the index ----

// The index's expected-by-chance cell: the number, or a dash with why it is missing.
std::string expectedCell(const MotifReportData& m)
{
    // Being unscanned is tested first, since the hits cell beside this one already says "not
    // scanned". The dash is thus kept for motifs that were scanned but have no expected count.
    if (!m.scanned) return "";
    if (m.scan.expectedByChance) return escapeHtml(formatExpected(*m.scan.expectedByChance));
    return "&ndash;<span class=\"small\">no p-value table</span>";
}

// The value is inserted as HTML because the sequence row carries a nested span; plain values such
// as file names are escaped by runTable before the call.
std::string runRow(const std::string& what, const std::string& value)
{
    return "<tr><th scope=\"row\" class=\"text\">" + what + "</th><td class=\"text\">" + value + "</td></tr>\n";
}

// What the run used: its input files and the program that made the report.
std::string runTable(const RunDescription& run)
{
    // The three cases are no name, "-" for standard input, and a real file name. Only the last is
    // outside text and needs escaping; from here on the string is HTML.
    std::string sequence = run.sequenceFile.empty()   ? std::string("not named")
                           : run.sequenceFile == "-" ? std::string("standard input")
                                                     : escapeHtml(run.sequenceFile);
    // Record, letter and reading counts are shown only for a run that scanned its sequence.
    if (run.scanned)
        sequence += "<span class=\"small\">" + formatCount(run.records) + (run.records == 1 ? " record, " : " records, ") +
                    formatCount(run.letters) + (run.letters == 1 ? " letter; " : " letters; ") +
                    readingsText(run.readings) + " of every window</span>";
    return "<table id=\"run\">\n<tbody>\n" + runRow("Sequence file", sequence) +
           runRow("Settings file", escapeHtml(run.settingsFile)) +
           runRow("Background file", escapeHtml(run.backgroundFile)) + runRow("Program", escapeHtml(run.program)) +
           "</tbody>\n</table>\n";
}

}  // namespace

// Gives one distinct name per motif, in the order of the input, so files[i] belongs to motifs[i].
// The result depends on the whole list: leaving out or reordering motifs can change the names of
// others with the same name.
std::vector<std::string> motifPageFiles(const std::vector<MotifReportData>& motifs)
{
    // The index's own name is reserved from the start, so a motif called "index" gets index_2.html
    // and does not overwrite the index page.
    std::set<std::string> taken = {"index.html"};
    std::vector<std::string> files;
    for (const MotifReportData& m : motifs) {
        std::string base = m.name.empty() ? "motif" : m.name;
        std::string file = base + ".html";
        // Counts up from 2 until the name is free, testing generated names as well as original
        // ones. The names A, A, A_2 give A.html, A_2.html and A_2_2.html, because the second motif
        // has already taken A_2.html. The loop ends because taken is finite.
        for (int n = 2; taken.count(file); ++n) file = base + "_" + std::to_string(n) + ".html";
        taken.insert(file);
        files.push_back(file);
    }
    return files;
}

// indexLink is the unescaped address of the index as seen from this page; the caller supplies it,
// so the page does not assume where it will be stored.
std::string motifPage(const MotifReportData& m, const std::string& indexLink)
{
    std::string name = escapeHtml(m.name);
    // The raw name goes to pageHead, which does its own escaping; the escaped copy is for the
    // heading only.
    std::string s = pageHead(m.name + " – motif report");
    s += "<nav><a href=\"" + escapeHtml(indexLink) + "\">&larr; All motifs</a></nav>\n";
    s += "<h1>Motif " + name + "</h1>\n";
    s += "<p class=\"facts\">" + formatCount(m.siteCount) + " training sites &middot; width " +
         std::to_string(m.width) + " &middot; scanned with " + escapeHtml(usedModelText(m.selection)) +
         " &middot; cutoff " + cutoffText(m.training);
    // Without a scan, the hit facts and section 6 are both omitted. That section comes last, so
    // the fixed numbers in the headings 1 to 5 stay right either way.
    if (m.scanned) {
        s += " &middot; " + formatCount(m.scan.hitCount) + (m.scan.hitCount == 1 ? " hit" : " hits");
        // A missing expected count is passed over here without remark; the scan section below
        // gives the reason.
        if (m.scan.expectedByChance) s += " (" + escapeHtml(formatExpected(*m.scan.expectedByChance)) + " expected by chance)";
    }
    s += "</p>\n<p class=\"note\">Positions are numbered from 0, as in the run's .model file.</p>\n";
    s += logoSection(m) + dependenceSection(m) + chainSection(m) + selectionSection(m) + trainingSection(m);
    if (m.scanned) s += scanSection(m);
    return s + kPageEnd;
}

std::string indexPage(const std::vector<MotifReportData>& motifs, const RunDescription& run)
{
    // The names are computed once for the full list before the loop, since suffixes for repeated
    // names depend on the motifs that came earlier.
    std::vector<std::string> files = motifPageFiles(motifs);
    std::string s = pageHead("Motif report");
    s += "<h1>Motif report</h1>\n" + runTable(run) + "<p>" + std::to_string(motifs.size()) +
         (motifs.size() == 1 ? " motif" : " motifs") +
         ", in training order. Open a motif's name for its logo, dependence structure, model selection, cutoff "
         "and scan results. Expected by chance: the hits a sequence drawn from each motif's null model (its "
         "background model) would give, the cutoff's p-value times the windows scanned times the readings.</p>\n";
    s += "<table id=\"motifs\">\n<thead><tr><th class=\"text\" scope=\"col\">Motif</th><th class=\"text\">Logo</th>"
         "<th>Sites</th><th>Width</th><th class=\"text\">Model used</th><th class=\"text\">Other criterion</th>"
         "<th>Cutoff</th><th>Hits</th><th class=\"narrow\">expected by chance</th></tr></thead>\n<tbody>\n";
    // Each row must write nine cells in the order of the header above, including for motifs that
    // were not scanned, or the columns would shift.
    for (std::size_t i = 0; i < motifs.size(); ++i) {
        const MotifReportData& m = motifs[i];
        // The file name is encoded as a URL path first and then escaped for the attribute. The two
        // steps serve different readers: the browser undoes the HTML escaping before it interprets
        // the address. The link text needs only HTML escaping.
        s += "<tr><td class=\"text\"><a href=\"" + escapeHtml(encodeUrlPath(files[i])) + "\">" + escapeHtml(m.name) +
             "</a></td>";
        s += "<td class=\"logo\">" + logoFigure(m.letters, true) + "</td>";
        s += "<td>" + formatCount(m.siteCount) + "</td><td>" + std::to_string(m.width) + "</td>";
        // Unlike usedModelText, this splits the model and how it was chosen over two lines,
        // because the cell is set not to wrap.
        s += "<td class=\"text nowrap\">" + escapeHtml(describe(m.selection.used)) + "<span class=\"small\">" +
             (m.selection.criterion == Criterion::Fixed ? std::string("fixed by the settings")
                                                        : std::string("chosen by ") + criterionName(m.selection.criterion)) +
             "</span></td>";
        s += "<td class=\"text\">" + otherChoiceCell(m.selection) + "</td>";
        s += "<td class=\"nowrap\">" + cutoffCell(m.training) + "</td>";
        // The words keep an unscanned motif apart from one that was scanned and had 0 hits.
        s += "<td>" + (m.scanned ? formatCount(m.scan.hitCount) : std::string("not scanned")) + "</td>";
        s += "<td>" + expectedCell(m) + "</td></tr>\n";
    }
    s += "</tbody>\n</table>\n";
    return s + kPageEnd;
}
