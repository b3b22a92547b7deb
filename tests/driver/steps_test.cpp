// A run in steps: train once into a model bundle, scan with it (whole, or in shards merged
// afterwards). Every way must give the files and messages of the one-process run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver_test_util.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

// Letters drawn from a fixed generator (the raw engine output is the same everywhere).
std::string randomLetters(std::mt19937& rng, std::size_t n) {
    static const char kLetters[] = "ACGT";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += kLetters[rng() % 4];
    return s;
}

// Sites of a motif with a consensus, each letter replaced at random one time in five; the
// first two positions always change together, so the model finds a dependence.
std::string motifFile(std::mt19937& rng, const std::string& name, const std::string& consensus, int sites) {
    std::string text = ">" + name + "\n";
    for (int i = 0; i < sites; ++i) {
        std::string site = consensus;
        for (char& c : site)
            if (rng() % 5 == 0) c = "ACGT"[rng() % 4];
        if (i % 3 == 0) site[0] = 'T', site[1] = 'T';
        text += site + "\n";
    }
    return text;
}

// FASTA of the records, sequence lines of 60 letters, the consensus planted now and then.
std::string genome(std::mt19937& rng, const std::vector<std::pair<std::string, std::size_t>>& records,
                   const std::vector<std::string>& planted) {
    std::string text;
    for (const auto& [header, length] : records) {
        std::string seq = randomLetters(rng, length);
        for (std::size_t at = 50; at + 30 < length; at += 400) {
            const std::string& site = planted[(at / 400) % planted.size()];
            seq.replace(at, site.size(), site);
        }
        text += ">" + header + "\n";
        for (std::size_t i = 0; i < seq.size(); i += 60) text += seq.substr(i, 60) + "\n";
    }
    return text;
}

// The motifs, background and sequence files every case shares: three records with header
// offsets, one of them long enough to be cut by several shards, one shorter than a motif.
struct Inputs {
    TempDir dir;
    Inputs() {
        std::mt19937 rng(20261215);
        dir.write("motifs/alpha.mf", motifFile(rng, "alpha", "GACGTTCA", 40));
        dir.write("motifs/beta.mf", motifFile(rng, "beta", "CCATGGAATC", 40));
        dir.write("bg.fa", ">bg\n" + randomLetters(rng, 3000) + "\n");
        dir.write("genome.fa", genome(rng, {{"r1 chrA 100", 3000}, {"r2 chrB", 6}, {"r3 chrC 7", 25000}, {"r4", 900}},
                                      {"GACGTTCA", "CCATGGAATC", "TTCGTTCA"}));
        dir.write("tiny.fa", ">t1 chrT 5\nACGACGTTCAT\n>t2\nGACGTTCAGA\n");
    }
};

std::string settingsText(const Inputs& in, int way, int model, int logRatio) {
    return "motifDir " + in.dir.path() + "/motifs\nbgseqFile " + in.dir.path() + "/bg.fa\noutDir out\n" +
           "outFile hits.txt\nMaxMcOrder 2\nprintModel 1\nhisInterval 0.5\ntestRate 0.9\nminLogRatio -50\n" +
           "minLogProb -50\nbeta " + (logRatio ? "1" : "-14") + "\nWAY " + std::to_string(way) +
           "\nmodel " + std::to_string(model) + "\nLogRatio " + std::to_string(logRatio) + "\n";
}

// A run directory with the settings file and an empty outDir.
std::string runDir(const TempDir& root, const std::string& name, const std::string& settings) {
    root.write(name + "/t.conf", settings);
    return root.mkdir(name + "/out");
}

// Every result file of the run in dir: the hit file and everything under out/.
std::string resultFiles(const std::string& dir) {
    std::string s = "hits.txt\n" + readFile(dir + "/hits.txt");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir + "/out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) s += n + "\n" + readFile(dir + "/out/" + n);
    return s;
}

void expectClean(const RunResult& r, const std::string& what) {
    EXPECT_EQ(0, r.status) << what << ": " << r.err;
    EXPECT_EQ("", r.err) << what;
}

struct Case {
    int way, model, logRatio;
    unsigned shards;
    const char* seq;  // relative to the inputs
};

TEST(RunSteps, TrainScanAndShardsMergeGiveTheOneProcessRun) {
    const Inputs in;
    const std::vector<Case> cases = {
        {1, 0, 1, 3, "genome.fa"}, {2, 1, 0, 4, "genome.fa"}, {4, 2, 1, 5, "genome.fa"},
        {2, 0, 1, 1, "genome.fa"}, {4, 1, 0, 2, "genome.fa"}, {1, 2, 0, 7, "genome.fa"},
        // More shards than windows: most shards hold none.
        {2, 2, 1, 30, "tiny.fa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("WAY " + std::to_string(c.way) + " model " + std::to_string(c.model) + " LogRatio " +
                     std::to_string(c.logRatio) + " shards " + std::to_string(c.shards) + " " + c.seq);
        TempDir root;
        const std::string settings = settingsText(in, c.way, c.model, c.logRatio);
        const std::string seq = in.dir / c.seq;
        const std::string one = root / "one", split = root / "split", sharded = root / "sharded";
        for (const char* name : {"one", "split", "sharded"}) runDir(root, name, settings);

        const RunResult whole = runTivra(one, {seq, "t.conf"});
        ASSERT_EQ(0, whole.status) << whole.err;
        ASSERT_NE(std::string::npos, readFile(one + "/hits.txt").find('\n'));  // the case has hits

        const RunResult trained = runTivra(split, {"train", "--models", "m.bundle", "t.conf"});
        const RunResult scanned = runTivra(split, {"scan", "--models", "m.bundle", "--threads", "2", seq, "t.conf"});
        expectClean(trained, "train");
        expectClean(scanned, "scan");
        EXPECT_EQ(whole.out, trained.out + scanned.out);
        fs::remove(split + "/m.bundle");
        EXPECT_EQ(resultFiles(one), resultFiles(split));

        expectClean(runTivra(sharded, {"train", "--models", "m.bundle", "t.conf"}), "train");
        std::vector<std::string> mergeArgs = {"merge", "--models", "m.bundle", "t.conf"};
        for (unsigned i = c.shards; i >= 1; --i) {  // merged in reverse order
            const std::string partial = std::string("p").append(std::to_string(i));
            const RunResult r = runTivra(sharded, {"scan", "--models", "m.bundle", "--shard",
                                                   std::to_string(i) + "/" + std::to_string(c.shards), "--partial",
                                                   partial, seq, "t.conf"});
            expectClean(r, "shard " + std::to_string(i));
            EXPECT_EQ("", r.out);
            mergeArgs.push_back(partial);
        }
        const RunResult merged = runTivra(sharded, mergeArgs);
        expectClean(merged, "merge");
        EXPECT_EQ("", merged.out);
        for (unsigned i = 1; i <= c.shards; ++i) fs::remove(sharded + "/p" + std::to_string(i));
        fs::remove(sharded + "/m.bundle");
        EXPECT_EQ(resultFiles(one), resultFiles(sharded));
    }
}

// A merge that is refused leaves no result file behind, and says why naming the file.
TEST(RunSteps, MergeRefusesPartialsThatDoNotMakeTheRun) {
    const Inputs in;
    TempDir root;
    const std::string settings = settingsText(in, 2, 0, 1);
    runDir(root, "run", settings);
    const std::string dir = root / "run";
    const std::string seq = in.dir / "genome.fa";
    ASSERT_EQ(0, runTivra(dir, {"train", "--models", "m.bundle", "t.conf"}).status);
    auto shard = [&](const std::string& bundle, const std::string& which, const std::string& out,
                     const std::string& conf = "t.conf") {
        const RunResult r = runTivra(dir, {"scan", "--models", bundle, "--shard", which, "--partial", out, seq, conf});
        ASSERT_EQ(0, r.status) << r.err;
    };
    shard("m.bundle", "1/3", "p1");
    shard("m.bundle", "2/3", "p2");
    shard("m.bundle", "3/3", "p3");
    shard("m.bundle", "3/4", "q3");
    // Another bundle with the same settings: the motif files changed in between.
    runDir(root, "other", settings);
    const std::string other = root / "other";
    in.dir.write("motifs/alpha.mf", ">alpha\nGACGTTCA\nGACGTTCA\nGTCGTTCA\nGACGATCA\n");
    ASSERT_EQ(0, runTivra(other, {"train", "--models", "../run/n.bundle", "t.conf"}).status);
    shard("n.bundle", "2/3", "n2");
    // Other scan settings: one reading direction.
    root.write("run/way1.conf", settings + "WAY 1\n");
    shard("m.bundle", "2/3", "w2", "way1.conf");
    {
        std::string bytes = readFile(dir + "/p2");
        root.write("run/cut", bytes.substr(0, bytes.size() - 5));
        bytes[bytes.size() / 2] ^= 0x10;
        root.write("run/flipped", bytes);
    }
    fs::remove_all(dir + "/out");
    fs::create_directory(dir + "/out");

    const std::string partialLabel = "Error: the partial result file ";
    struct Refusal {
        std::vector<std::string> partials;
        std::string err;
    };
    const std::vector<Refusal> refusals = {
        {{"p1", "n2", "p3"}, partialLabel + "n2 was scanned with another model bundle\n"},
        {{"p1", "w2", "p3"},
         partialLabel + "w2 was scanned with other settings: WAY is \"2\" in the settings file, \"1\" in the partial "
                        "result file\n"},
        {{"p1", "p3"}, "Error: shard 2 of 3 is missing\n"},
        {{"p1", "p2", "p3", "p2"}, "Error: shard 2 of 3 is given twice: p2 and p2\n"},
        {{"p1", "p2", "q3"}, partialLabel + "q3 is a shard of 4, " + "the partial result file p1 one of 3\n"},
        {{"p1", "cut", "p3"}, partialLabel + "cut is truncated\n"},
        {{"p1", "flipped", "p3"}, partialLabel + "flipped is corrupt (checksum mismatch)\n"},
        {{"p1", "m.bundle"}, "Error: m.bundle is a model bundle, not a partial result file\n"},
    };
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> args = {"merge", "--models", "m.bundle", "t.conf"};
        args.insert(args.end(), refusal.partials.begin(), refusal.partials.end());
        const RunResult r = runTivra(dir, args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(refusal.err, r.err);
        EXPECT_FALSE(fs::exists(dir + "/hits.txt"));
        EXPECT_TRUE(fs::is_empty(dir + "/out"));
    }
    // The same three shards in order merge fine.
    EXPECT_EQ(0, runTivra(dir, {"merge", "--models", "m.bundle", "t.conf", "p3", "p1", "p2"}).status);
}

// The bundle is refused when damaged or not one, and when the settings disagree with what its
// motifs were trained with.
TEST(RunSteps, ScanRefusesABundleItCannotTrust) {
    const Inputs in;
    TempDir root;
    const std::string settings = settingsText(in, 2, 0, 1);
    runDir(root, "run", settings);
    const std::string dir = root / "run";
    const std::string seq = in.dir / "genome.fa";
    ASSERT_EQ(0, runTivra(dir, {"train", "--models", "m.bundle", "t.conf"}).status);
    const std::string bytes = readFile(dir + "/m.bundle");
    root.write("run/cut.bundle", bytes.substr(0, bytes.size() - 1));
    std::string flipped = bytes;
    flipped[100] ^= 0x01;
    root.write("run/flipped.bundle", flipped);
    root.write("run/text.bundle", "motif models\n");
    root.write("run/order.conf", settings + "MaxMcOrder 1\n");
    root.write("run/cutoff.conf", settings + "alpha 3\n");
    struct Refusal {
        std::string bundle, conf, err;
    };
    const std::string label = "Error: the model bundle ";
    const std::string disagrees = "Error: the parameter settings file ";
    const std::vector<Refusal> refusals = {
        {"cut.bundle", "t.conf", label + "cut.bundle is truncated\n"},
        {"flipped.bundle", "t.conf", label + "flipped.bundle is corrupt (checksum mismatch)\n"},
        {"text.bundle", "t.conf", "Error: text.bundle is not a model bundle\n"},
        {"missing.bundle", "t.conf", label + "missing.bundle cannot be opened: No such file or directory\n"},
        {"m.bundle", "order.conf",
         disagrees + "order.conf disagrees with the model bundle m.bundle on what its motifs were trained with: "
                     "MaxMcOrder is \"1\" in the settings file, \"2\" in the bundle\n"},
        {"m.bundle", "cutoff.conf",
         disagrees + "cutoff.conf disagrees with the model bundle m.bundle on what its motifs were trained with: "
                     "cutoff alpha is \"0x1.8p+1\" in the settings file, not set in the bundle\n"},
    };
    for (const Refusal& refusal : refusals) {
        const RunResult r = runTivra(dir, {"scan", "--models", refusal.bundle, seq, refusal.conf});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(refusal.err, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_FALSE(fs::exists(dir + "/hits.txt"));
    }
}

// The step words are the first argument only; a sequence file named like one stays reachable.
TEST(RunSteps, StepWordsAndTheirOptions) {
    const Inputs in;
    TempDir root;
    runDir(root, "run", settingsText(in, 2, 0, 1));
    const std::string dir = root / "run";
    fs::copy_file(in.dir / "tiny.fa", dir + "/train");
    const RunResult plain = runTivra(dir, {"./train", "t.conf"});
    EXPECT_EQ(0, plain.status) << plain.err;
    EXPECT_TRUE(fs::exists(dir + "/hits.txt"));

    struct Misuse {
        std::vector<std::string> args;
        std::string firstLine;
    };
    const std::vector<Misuse> misuses = {
        {{"train", "t.conf"}, "Tivra train: --models BUNDLE is needed\n"},
        {{"scan", "--models", "m.bundle"}, "Tivra scan: the sequence file is missing\n"},
        {{"scan", "--models", "m.bundle", "--shard", "1/2", "./train"}, "Tivra scan: --shard and --partial go together\n"},
        {{"merge", "--models", "m.bundle", "--shard", "1/2", "t.conf"}, "Tivra merge: --shard and --partial belong to scan\n"},
        {{"merge", "--models", "m.bundle", "t.conf"}, "Tivra merge: no partial result file given\n"},
        {{"merge", "--models", "m.bundle", "--positions", "none", "t.conf", "p"},
         "Tivra merge: --positions, --label and --bed belong to a scan of the whole file for now\n"},
        {{"scan", "--models", "m.bundle", "--bed", "b.bed", "--shard", "1/2", "--partial", "p", "./train"},
         "Tivra scan: --positions, --label and --bed belong to a scan of the whole file for now\n"},
        {{"scan", "--models", "m.bundle", "--shard", "3/2", "--partial", "p", "./train"},
         "invalid shard: '3/2' (expected I/N, whole numbers with 1 <= I <= N <= 1000000)\n"},
        {{"--models", "m.bundle", "./train"}, "--models, --shard and --partial belong to the steps train, scan and merge\n"},
    };
    for (const Misuse& m : misuses) {
        const RunResult r = runTivra(dir, m.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(m.firstLine, r.err.substr(0, r.err.find('\n') + 1));
    }
}

// The workflow: train, four shard jobs and the merge under Snakemake give the one-process files.
TEST(RunSteps, SnakemakeWorkflowGivesTheOneProcessRun) {
    if (std::system("snakemake --version >/dev/null 2>&1") != 0) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "snakemake is missing (scripts/install-test-deps.sh)";
        GTEST_SKIP() << "snakemake is not installed (scripts/install-test-deps.sh installs it)";
    }
    const Inputs in;
    TempDir root;
    const std::string settings = settingsText(in, 2, 0, 1);
    runDir(root, "one", settings);
    runDir(root, "flow", settings);
    ASSERT_EQ(0, runTivra(root / "one", {in.dir / "genome.fa", "t.conf"}).status);
    const std::string call = "cd " + root / "flow" + " && snakemake -s " + TIVRA_SOURCE_DIR +
                             "/workflow/Snakefile --cores 2 --quiet --config genome=" + in.dir / "genome.fa" +
                             " settings=t.conf shards=4 tivra=" + TIVRA_BINARY + " >snakemake.log 2>&1";
    ASSERT_EQ(0, std::system(call.c_str())) << readFile(root / "flow/snakemake.log");
    EXPECT_EQ(resultFiles(root / "one"), resultFiles(root / "flow"));
    EXPECT_TRUE(fs::exists(root / "flow/tivra-work/shard_4_of_4.partial"));
}

}  // namespace
