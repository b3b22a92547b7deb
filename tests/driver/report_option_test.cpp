// --report DIR on whole runs: a report for every setting of WAY, model and criteria, the other
// result files unchanged by it, and an unusable directory refused before any motif is trained.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_test_util.h"

namespace {

using driver_test::readFile;
using driver_test::RunResult;
using driver_test::runTivra;
using driver_test::TempDir;

// Runs start inside a temporary directory, so the shared inputs are named through the source tree
// rather than relative to the run.
const std::string kExample = std::string(TIVRA_SOURCE_DIR) + "/example";

// The example's motifs, in the order the directory lists them (the order of the index).
std::vector<std::string> exampleMotifNames() {
    // Left unsorted on purpose: sorting here would break the order check on the index. Only the
    // stem is kept, because the pages are looked up as stem plus .html.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kExample + "/motifs"))
        if (entry.path().extension() == ".mf") names.push_back(entry.path().stem().string());
    return names;
}

// The inputs are shared, but outDir and outFile are relative, so two runs with this same text
// write to their own directories and can be compared file by file. way and criteria go through
// std::string(1, c) because std::to_string would give the character code, "50" for '2'.
std::string exampleSettings(char way, int model, char criteria) {
    return "motifDir " + kExample + "/motifs\nbgseqFile " + kExample +
           "/background.fa\noutDir out\noutFile hits.txt\nMaxMcOrder 3\nprintModel 1\nhisInterval 0.1\n"
           "testRate 0.95\nplain10 4.5\nWAY " + std::string(1, way) + "\nmodel " + std::to_string(model) +
           "\ncriteria " + std::string(1, criteria) + "\n";
}

// Every file of a directory by name, with its content.
std::vector<std::pair<std::string, std::string>> filesOf(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.emplace_back(entry.path().filename().string(), readFile(entry.path().string()));
    // Directory iteration has no specified order; sorting by name lets two listings be compared
    // with ==.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ReportOption, EverySettingGetsAReportAndKeepsItsOutputs) {
    const std::vector<std::string> motifs = exampleMotifNames();
    // With no motifs the loop over the pages would check nothing and still pass.
    ASSERT_FALSE(motifs.empty());
    for (char way : {'1', '2', '4'})
        for (int model : {0, 1, 2})
            for (char criteria : {'A', 'B'}) {
                SCOPED_TRACE(std::string("WAY ") + way + ", model " + std::to_string(model) + ", criteria " + criteria);
                // Fresh directories for each of the 18 combinations, so a file left by one setting
                // cannot satisfy the checks of another.
                TempDir plain, with;
                for (const TempDir* d : {&plain, &with}) {
                    d->write("run.conf", exampleSettings(way, model, criteria));
                    d->mkdir("out");
                }
                const RunResult a = runTivra(plain.path(), {kExample + "/sequences.fa", "run.conf"});
                // Neither rep nor ort exists beforehand, so the run has to create both levels.
                const RunResult b =
                    runTivra(with.path(), {"--report", "rep/ort", kExample + "/sequences.fa", "run.conf"});
                ASSERT_EQ(0, a.status) << a.err;
                ASSERT_EQ(0, b.status) << b.err;
                EXPECT_EQ(a.out, b.out);
                EXPECT_EQ(a.err, b.err);
                EXPECT_EQ(readFile(plain / "hits.txt"), readFile(with / "hits.txt"));
                EXPECT_TRUE(filesOf(plain / "out") == filesOf(with / "out"));

                const std::string index = readFile(with / "rep/ort/index.html");
                // Each link is searched from the place of the one before. With links at 100, 300
                // and 200, the third search starts at 300 and fails. A missing link sets at to
                // npos, so the motifs after it are reported too.
                std::size_t at = 0;
                for (const std::string& name : motifs) {
                    const std::string link = "href=\"" + name + ".html\"";
                    EXPECT_NE(std::string::npos, index.find(link, at)) << name << " missing or out of order";
                    at = index.find(link);
                    const std::string page = readFile(with / ("rep/ort/" + name + ".html"));
                    // The closing quote is part of the search, so a longer id with the same
                    // beginning does not count.
                    for (const char* id : {"fig-logo", "fig-heatmap", "fig-order", "fig-selection", "fig-sites",
                                           "fig-hit-scores", "fig-hit-positions", "quantile-table"})
                        EXPECT_NE(std::string::npos, page.find(std::string("id=\"") + id + "\"")) << name << ' ' << id;
                }
            }
}

// A directory that cannot hold the report is named, and nothing runs: no progress line, no
// hit file.
TEST(ReportOption, UnusableDirectoryStopsTheRunBeforeTraining) {
    TempDir dir;
    dir.write("run.conf", exampleSettings('2', 0, 'A'));
    dir.mkdir("out");
    dir.write("taken", "a file");
    // The first path is itself a regular file; the second would need a directory beneath that
    // file. Both passes share one directory, so the second also relies on the first having left
    // nothing behind.
    for (const std::string report : {"taken", "taken/below"}) {
        const RunResult r = runTivra(dir.path(), {"--report", report, kExample + "/sequences.fa", "run.conf"});
        EXPECT_EQ(1, r.status) << report;
        EXPECT_EQ("", r.out) << report;
        EXPECT_NE(std::string::npos, r.err.find(report)) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "hits.txt"));
        // The settings have printModel 1, which writes reports into out, so an empty out also
        // speaks against any motif having been trained.
        EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
    }
}

}  // namespace
