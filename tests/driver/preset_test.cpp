// The genome preset and --set: each the same run as the options and settings lines it stands
// for, in the order of precedence built-in defaults < preset < settings file < --set < options.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

const char* const kConf = "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\n";
// Two records under one header word, an n and enough letters for hits in both readings.
const char* const kSequences = ">chr1 first record 100\ngACATgTCCGacatnACATcgga\n>chr2 second\nATGTtccgACAT\n";

void setUp(const TempDir& dir, const std::string& conf) {
    dir.write("Tivra.conf", kConf + conf);
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", ">bg\nACGTTGCAAGCTAGCTAGGATCGATCGTTAGC\n");
    dir.write("seq.fa", kSequences);
    dir.mkdir("out");
}

// Everything a run leaves: its messages, status and every file it wrote.
struct Outcome {
    RunResult run;
    std::map<std::string, std::string> files;
};

Outcome runIn(const std::string& conf, const std::vector<std::vector<std::string>>& calls) {
    TempDir dir;
    setUp(dir, conf);
    Outcome o;
    for (const std::vector<std::string>& args : calls) {
        o.run = runTivra(dir.path(), args);
        if (o.run.status != 0) break;
    }
    for (const char* name : {"hits.txt", "hits.bed"})
        if (fs::exists(dir / name)) o.files[name] = readFile(dir / name);
    for (const auto& e : fs::directory_iterator(dir / "out")) o.files[e.path().filename()] = readFile(e.path());
    return o;
}

void expectSame(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.run.status, b.run.status);
    EXPECT_EQ(a.run.out, b.run.out);
    EXPECT_EQ(a.run.err, b.run.err);
    EXPECT_EQ(a.files, b.files);
}

TEST(Preset, GenomeIsItsOptionsAndSettingsSpelledOut) {
    const std::string spelled = "mcPriorKind backoff\nMaxMcOrder 1\n";
    const std::vector<std::string> options = {"--label", "first", "--positions", "none", "--acgt-only", "--pvalues"};
    auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const Outcome preset = runIn("", {{"--preset", "genome", "--bed", "hits.bed", "seq.fa"}});
    ASSERT_EQ(0, preset.run.status) << preset.run.err;
    // Labels from the first word, a p-value on every line, no .loc files.
    EXPECT_EQ(0u, preset.files.at("hits.txt").find("chr1\t"));
    EXPECT_EQ(0u, preset.files.count("M_mc0.loc"));
    expectSame(preset, runIn(spelled, {with(options, {"--bed", "hits.bed", "seq.fa"})}));

    // In steps: train takes the settings, a shard --acgt-only, merge the rest; given to every
    // step, the preset gives the one-process run.
    const std::vector<std::vector<std::string>> steps = {
        {"train", "--preset", "genome", "--models", "m.bundle"},
        {"scan", "--preset", "genome", "--models", "m.bundle", "--shard", "1/2", "--partial", "p1", "seq.fa"},
        {"scan", "--preset", "genome", "--models", "m.bundle", "--shard", "2/2", "--partial", "p2", "seq.fa"},
        {"merge", "--preset", "genome", "--models", "m.bundle", "--sequence-name", "seq.fa", "--bed", "hits.bed",
         "p1", "p2"}};
    const Outcome merged = runIn("", steps);
    EXPECT_EQ(0, merged.run.status) << merged.run.err;
    EXPECT_EQ(preset.files, merged.files);
    const Outcome scanned = runIn("", {steps[0], {"scan", "--preset", "genome", "--models", "m.bundle", "--bed",
                                                  "hits.bed", "seq.fa"}});
    EXPECT_EQ(0, scanned.run.status) << scanned.run.err;
    EXPECT_EQ(preset.files, scanned.files);
}

TEST(Preset, EachLayerOverridesTheOneBelow) {
    // M is 4 wide: a maximum order of 4 is refused, so the order that wins shows.
    const std::string refused = "The specified Markov order is less or equal to the length of motif\n";
    struct Case {
        const char* what;
        std::string conf;
        std::vector<std::string> args;
        bool refusedOrder;
    };
    const std::vector<Case> cases = {
        {"the default order 3 is taken", "", {"seq.fa"}, false},
        {"the settings file over the default", "MaxMcOrder 4\n", {"seq.fa"}, true},
        {"the settings file over the preset", "MaxMcOrder 4\n", {"--preset", "genome", "seq.fa"}, true},
        {"--set over the settings file", "MaxMcOrder 4\n", {"--set", "MaxMcOrder=1", "seq.fa"}, false},
        {"--set over the preset", "", {"--preset", "genome", "--set", "MaxMcOrder=4", "seq.fa"}, true},
        {"the later --set", "", {"--set", "MaxMcOrder=4", "--set", "MaxMcOrder=2", "seq.fa"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = runIn(c.conf, {c.args});
        EXPECT_EQ(c.refusedOrder ? 1 : 0, o.run.status);
        EXPECT_EQ(c.refusedOrder, o.run.err.find(refused) != std::string::npos) << o.run.err;
    }

    // The options over the preset: each switch it turns on can be turned off, and the
    // dedicated options choose otherwise.
    const Outcome own = runIn("", {{"--preset", "genome", "--no-pvalues", "--no-acgt-only", "--label", "header",
                                    "--positions", "full", "seq.fa"}});
    ASSERT_EQ(0, own.run.status) << own.run.err;
    expectSame(own, runIn("mcPriorKind backoff\nMaxMcOrder 1\n", {{"seq.fa"}}));
}

TEST(Preset, SetIsALineOfTheSettingsFile) {
    // Keys and a motif's fixed cutoff; a value is its first word, as in the file.
    const Outcome set = runIn("", {{"--set", "MaxMcOrder=2", "--set", "M=3.5 cutoff", "--set", "WAY=1", "seq.fa"}});
    ASSERT_EQ(0, set.run.status) << set.run.err;
    expectSame(set, runIn("MaxMcOrder 2\nM 3.5\nWAY 1\n", {{"seq.fa"}}));
    EXPECT_NE(std::string::npos, set.run.out.find("M\t0\t3.5\n"));

    // A count matrix's motif is named by its file (a .pfm without a header) and takes a cutoff too.
    TempDir dir;
    setUp(dir, "");
    dir.write("motifs/Q.pfm", "1 0 2\n0 3 0\n2 0 1\n0 0 0\n");
    const RunResult matrix = runTivra(dir.path(), {"--set", "Q=2.5", "seq.fa"});
    EXPECT_EQ(0, matrix.status) << matrix.err;
    EXPECT_NE(std::string::npos, matrix.out.find("Q\t0\t2.5\n")) << matrix.out;
}

TEST(Preset, RefusalsNameTheirSource) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--preset", "gnome", "seq.fa"}, "invalid value for --preset: 'gnome' (expected genome)\n"},
        {{"--set", "MaxMcOrder", "seq.fa"}, "invalid value for --set: 'MaxMcOrder' (expected KEY=VALUE)\n"},
        {{"--set", "=2", "seq.fa"}, "invalid value for --set: '=2' (expected KEY=VALUE)\n"},
        {{"--set", "maxPvalue=0", "seq.fa"},
         "Invalid value of maxPvalue in --set maxPvalue=0: \"0\" (a p-value must be a number greater than 0 and at "
         "most 1)\n"},
        {{"--set", "MaxMcOrdr=2", "seq.fa"},
         "Error: the --set key MaxMcOrdr is neither a settings key nor the name of a motif (did you mean "
         "MaxMcOrder?)\n"},
        {{"--set", "X=2", "seq.fa"}, "Error: the --set key X is neither a settings key nor the name of a motif\n"},
        {{"train", "--models", "m.bundle", "--set", "MM=1"},
         "Error: the --set key MM is neither a settings key nor the name of a motif\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Outcome o = runIn("", {c.args});
        EXPECT_EQ(1, o.run.status);
        EXPECT_EQ("", o.run.out);
        EXPECT_EQ(c.err, o.run.err);
        EXPECT_EQ(0u, o.files.size());
    }
}

}  // namespace
