// A failed run never replaces a result: a read error anywhere in the sequence file (here a gzip
// file cut in the middle, after some of its records) ends the run with status 1 and leaves
// every earlier result as it was, with no temporary file; in the one-process run, the scan of
// the whole file, shard scans and merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver_test_util.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

const std::string kExample = std::string(TIVRA_SOURCE_DIR) + "/example";
const std::vector<std::string> kInputs = {"Tivra.conf", "seq.fa", "cut.fa.gz", "m.bundle", "p1", "p2", "cut-p2"};

// Every file under dir but the inputs (relative path -> content).
std::map<std::string, std::string> results(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = fs::relative(e.path(), dir.path()).string();
        if (e.is_regular_file() && std::find(kInputs.begin(), kInputs.end(), name) == kInputs.end())
            files[name] = readFile(e.path().string());
    }
    return files;
}

// The example motifs over its first record, every result written (hits, BED, histograms,
// summary, reports, HTML report); then the sequence file becomes all four records, and
// cut.fa.gz the gzip file of them cut after the first half.
void setUp(const TempDir& dir) {
    dir.write("Tivra.conf", "motifDir " + kExample + "/motifs\nbgseqFile " + kExample +
                                "/background.fa\noutDir out\noutFile hits.txt\nprintModel 1\nhisInterval 0.1\n");
    const std::string all = readFile(kExample + "/sequences.fa");
    dir.write("seq.fa", all.substr(0, all.find('>', 1)));
    dir.mkdir("out");
}

void writeCutGenome(const TempDir& dir) {
    dir.write("seq.fa", readFile(kExample + "/sequences.fa"));
    ASSERT_EQ(0, std::system(("cd " + dir.path() + " && gzip -n -c seq.fa > whole.gz").c_str()));
    const std::string gz = readFile(dir / "whole.gz");
    fs::remove(dir / "whole.gz");
    dir.write("cut.fa.gz", gz.substr(0, gz.size() / 2));
}

const std::vector<std::string> kResultOptions = {"--bed", "hits.bed", "--report", "report"};

TEST(ReadErrors, ACutSequenceFileReplacesNoResult) {
    TIVRA_NEEDS_TOOL("gzip");
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        TempDir dir;
        setUp(dir);
        std::vector<std::string> args = kResultOptions;
        args.insert(args.end(), {"--threads", threads});
        args.push_back("seq.fa");
        ASSERT_EQ(0, runTivra(dir.path(), args).status);
        const auto earlier = results(dir);
        ASSERT_TRUE(earlier.count("hits.bed") && earlier.count("out/summary.txt") && earlier.count("report/index.html"));
        writeCutGenome(dir);

        args.back() = "cut.fa.gz";
        const RunResult r = runTivra(dir.path(), args);
        EXPECT_EQ(1, r.status);
        ASSERT_GE(r.err.size(), 26u);
        EXPECT_EQ("can't read file:cut.fa.gz\n", r.err.substr(r.err.size() - 26));
        EXPECT_EQ(earlier, results(dir));

        // The scan step of the whole file alike.
        ASSERT_EQ(0, runTivra(dir.path(), {"train", "--models", "m.bundle"}).status);
        const auto trained = results(dir);
        args.insert(args.begin(), {"scan", "--models", "m.bundle"});
        const RunResult scanned = runTivra(dir.path(), args);
        EXPECT_EQ(1, scanned.status);
        EXPECT_EQ("can't read file:cut.fa.gz\n", scanned.err);
        EXPECT_EQ(trained, results(dir));
    }
}

TEST(ReadErrors, ShardScansAndMergeReplaceNothingOnFailure) {
    TIVRA_NEEDS_TOOL("gzip");
    TempDir dir;
    setUp(dir);
    writeCutGenome(dir);
    ASSERT_EQ(0, runTivra(dir.path(), {"train", "--models", "m.bundle"}).status);
    for (const char* shard : {"1/2", "2/2"}) {
        const std::string partial = std::string("p") + shard[0];
        ASSERT_EQ(0, runTivra(dir.path(), {"scan", "--models", "m.bundle", "--shard", shard, "--partial", partial,
                                           "seq.fa"}).status);
    }
    const std::string p1 = readFile(dir / "p1");
    for (const char* shard : {"1/2", "2/2"}) {
        SCOPED_TRACE(shard);
        const RunResult r = runTivra(dir.path(), {"scan", "--models", "m.bundle", "--threads", "2", "--shard", shard,
                                                  "--partial", "p1", "cut.fa.gz"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("can't read file:cut.fa.gz\n", r.err);
        EXPECT_EQ(p1, readFile(dir / "p1"));
        for (const auto& [name, content] : results(dir)) EXPECT_EQ(std::string::npos, name.find(".tmp.")) << name;
    }

    std::vector<std::string> merge = {"merge", "--models", "m.bundle"};
    merge.insert(merge.end(), kResultOptions.begin(), kResultOptions.end());
    merge.insert(merge.end(), {"p1", "p2"});
    ASSERT_EQ(0, runTivra(dir.path(), merge).status);
    const auto merged = results(dir);
    const std::string p2 = readFile(dir / "p2");
    dir.write("cut-p2", p2.substr(0, p2.size() - 100));
    merge.back() = "cut-p2";
    const RunResult r = runTivra(dir.path(), merge);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("cut-p2")) << r.err;
    EXPECT_EQ(merged, results(dir));
}

}  // namespace
