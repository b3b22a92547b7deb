#include "cutoff/setCutOff_B.h"
#include "expect_run_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Per order, the four score kinds of every site in the order the calibration keeps them:
// Circle log probability, Circle log ratio, Linear log probability, Linear log ratio.
struct SiteScores {
    std::vector<std::vector<double>> probC, ratioC, probL, ratioL;
};

class SetCutOffTest : public ::testing::Test {
protected:
    std::string dir;
    std::vector<std::string> sites;
    std::unique_ptr<motif_mcmc> model;
    std::unique_ptr<motif_bg> bg;
    int k = 0;

    void SetUp() override {
        char tmpl[] = "/tmp/tivra_cutoff_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Positions 1 and 2 move together (CG or GC), so the model has a chain to fit.
        sites = {"ACGTA", "ACGTC", "AGCTA", "AGCTT", "ACGAA", "agcac", "ACGTG", "AGCTA", "ACGCA", "AGCTT"};
        model = std::make_unique<motif_mcmc>(sites, 1, 0.05);
        k = model->maxOrder;
        std::ofstream bgFile(dir + "/bg.fa");
        bgFile << ">b1\nACGTTGCAACGGTCAGTCCATGACGTAGCTAGCTAGGATCCA\n>b2\nTTGACCGATGCATGCAAGTCGATCGGCTA\n";
        bgFile.close();
        bg = std::make_unique<motif_bg>(k, 0.05 + 0.1, model->indepPositions, model->positionOrder, dir + "/bg.fa");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The scores the calibration is to select from, taken from the two models' scoring
    // operations, each list sorted ascending.
    SiteScores scored(const std::vector<std::string>& list, int order) const {
        SiteScores s;
        s.probC.resize(order + 1);
        s.ratioC.resize(order + 1);
        s.probL.resize(order + 1);
        s.ratioL.resize(order + 1);
        for (const auto& site : list) {
            std::vector<double> cP, cB, lP, lB;
            if (model->score_mcmCircle(order, cP, site, 0) == 0) continue;
            bg->score_mcmCircle(order, cB, site, 0);
            model->score_mcmLinear(order, lP, site, 0);
            bg->score_mcmLinear(order, lB, site, 0);
            for (int m = 0; m <= order; ++m) {
                s.probC[m].push_back(cP[m]);
                s.ratioC[m].push_back(cP[m] - cB[m]);
                s.probL[m].push_back(lP[m]);
                s.ratioL[m].push_back(lP[m] - lB[m]);
            }
        }
        for (auto* v : {&s.probC, &s.ratioC, &s.probL, &s.ratioL})
            for (auto& l : *v) std::sort(l.begin(), l.end());
        return s;
    }

    // Every cutoff of every order equals element idx of the matching sorted score list.
    static void expectCutoffsAt(const setCutOff& c, const SiteScores& s, std::size_t idx, const char* what) {
        for (int m = 0; m <= c.order; ++m) {
            EXPECT_EQ(c.cutLgProbC[m], s.probC[m].at(idx)) << what << " order " << m;
            EXPECT_EQ(c.cutLgRatioC[m], s.ratioC[m].at(idx)) << what << " order " << m;
            EXPECT_EQ(c.cutLgProbL[m], s.probL[m].at(idx)) << what << " order " << m;
            EXPECT_EQ(c.cutLgRatioL[m], s.ratioL[m].at(idx)) << what << " order " << m;
        }
    }
};

TEST_F(SetCutOffTest, SelectsTheTthHighestScore) {
    ASSERT_GE(k, 1);
    const SiteScores s = scored(sites, k);
    struct Case {
        double rate;
        std::size_t idx;  // siteCount - t with t = ceil(10 * rate), at least 1, at most 10
        double storedRate;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {0.85, 1, 0.85},  // t = ceil(8.5) = 9: the second-lowest score
        {0.95, 0, 0.95},  // t = ceil(9.5) = 10: the lowest
        {1.0, 0, 1.0},
        {1.5, 0, 1.0},    // a rate above 1 acts as 1
        {nan, 0, 1.0},    // not at most 1: acts as 1
        {0.01, 9, 0.01},  // t = ceil(0.1) = 1: the highest
        {0.0, 9, 0.0},    // t = 0 raised to 1
        {-2.0, 9, -2.0},
    };
    for (const auto& c : cases) {
        setCutOff cut(sites, *model, *bg, k, c.rate);
        EXPECT_EQ(cut.order, k);
        EXPECT_EQ(cut.siteCount, 10u);
        EXPECT_EQ(cut.rate, c.storedRate) << c.rate;
        ASSERT_EQ(cut.cutLgProbC.size(), std::size_t(k + 1));
        ASSERT_EQ(cut.cutLgRatioL.size(), std::size_t(k + 1));
        expectCutoffsAt(cut, s, c.idx, std::to_string(c.rate).c_str());
        // The kept site lists are the sorted scores, equal scores (repeated sites) kept apart.
        EXPECT_EQ(cut.siteLgRatioC, s.ratioC);
        EXPECT_EQ(cut.siteLgProbL, s.probL);
    }

    setCutOff zero(sites, *model, *bg, 0, 1.0);
    EXPECT_EQ(zero.cutLgProbC.size(), 1u);
    EXPECT_EQ(zero.siteLgProbC.size(), 1u);
    expectCutoffsAt(zero, scored(sites, 0), 0, "order 0");
}

// A site shorter than the motif gives no score; the selection counts from the end of the
// scores there are.
TEST_F(SetCutOffTest, ShortSitesContributeNothing) {
    std::vector<std::string> withShort = sites;
    withShort.insert(withShort.begin() + 3, "acg");
    const SiteScores s = scored(sites, k);
    setCutOff all(withShort, *model, *bg, k, 1.0);  // t = 11 > 10 scores: the lowest
    EXPECT_EQ(all.siteCount, 11u);
    EXPECT_EQ(all.siteLgProbC[0].size(), 10u);
    expectCutoffsAt(all, s, 0, "rate 1");
    setCutOff half(withShort, *model, *bg, k, 0.5);  // t = ceil(5.5) = 6: index 10 - 6
    expectCutoffsAt(half, s, 4, "rate 0.5");
    setCutOff top(withShort, *model, *bg, k, 0.01);  // t = 1: index 9
    expectCutoffsAt(top, s, 9, "rate 0.01");

    std::vector<std::string> onlyShort = {"ac", "a"};
    setCutOff none(onlyShort, *model, *bg, k, 1.0);
    EXPECT_TRUE(std::isnan(none.cutLgProbL[0]));
    none.setNewCutOff(0.5);
    EXPECT_TRUE(std::isnan(none.cutLgRatioC[k]));
}

TEST_F(SetCutOffTest, NewRateCountsFromTheLowEnd) {
    const SiteScores s = scored(sites, k);
    setCutOff cut(sites, *model, *bg, k, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, std::size_t>> cases = {
        {0.0, 0}, {0.5, 5}, {0.01, 1} /* ceil(0.1) */, {0.95, 9}, {1.0, 9} /* 10 clamped */,
        {7.0, 9}, {-3.0, 0}, {nan, 0}};
    for (const auto& [rate, idx] : cases) {
        cut.setNewCutOff(rate);
        if (std::isnan(rate))
            EXPECT_TRUE(std::isnan(cut.rate));
        else
            EXPECT_EQ(cut.rate, rate);  // stored as given
        expectCutoffsAt(cut, s, idx, std::to_string(rate).c_str());
    }
}

TEST_F(SetCutOffTest, WritesOneLinePerSite) {
    std::vector<std::string> withShort = sites;
    withShort.push_back("ACG");
    const std::string path = dir + "/m.cutoff";
    setCutOff cut(withShort, *model, *bg, k, 1.0, path);

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[10], "ACG");  // too short to score: the text alone
    for (std::size_t i = 0; i < 10; ++i) {
        const std::string& site = sites[i];  // lower-cased in place by the model
        std::vector<double> cP, cB, lP, lB;
        model->score_mcmCircle(k, cP, site, 0);
        bg->score_mcmCircle(k, cB, site, 0);
        model->score_mcmLinear(k, lP, site, 0);
        bg->score_mcmLinear(k, lB, site, 0);
        std::ostringstream want;
        want << site;
        for (int m = 0; m <= k; ++m)
            want << '\t' << lP[m] << '\t' << lP[m] - lB[m] << '\t' << cP[m] << '\t' << cP[m] - cB[m];
        EXPECT_EQ(lines[i], want.str());
        // site text + 4 fields per order
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 4 * (k + 1));
    }
    EXPECT_EQ(lines[0].substr(0, 6), "acgta\t");
    EXPECT_EQ(lines[5].substr(0, 6), "agcac\t");

    // The file variant selects like the other one.
    expectCutoffsAt(cut, scored(sites, k), 0, "file variant");
}

TEST_F(SetCutOffTest, ReportFileFailures) {
    const std::string missing = dir + "/no/such/dir/m.cutoff";
    EXPECT_RUN_ERROR(1, "^can not open file:" + missing + "\n$", { setCutOff c(sites, *model, *bg, k, 1.0, missing); });
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_RUN_ERROR(1, "^can not write file:/dev/full\n$", { setCutOff c(sites, *model, *bg, k, 1.0, "/dev/full"); });
    }
}

}  // namespace
