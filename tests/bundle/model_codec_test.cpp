// Trained models saved into a file and loaded back score every window bit for bit like the
// originals and write the same reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/run_error.h"
#include "bundle/container.h"
#include "bundle/model_codec.h"

namespace {

std::vector<std::string> readSites(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> sites;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '>') sites.push_back(line);
    return sites;
}

// Sites over a c g t in which odd positions mostly copy the one before, with some 'n', gaps and
// upper case; windows of the same alphabet for the background.
std::vector<std::string> randomSites(std::mt19937& rng, int n, int width, bool planted) {
    const char letters[] = "acgt";
    std::vector<std::string> sites;
    for (int s = 0; s < n; ++s) {
        std::string x(width, 'a');
        for (int p = 0; p < width; ++p) {
            x[p] = planted && p % 2 == 1 && rng() % 10 < 8 ? x[p - 1] : letters[rng() % 4];
            const unsigned noise = rng() % 50;
            if (noise == 0) x[p] = 'n';
            else if (noise == 1) x[p] = '-';
            else if (noise == 2 && x[p] != '-' && x[p] != 'n') x[p] = static_cast<char>(x[p] - 'a' + 'A');
        }
        sites.push_back(x);
    }
    return sites;
}

// Windows to score: the training sites, random text over the sites' letters, and windows in
// which every byte value occurs.
std::vector<std::string> windowsToScore(std::mt19937& rng, const std::vector<std::string>& sites, int width) {
    std::vector<std::string> windows(sites.begin(), sites.end());
    const char letters[] = "acgtnACGT-";
    for (int w = 0; w < 300; ++w) {
        std::string x(width, 'a');
        for (char& c : x) c = letters[rng() % 10];
        windows.push_back(x);
    }
    for (int first = 0; first < 256; first += width) {
        std::string x(width, 'a');
        for (int p = 0; p < width; ++p) x[p] = static_cast<char>((first + p) & 0xFF);
        windows.push_back(x);
        for (int p = 0; p < width; ++p) x[p] = static_cast<char>(rng());
        windows.push_back(x);
    }
    return windows;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

template <typename Model>
void expectSameScores(const Model& original, const Model& loaded, const std::vector<std::string>& windows) {
    using Score = int (Model::*)(int, std::vector<double>&, const std::string&, int) const;
    const Score scorings[] = {&Model::score_mcm, &Model::score_mcmLinear, &Model::score_mcmCircle};
    std::vector<double> a, b;
    for (Score score : scorings)
        for (int k = 0; k <= original.maxOrder; ++k)
            for (const std::string& x : windows) {
                const int na = (original.*score)(k, a, x, 0);
                const int nb = (loaded.*score)(k, b, x, 0);
                ASSERT_EQ(na, nb) << "order " << k << " window " << x;
                ASSERT_TRUE(sameBits(a, b)) << "order " << k << " window " << x;
            }
}

template <typename Model>
std::string report(Model& m) {
    std::ostringstream out;
    m.print_Model(out);
    return out.str();
}

std::string tempFile() {
    char pattern[] = "/tmp/tivra_models_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return pattern;
}

// Both models through one model bundle file and back; checks everything a loaded model shows.
void expectRoundTrip(motif_mcmc& motif, motif_bg& bg, const std::vector<std::string>& windows) {
    ByteWriter w;
    writeMotifModel(w, motif);
    writeBackground(w, bg);
    const std::string path = tempFile();
    writeContainer(path, ContainerKind::ModelBundle, w.bytes());

    const std::string payload = readContainer(path, ContainerKind::ModelBundle);
    std::filesystem::remove(path);
    ByteReader r(payload, containerLabel(ContainerKind::ModelBundle, path));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    motif_mcmc motifBack = readMotifModel(r);
    motif_bg bgBack = readBackground(r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    r.expectEnd();

    // Every public field comes back with the same bits: saving the loaded models gives the
    // same bytes.
    ByteWriter again;
    writeMotifModel(again, motifBack);
    writeBackground(again, bgBack);
    EXPECT_EQ(again.bytes(), w.bytes());

    // The loaded models score through their compiled tables wherever the originals do.
    for (int k = 0; k <= motif.maxOrder; ++k)
        EXPECT_EQ(motifBack.chainFor(k) != nullptr, motif.chainFor(k) != nullptr) << k;
    EXPECT_EQ(bgBack.hasCompiledTables(), bg.hasCompiledTables());

    EXPECT_EQ(report(motifBack), report(motif));
    EXPECT_EQ(report(bgBack), report(bg));
    expectSameScores(motif, motifBack, windows);
    expectSameScores(bg, bgBack, windows);
}

}  // namespace

TEST(ModelCodec, ExampleMotifsRoundTrip) {
    const std::string root = TIVRA_SOURCE_DIR;
    std::mt19937 rng(11);
    for (const char* name : {"pairDep12", "plain10", "wide16"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> sites = readSites(root + "/example/motifs/" + name + ".mf");
        ASSERT_FALSE(sites.empty());
        testing::internal::CaptureStdout();
        motif_mcmc motif(sites, 3, 0.05);
        motif_bg bg(motif.maxOrder, 0.15, motif.indepPositions, motif.positionOrder,
                    root + "/example/background.fa");
        testing::internal::GetCapturedStdout();
        bg.selectModel();
        expectRoundTrip(motif, bg, windowsToScore(rng, sites, motif.motifLen));
    }
}

TEST(ModelCodec, RandomModelsRoundTrip) {
    struct Case {
        int width, sites, maxOrder;
        double prior;
        bool planted;
    };
    const Case cases[] = {
        {7, 40, 4, 0.1, true},   // chained positions up to order 4
        {5, 12, 2, 0.0, true},   // no pseudocounts: unseen strings get the fixed floor
        {4, 30, 1, 0.5, false},  // most likely no dependent positions at all
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<std::string> sites = randomSites(rng, c.sites, c.width, c.planted);
        std::vector<std::string> windows = randomSites(rng, 200, c.width, false);
        testing::internal::CaptureStdout();
        motif_mcmc motif(sites, c.maxOrder, c.prior);
        motif_bg bg;
        bg.initial(windows, motif.maxOrder, c.prior + 0.1, motif.indepPositions, motif.positionOrder);
        testing::internal::GetCapturedStdout();
        bg.selectModel();
        expectRoundTrip(motif, bg, windowsToScore(rng, sites, c.width));
    }
}

TEST(ModelCodec, BackgroundWhoseListsAndTablesDisagreeIsRefused) {
    std::mt19937 rng(5);
    std::vector<std::string> windows = randomSites(rng, 50, 4, false);
    motif_bg bg;
    testing::internal::CaptureStdout();
    bg.initial(windows, 1, 0.1, {0, 3}, {1, 2});
    testing::internal::GetCapturedStdout();
    bg.positionOrder[1] = 4;  // outside the window of 4 letters
    ByteWriter w;
    writeBackground(w, bg);
    ByteReader r(w.bytes(), "the model bundle m.bin");
    EXPECT_THROW(readBackground(r), RunError);
}
