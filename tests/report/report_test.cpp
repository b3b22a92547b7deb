#include "report/figure_data.h"
#include "report/figures.h"
#include "report/report.h"
#include "report/text_format.h"

#include "base/run_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>

namespace fs = std::filesystem;

namespace {

struct LogoCase {
    LetterCounts counts;
    double information;  // bits, by hand: 2 - entropy of the a, c, g, t frequencies
    double height;       // information x share of a, c, g, t
    std::string stack;   // letters bottom to top
};

TEST(ReportLogo, ColumnHeightsAndStacking)
{
    const LogoCase cases[] = {
        {{10, 0, 0, 0, 0}, 2.0, 2.0, "A"},          // fully conserved
        {{5, 5, 0, 0, 0}, 1.0, 1.0, "AC"},          // a/c 50/50: entropy 1
        {{3, 3, 3, 3, 0}, 0.0, 0.0, "ACGT"},        // uniform
        {{2, 1, 1, 0, 0}, 0.5, 0.5, "CGA"},         // 1/2, 1/4, 1/4: entropy 1.5; the most frequent on top
        {{6, 0, 0, 0, 2}, 2.0, 1.5, "A"},           // a quarter of the sites show n: 2 bits x 6/8
        {{0, 0, 0, 0, 4}, 0.0, 0.0, ""},            // nothing but unknown letters
    };
    for (const LogoCase& c : cases) {
        LogoColumn col = logoColumn(c.counts);
        EXPECT_NEAR(col.information, c.information, 1e-12) << c.stack;
        EXPECT_NEAR(col.height, c.height, 1e-12) << c.stack;
        std::string stack;
        double sum = 0;
        for (const LogoLetter& l : col.stack) {
            stack += l.letter;
            sum += l.height;
        }
        EXPECT_EQ(stack, c.stack);
        EXPECT_NEAR(sum, c.height, 1e-12) << "letter heights fill the column";
    }
    LogoColumn quarter = logoColumn({2, 1, 1, 0, 0});
    EXPECT_NEAR(quarter.stack[0].height, 0.125, 1e-12);  // c: 1/4 of 0.5 bits
    EXPECT_NEAR(quarter.stack[2].height, 0.25, 1e-12);   // a: 1/2 of 0.5 bits
}

TEST(ReportHeatmap, CellsHoldMinusLog10PAndMarkSignificantPairs)
{
    // p(0,2) = 1e-5 is a planted dependence; p(0,1) = 0.05 sits on the level and is not
    // significant (strictly below counts); p(1,2) = 1 gives 0, not -0.
    std::vector<std::vector<double>> p = {{0, 0.05, 1e-5}, {0.05, 0, 1.0}, {1e-5, 1.0, 0}};
    std::vector<HeatCell> cells = heatmapCells(p, 0.05);
    ASSERT_EQ(cells.size(), 6u);  // every off-diagonal cell
    auto at = [&](int r, int c) {
        for (const HeatCell& h : cells)
            if (h.row == r && h.column == c) return h;
        ADD_FAILURE() << "no cell " << r << "," << c;
        return HeatCell{};
    };
    EXPECT_NEAR(at(0, 2).minusLog10P, 5.0, 1e-12);
    EXPECT_NEAR(at(2, 0).minusLog10P, 5.0, 1e-12);
    EXPECT_TRUE(at(0, 2).significant);
    EXPECT_NEAR(at(0, 1).minusLog10P, 1.30103, 1e-5);
    EXPECT_FALSE(at(0, 1).significant);
    EXPECT_FALSE(std::signbit(at(1, 2).minusLog10P));
    EXPECT_EQ(heatScaleTop(cells), 5.0);

    // The drawn cell carries the same value, and only significant pairs get a dot.
    std::string svg = heatmapFigure(p, 0.05);
    EXPECT_NE(svg.find("positions 0 and 2: p = 1.0e-5, -log10 p = 5.00"), std::string::npos);
    EXPECT_NE(svg.find("positions 0 and 2: p = 1.0e-5, -log10 p = 5.00 (significant)"), std::string::npos);
    EXPECT_EQ(svg.find("positions 0 and 1: p = 0.05, -log10 p = 1.30 (significant)"), std::string::npos);

    // An underflowed p-value saturates the scale instead of breaking it; a weak matrix keeps
    // the scale at 2 so it does not look strong.
    p[0][2] = p[2][0] = 0.0;
    std::vector<HeatCell> zero = heatmapCells(p, 0.05);
    EXPECT_TRUE(std::isinf(zero[1].minusLog10P));
    EXPECT_EQ(heatScaleTop(zero), 10.0);
    EXPECT_EQ(heatScaleTop(heatmapCells({{0, 0.5}, {0.5, 0}}, 0.05)), 2.0);
}

std::uint64_t total(const std::vector<HistogramBin>& bins)
{
    return std::accumulate(bins.begin(), bins.end(), std::uint64_t{0},
                           [](std::uint64_t s, const HistogramBin& b) { return s + b.count; });
}

TEST(ReportBins, RegroupedToReadableBars)
{
    // 1000 unit bins, one hit in every tenth, up to 990: a range of 991 in at most 10 bars
    // takes bars of width 100, each holding 10 hits.
    std::vector<HistogramBin> unit;
    for (int i = 0; i < 1000; ++i) unit.push_back({double(i), double(i + 1), i % 10 == 0 ? 1u : 0u});
    std::vector<HistogramBin> bars = regroupBins(unit, 10);
    ASSERT_EQ(bars.size(), 10u);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].low, 100.0 * i);
        EXPECT_EQ(bars[i].count, 10u);
    }

    // Only hit bins given, far out on a chromosome: the bars span those, not zero onward.
    std::vector<HistogramBin> far = {{1.2e9, 1.2e9 + 1, 1}, {1.2e9 + 5, 1.2e9 + 6, 1}, {1.2e9 + 1999, 1.2e9 + 2000, 1}};
    bars = regroupBins(far, 20);
    ASSERT_EQ(bars.size(), 20u);
    EXPECT_EQ(bars.front().low, 1.2e9);
    EXPECT_EQ(bars.front().count, 2u);
    EXPECT_EQ(bars.back().count, 1u);

    // Score bins of width 0.1, the one below zero included: bars of 0.2 never split a bin.
    std::vector<HistogramBin> scores = {{-0.1, 0, 1}, {0, 0.1, 2}, {0.1, 0.2, 3}, {0.2, 0.3, 4}};
    bars = regroupBins(scores, 2);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_NEAR(bars[0].low, -0.2, 1e-12);
    EXPECT_EQ(bars[0].count, 1u);
    EXPECT_EQ(bars[1].count, 5u);
    EXPECT_EQ(bars[2].count, 4u);

    // Bars never narrower than the bins they come from.
    bars = regroupBins({{0, 1, 1}, {4, 5, 1}}, 60);
    EXPECT_EQ(bars.size(), 5u);
    EXPECT_EQ(total(bars), 2u);

    EXPECT_TRUE(regroupBins({{0, 1, 0}}, 10).empty());
}

TEST(ReportBins, TrainingBarsSplitAtTheCutoff)
{
    // Range 1..5 in at most 5 bars: width 1, edges on the cutoff 2.5.
    std::vector<HistogramBin> bars = siteScoreBars({1, 2, 2.5, 3, 4, 5}, 2.5, 5);
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_EQ(bars[0].low, 0.5);
    EXPECT_EQ(bars[2].low, 2.5);
    EXPECT_EQ(bars[2].count, 2u);  // 2.5 and 3: a score equal to the cutoff reaches it
    EXPECT_EQ(total(bars), 6u);

    // A cutoff above every score (raised to the minimum) still lies on the axis.
    bars = siteScoreBars({0.8, 1.9}, 2, 6);
    EXPECT_LE(bars.front().low, 0.8);
    EXPECT_GE(bars.back().high, 2.0);
    EXPECT_EQ(total(bars), 2u);
}

TEST(ReportTicks, NiceSteps)
{
    EXPECT_EQ(niceTicks(0, 2, 5), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
    EXPECT_EQ(niceTicks(1.2e9, 1.235e9, 5), (std::vector<double>{1.2e9, 1.21e9, 1.22e9, 1.23e9}));
    EXPECT_EQ(niceTicks(-1313.81, -1019.51, 5), (std::vector<double>{-1300, -1200, -1100}));
}

TEST(ReportText, EscapingEncodingAndNumbers)
{
    EXPECT_EQ(escapeHtml("a<b&\"c'>"), "a&lt;b&amp;&quot;c&#39;&gt;");
    EXPECT_EQ(encodeUrlPath("M#1?%.html"), "M%231%3F%25.html");
    EXPECT_EQ(encodeUrlPath("a b/é"), "a%20b%2F%C3%A9");
    EXPECT_EQ(formatPValue(7.44e-41), "7.4e-41");
    EXPECT_EQ(formatPValue(1.18e-5), "1.2e-5");
    EXPECT_EQ(formatPValue(0.0407), "0.0407");
    EXPECT_EQ(formatPValue(0.0), "0");
    EXPECT_EQ(formatCount(999), "999");
    EXPECT_EQ(formatCount(1000), "1,000");
    EXPECT_EQ(formatCount(274926), "274,926");
    EXPECT_EQ(formatCount(1234567), "1,234,567");
    EXPECT_EQ(formatFixed(-0.04, 1), "0.0");
    EXPECT_EQ(formatFixed(-1173.818, 1), "-1173.8");
    EXPECT_EQ(formatPercent(0.95), "95.0%");
    EXPECT_EQ(formatGeneral(5.507491234), "5.50749");
    // Expected counts: three digits, separators from 1,000 on, never "1e+03".
    EXPECT_EQ(formatExpected(988.04), "988");
    EXPECT_EQ(formatExpected(999.4), "999");
    EXPECT_EQ(formatExpected(999.5), "1,000");
    EXPECT_EQ(formatExpected(12345.6), "12,346");
    EXPECT_EQ(formatExpected(12.34), "12.3");
    EXPECT_EQ(formatExpected(0.004213), "0.00421");
    EXPECT_EQ(formatExpected(3.1e-7), "3.1e-07");
    EXPECT_EQ(formatExpected(0.0), "0");
}

MotifReportData smallMotif(const std::string& name)
{
    MotifReportData m;
    m.name = name;
    m.siteCount = 4;
    m.width = 3;
    m.letters = {{4, 0, 0, 0, 0}, {2, 2, 0, 0, 0}, {1, 1, 1, 1, 0}};
    m.pValues = {{0, 0.01, 0.5}, {0.01, 0, 0.7}, {0.5, 0.7, 0}};
    m.independentPositions = {2};
    m.chains = {{1, {0, 1}, {{0, 1}}, {{0, 1}, {1, 0}}}};
    m.selection.linearLL = m.selection.circleLL = {-10, -8};
    m.selection.linearAIC = m.selection.circleAIC = {26, 24};
    m.selection.linearBIC = m.selection.circleBIC = {27, 26};
    m.selection.byAIC = m.selection.byBIC = m.selection.used = {1, true};
    m.training.order = 1;
    m.training.siteScores = {3, 4, 5, 6};
    m.training.cutoff = 2;
    m.training.raisedToMinimum = true;
    m.training.fractionReaching = 1;
    m.scanned = true;
    m.scan.hitCount = 2;
    m.scan.perOrder = {{0, {{3, 3.1, 2}}, {{0.025, 3, 1}}}, {1, {{4, 4.1, 2}}, {{0.025, 4, 1}}}};
    m.scan.positionBins = {{10, 11, 1}, {20, 21, 1}};
    return m;
}

TEST(ReportPages, NamesAreEscapedAndLinksEncoded)
{
    MotifReportData m = smallMotif("<b>&\"x#?%");
    std::string page = motifPage(m);
    EXPECT_EQ(page.find("<b>&"), std::string::npos);
    EXPECT_NE(page.find("<h1>Motif &lt;b&gt;&amp;&quot;x#?%</h1>"), std::string::npos);
    std::string index = indexPage({m}, {});
    EXPECT_NE(index.find("<a href=\"%3Cb%3E%26%22x%23%3F%25.html\">&lt;b&gt;&amp;&quot;x#?%</a>"), std::string::npos);

    // Self-contained: nothing to fetch, nothing to run.
    for (const std::string& html : {page, index})
        for (const char* outside : {"http:", "https:", "<script", "url(", "@import", "<link", "<img"})
            EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    for (const char* id : {"fig-logo", "fig-heatmap", "fig-order", "fig-selection", "fig-sites", "fig-hit-scores",
                           "fig-hit-positions", "quantile-table", "selection-table"})
        EXPECT_NE(page.find(std::string("id=\"") + id + "\""), std::string::npos) << id;

    m.scanned = false;
    EXPECT_EQ(motifPage(m).find("id=\"scan\""), std::string::npos);
}

// The hits chance gives stand beside the hits found, on the page and in the index column; a motif
// without a p-value table shows a dash there and its reason on its page, and the index names the
// run's inputs as given (escaped).
TEST(ReportPages, ExpectedByChanceBesideTheHitsFound)
{
    MotifReportData known = smallMotif("known");
    known.training.cutoffPvalue = 1.25e-4;
    known.scan.windows = 4938911;
    known.scan.readings = 2;
    known.scan.expectedByChance = 1.25e-4 * 4938911 * 2;  // 1234.73
    MotifReportData unknown = smallMotif("unknown");
    unknown.training.cutoffPvalueMissing = "the p-value table cannot be built: too wide";
    MotifReportData notScanned = smallMotif("idle");
    notScanned.scanned = false;

    const std::string page = motifPage(known);
    EXPECT_NE(page.find("2 hits (1,235 expected by chance)"), std::string::npos);
    EXPECT_NE(page.find("<strong>1,235</strong> expected by chance: the cutoff's p-value 0.000125 per window and "
                        "reading &times; 4,938,911 windows &times; 2 readings."),
              std::string::npos);
    EXPECT_NE(page.find("Its p-value: <strong>0.000125</strong>."), std::string::npos);
    EXPECT_NE(siteScoreFigure(known.training).find("of the sites reach it; p-value 0.000125"), std::string::npos);
    const std::string without = motifPage(unknown);
    EXPECT_NE(without.find("expected by chance: not computed (the p-value table cannot be built: too wide)."),
              std::string::npos);
    EXPECT_EQ(without.find("reach it; p-value"), std::string::npos);

    RunDescription run;
    run.sequenceFile = "g<1>.fa";
    run.settingsFile = "run.conf";
    run.backgroundFile = "bg&.fa";
    run.program = "Tivra version 1.1";
    run.scanned = true;
    run.records = 1;
    run.letters = 4938920;
    run.readings = 2;
    const std::string index = indexPage({known, unknown, notScanned}, run);
    EXPECT_NE(index.find("<th>Hits</th><th class=\"narrow\">expected by chance</th></tr>"), std::string::npos);
    EXPECT_NE(index.find("<td>2</td><td>1,235</td></tr>"), std::string::npos);
    EXPECT_NE(index.find("<td>2</td><td>&ndash;<span class=\"small\">no p-value table</span></td></tr>"),
              std::string::npos);
    EXPECT_NE(index.find("<td>not scanned</td><td></td></tr>"), std::string::npos);
    EXPECT_NE(index.find("g&lt;1&gt;.fa<span class=\"small\">1 record, 4,938,920 letters; 2 readings"),
              std::string::npos);
    EXPECT_NE(index.find(">bg&amp;.fa</td>"), std::string::npos);
    EXPECT_NE(index.find(">Tivra version 1.1</td>"), std::string::npos);

    // Merge without the sequence file's name; standard input by its name.
    run.sequenceFile = "";
    EXPECT_NE(indexPage({known}, run).find(">not named<span"), std::string::npos);
    run.sequenceFile = "-";
    EXPECT_NE(indexPage({known}, run).find(">standard input<span"), std::string::npos);
}

TEST(ReportPages, PageFilesNeverReplaceTheIndexOrEachOther)
{
    std::vector<MotifReportData> motifs = {smallMotif("index"), smallMotif("x"), smallMotif("index_2")};
    EXPECT_EQ(motifPageFiles(motifs), (std::vector<std::string>{"index_2.html", "x.html", "index_2_2.html"}));
}

class ReportDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() /
               ("report_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(ReportDir, WritesIndexAndPagesIntoANewDirectory)
{
    fs::path dir = root / "new" / "report";
    writeReport(dir.string(), {smallMotif("a"), smallMotif("index")}, {});
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.html", "index.html", "index_2.html"}));
    std::ifstream in(dir / "index.html");
    std::string index((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(index, indexPage({smallMotif("a"), smallMotif("index")}, {}));
}

TEST_F(ReportDir, UnusableDirectoryNamedInTheError)
{
    fs::path file = root / "plain-file";
    std::ofstream(file) << "x";
    const std::string cases[] = {file.string(), (file / "below").string()};
    for (const std::string& dir : cases) {
        try {
            prepareReportDir(dir);
            ADD_FAILURE() << "accepted " << dir;
        } catch (const RunError& e) {
            EXPECT_NE(std::string(e.what()).find(dir), std::string::npos) << e.what();
            EXPECT_EQ(e.exitStatus(), 1);
        }
    }
}

}  // namespace
