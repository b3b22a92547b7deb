// Training's per-motif records: each motif keeps its own scan order and structure (none is
// carried over from the motif trained before it), the cutoff of that structure's table, and
// the paths of its result files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_test_util.h"
#include "driver/pipeline_fixture.h"
#include "run/motif_files.h"
#include "run/train_motif.h"

namespace {

using namespace driver_test;

struct Expected {
    int order;
    bool linear;
    double cutoff;
};

// Motif D (see the fixture) has its maximum order reset to 1; both criteria choose Circle order
// 1 for it (AIC 15.77 / 14.18 / 12.59 for order 0 / Linear 1 / Circle 1; BIC with ln 4 per
// parameter: 14.54 / 11.72 / 8.90). Motif M has order 0 only, where the two structures tie
// and the choice is Linear. Log-probability scores, so the cutoff is the lowest site score.
TEST(MotifRecords, EachMotifKeepsItsOwnStructure) {
    const MotifDValues d;
    const double m0 = motifScore("tccg");
    struct Case {
        const char* what;
        int16_t model;
        char criteria;
        Expected forD, forM;
    };
    const std::vector<Case> cases = {
        {"AIC", 0, 'A', {1, false, d.circle1()}, {0, true, m0}},
        {"BIC", 0, 'B', {1, false, d.circle1()}, {0, true, m0}},
        {"Linear", 1, 'A', {1, true, d.linear1()}, {0, true, m0}},
        {"Circle", 2, 'A', {1, false, d.circle1()}, {0, false, m0}},
    };
    for (const Case& c : cases) {
        for (const bool dFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (dFirst ? ", D first" : ", M first"));
            TempDir dir;
            RunSettings settings;
            settings.bgseqFile = dir.write("bg.fa", kBackground);
            settings.outDir = dir.mkdir("out");
            settings.MaxMcOrder = 2;
            settings.LogRatio = '0';
            settings.model = c.model;
            settings.criteria = c.criteria;
            const std::string dPath = dir.write("d.mf", kMotifD), mPath = dir.write("m.mf", kMotifM);
            std::vector<std::string> paths = {dPath, mPath};
            if (!dFirst) std::swap(paths[0], paths[1]);

            MotifNameOwners owners;
            for (const std::string& path : paths) {
                MotifFile motif = readMotifFile(path, settings.MaxMcOrder, owners);
                const MotifRecord r = trainMotif(settings, {}, motif, path);
                const Expected& want = path == dPath ? c.forD : c.forM;
                EXPECT_EQ(path == dPath ? "D" : "M", r.name);
                EXPECT_EQ(path, r.motifFile);
                EXPECT_EQ(want.order, r.scanOrder);
                EXPECT_EQ(want.linear, r.linear);
                EXPECT_DOUBLE_EQ(want.cutoff, r.cutoff);
                EXPECT_FALSE(r.raisedToMinimum);
                std::vector<std::string> txt, loc;
                for (int j = 0; j <= want.order; ++j) {
                    txt.push_back(settings.outDir + "/" + r.name + "_mc" + std::to_string(j) + ".txt");
                    loc.push_back(settings.outDir + "/" + r.name + "_mc" + std::to_string(j) + ".loc");
                }
                EXPECT_EQ(txt, r.scoreHistogramFiles);
                EXPECT_EQ(loc, r.positionHistogramFiles);
                EXPECT_EQ("", r.cutoffReport);
                EXPECT_EQ("", r.modelReport);
            }
        }
    }
}

// A fixed cutoff below the minimum is raised; the record keeps both values.
TEST(MotifRecords, RaisedCutoffKeepsTheValueFound) {
    TempDir dir;
    RunSettings settings;
    settings.bgseqFile = dir.write("bg.fa", kBackground);
    settings.outDir = dir.mkdir("out");
    settings.printModel = '1';
    const std::string path = dir.write("m.mf", kMotifM);
    MotifNameOwners owners;
    MotifFile motif = readMotifFile(path, settings.MaxMcOrder, owners);
    const MotifRecord r = trainMotif(settings, {{"M", 1.5}}, motif, path);
    EXPECT_EQ(1.5, r.cutoffBeforeMinimum);
    EXPECT_EQ(2.0, r.cutoff);  // minLogRatio
    EXPECT_TRUE(r.raisedToMinimum);
    EXPECT_EQ(settings.outDir + "/M.cutoff", r.cutoffReport);
    EXPECT_EQ(settings.outDir + "/M.model", r.modelReport);
}

}  // namespace
