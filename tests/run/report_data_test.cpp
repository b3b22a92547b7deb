// The report's data filled from a trained record and a hit tally: the numbers must be the run's
// own, checked here against hand computation on the motifs of the pipeline fixture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/driver_test_util.h"
#include "driver/pipeline_fixture.h"
#include "report/figure_data.h"
#include "run/motif_files.h"
#include "run/report_data_from_run.h"
#include "run/train_motif.h"

namespace {

using namespace driver_test;

RunSettings settingsForD(const TempDir& dir) {
    RunSettings settings;
    settings.bgseqFile = dir.write("bg.fa", kBackground);
    settings.outDir = dir.mkdir("out");
    settings.MaxMcOrder = 2;  // reset to 1 by the two dependent positions
    settings.LogRatio = '0';
    return settings;
}

MotifRecord trainD(const TempDir& dir, const RunSettings& settings, const CutoffOverrides& overrides) {
    const std::string path = dir.write("d.mf", kMotifD);
    MotifNameOwners owners;
    MotifFile motif = readMotifFile(path, settings.MaxMcOrder, owners);
    return trainMotif(settings, overrides, motif, path);
}

struct TrainedD {
    TempDir dir;
    RunSettings settings;
    MotifRecord record;

    explicit TrainedD(const CutoffOverrides& overrides = {})
        : settings(settingsForD(dir)), record(trainD(dir, settings, overrides)) {}
};

const HeatCell& cellAt(const std::vector<HeatCell>& cells, int row, int column) {
    for (const HeatCell& c : cells)
        if (c.row == row && c.column == column) return c;
    throw std::runtime_error("no such cell");
}

// Motif D: ACT, ACT, GTT, GTT. Positions 0 and 1 form the 2x2 table a-c 2, g-t 2: chi-square 4
// with one degree of freedom, p = erfc(sqrt(2)) = 0.0455. Position 2 shows only t.
TEST(ReportDataFromRun, DependenceLogoAndChainsOfAPlantedPair) {
    TrainedD d;
    const MotifReportData m = reportDataFromRun(d.settings, d.record, CutoffPvalue{}, nullptr, SequenceCount{});
    EXPECT_EQ("D", m.name);
    EXPECT_EQ(4u, m.siteCount);
    EXPECT_EQ(3, m.width);

    const std::vector<HeatCell> cells = heatmapCells(m.pValues, m.significanceLevel);
    const double planted = -std::log10(std::erfc(std::sqrt(2.0)));
    for (const auto& [r, c] : {std::pair{0, 1}, std::pair{1, 0}}) {
        const HeatCell& cell = cellAt(cells, r, c);
        EXPECT_NEAR(planted, cell.minusLog10P, 1e-9);
        EXPECT_EQ(-std::log10(d.record.model.dependence.pvalMatrix[0][1]), cell.minusLog10P);
        EXPECT_TRUE(cell.significant);
    }
    EXPECT_EQ(0.0, cellAt(cells, 0, 2).minusLog10P);  // a constant column tests nothing
    EXPECT_FALSE(cellAt(cells, 2, 1).significant);

    // Conserved column: 2 bits; a and g half each: 1 bit.
    ASSERT_EQ(3u, m.letters.size());
    EXPECT_EQ(4u, m.letters[2].t);
    EXPECT_DOUBLE_EQ(2.0, logoColumn(m.letters[2]).height);
    EXPECT_DOUBLE_EQ(1.0, logoColumn(m.letters[0]).height);

    // One chain, order 1 over positions 0, 1 (the .model report reads "0(1) 1(0)"): the Circle
    // chain conditions 0 on 1 across the ring and 1 on 0; the Linear one starts at 0 jointly.
    EXPECT_EQ(std::vector<int>{2}, m.independentPositions);
    ASSERT_EQ(1u, m.chains.size());
    const ChainLayout& chain = m.chains[0];
    EXPECT_EQ(1, chain.markovOrder);
    EXPECT_EQ((std::vector<int>{0, 1}), chain.positionOrder);
    ASSERT_EQ(1u, chain.linearDependences.size());
    EXPECT_EQ(0, chain.linearDependences[0].from);
    EXPECT_EQ(1, chain.linearDependences[0].to);
    ASSERT_EQ(2u, chain.circleDependences.size());
    EXPECT_EQ(1, chain.circleDependences[0].from);
    EXPECT_EQ(0, chain.circleDependences[0].to);
}

// The scan order and structure (Circle order 1 by AIC), the sites' scores at it and the cutoff:
// every site scores circle1, the lowest score is the cutoff, all sites reach it. A fixed cutoff
// above that score is marked as the settings' and reached by none.
TEST(ReportDataFromRun, SelectionAndTrainingScores) {
    const MotifDValues v;
    {
        TrainedD d;
        const MotifReportData m = reportDataFromRun(d.settings, d.record, CutoffPvalue{}, nullptr, SequenceCount{});
        EXPECT_EQ(Criterion::AIC, m.selection.criterion);
        EXPECT_EQ(1, m.selection.used.order);
        EXPECT_FALSE(m.selection.used.linear);
        EXPECT_EQ(2u, m.selection.linearAIC.size());
        EXPECT_EQ("log probability", m.training.scoreKind);
        EXPECT_EQ(1, m.training.order);
        ASSERT_EQ(4u, m.training.siteScores.size());
        for (double s : m.training.siteScores) EXPECT_DOUBLE_EQ(v.circle1(), s);
        EXPECT_DOUBLE_EQ(v.circle1(), m.training.cutoff);
        EXPECT_EQ(CutoffOrigin::Calibrated, m.training.origin);
        EXPECT_EQ(1.0, m.training.fractionReaching);
        EXPECT_FALSE(m.scanned);
    }
    {
        TrainedD d({{"D", 0.0}});
        const MotifReportData m = reportDataFromRun(d.settings, d.record, CutoffPvalue{}, nullptr, SequenceCount{});
        EXPECT_EQ(0.0, m.training.cutoff);
        EXPECT_EQ(CutoffOrigin::Settings, m.training.origin);
        ASSERT_EQ(4u, m.training.siteScores.size());  // scored although the cutoff was fixed
        EXPECT_EQ(0.0, m.training.fractionReaching);
    }
}

// Hits of scores -0.3, 0.2, 0.7, 0.9, 1.2 at bin width 0.5 and start coordinates 3, 3, 7, 10 and
// 1,000,000: the bins holding them, the count, and the summary's lines for the top 2.5% (one
// hit, the highest score 1.2 in the bin from 1) and 25% (two hits: 1.2 and 0.9, bin from 0.5).
TEST(ReportDataFromRun, ScanResultsFromTheTally) {
    TrainedD d;
    d.record.scanOrder = 0;
    HitTally tally(0, 0.5);
    for (double s : {0.7, -0.3, 1.2, 0.2, 0.9}) tally.scores[0].add_w_none(s);
    for (double p : {10.0, 3.0, 1000000.0, 3.0, 7.0}) tally.positions.add_w_none(p);
    const MotifReportData m = reportDataFromRun(d.settings, d.record, CutoffPvalue{}, &tally, SequenceCount{});
    ASSERT_TRUE(m.scanned);
    EXPECT_EQ(5u, m.scan.hitCount);
    ASSERT_EQ(1u, m.scan.perOrder.size());
    const OrderScanResult& o = m.scan.perOrder[0];
    struct Bin {
        double low, high;
        std::uint64_t count;
    };
    const std::vector<Bin> scoreBins = {{-0.5, 0, 1}, {0, 0.5, 1}, {0.5, 1, 2}, {1, 1.5, 1}};
    ASSERT_EQ(scoreBins.size(), o.scoreBins.size());
    for (std::size_t i = 0; i < scoreBins.size(); ++i) {
        EXPECT_EQ(scoreBins[i].low, o.scoreBins[i].low) << i;
        EXPECT_EQ(scoreBins[i].high, o.scoreBins[i].high) << i;
        EXPECT_EQ(scoreBins[i].count, o.scoreBins[i].count) << i;
    }
    const std::vector<Bin> positionBins = {{3, 4, 2}, {7, 8, 1}, {10, 11, 1}, {1000000, 1000001, 1}};
    ASSERT_EQ(positionBins.size(), m.scan.positionBins.size());
    for (std::size_t i = 0; i < positionBins.size(); ++i) {
        EXPECT_EQ(positionBins[i].low, m.scan.positionBins[i].low) << i;
        EXPECT_EQ(positionBins[i].count, m.scan.positionBins[i].count) << i;
    }
    ASSERT_EQ(10u, o.quantiles.size());
    EXPECT_EQ(0.025, o.quantiles[0].fraction);
    EXPECT_EQ(1.0, o.quantiles[0].value);
    EXPECT_EQ(1u, o.quantiles[0].count);
    EXPECT_EQ(10 * 0.025, o.quantiles[9].fraction);
    EXPECT_EQ(0.5, o.quantiles[9].value);
    EXPECT_EQ(2u, o.quantiles[9].count);
}

// Motif M is of order 0 and its cutoff, the lowest site score (TCCG), is reached by exactly the
// windows [at] c [ac] [tg] (pipeline_fixture.h). Its null model is the background's letter table,
// the same at every position: trained on AAAA it weighs a 1 and every other letter 0.15 / 1.15,
// so over a, c, g, t a has 1.15 / 1.6 and each other letter 0.15 / 1.6. The cutoff's p-value is
// the product of the shares of the allowed letters; three records of 10, 7 and 3 letters hold
// 7 + 4 + 0 windows of width 4, each read twice (WAY 2).
TEST(ReportDataFromRun, HitsExpectedByChanceOfAnOrderZeroMotif) {
    TempDir dir;
    RunSettings settings;
    settings.bgseqFile = dir.write("bg.fa", kBackground);
    settings.outDir = dir.mkdir("out");
    settings.LogRatio = '0';
    const std::string path = dir.write("m.mf", kMotifM);
    MotifNameOwners owners;
    MotifFile motif = readMotifFile(path, settings.MaxMcOrder, owners);
    const MotifRecord record = trainMotif(settings, {}, motif, path);
    ASSERT_EQ(0, record.scanOrder);
    ASSERT_DOUBLE_EQ(motifScore("tccg"), record.cutoff);

    const double a = 1.15 / 1.6, other = 0.15 / 1.6;
    const double p = (a + other) * other * (a + other) * (other + other);  // 0.0116043
    ScanOutcome outcome;
    outcome.tallies.emplace_back(0, settings.hisInterval);
    outcome.scanned = {3, 20};
    const std::vector<MotifReportData> m = reportDataFromRun(settings, {record}, &outcome);
    ASSERT_EQ(1u, m.size());
    ASSERT_TRUE(m[0].training.cutoffPvalue.has_value());
    // Never below the exact tail; the next score below the cutoff holds an unseen letter and lies
    // far below the table's resolution, so nothing else is taken in.
    EXPECT_GE(*m[0].training.cutoffPvalue, p * (1 - 1e-12));
    EXPECT_NEAR(p, *m[0].training.cutoffPvalue, p * 1e-3);
    EXPECT_EQ(11u, m[0].scan.windows);
    EXPECT_EQ(2, m[0].scan.readings);
    ASSERT_TRUE(m[0].scan.expectedByChance.has_value());
    EXPECT_NEAR(p * 11 * 2, *m[0].scan.expectedByChance, p * 11 * 2 * 1e-3);

    // With the tables the hit p-values were read from, those are taken as they are.
    outcome.cutoffPvalues = {0.5};
    EXPECT_EQ(0.5 * 11 * 2, *reportDataFromRun(settings, {record}, &outcome)[0].scan.expectedByChance);
}

// Windows of a width: the letters less width - 1 per record, never below zero; readings by WAY.
TEST(ReportDataFromRun, WindowsAndReadings) {
    EXPECT_EQ(11u, windowsIn({3, 20}, 4));
    EXPECT_EQ(4938911u, windowsIn({1, 4938920}, 10));
    EXPECT_EQ(0u, windowsIn({2, 5}, 4));
    EXPECT_EQ(0u, windowsIn({0, 0}, 4));
    EXPECT_EQ(7u, windowsIn({7, 7}, 1));
    RunSettings settings;
    for (const auto& [way, readings] : {std::pair{'1', 1}, {'A', 1}, {'2', 2}, {'x', 2}, {'4', 4}, {'C', 4}}) {
        settings.WAY = way;
        EXPECT_EQ(readings, readingsPerWindow(settings)) << way;
    }
}

}  // namespace
