// A run in steps: train once into a model bundle, scan with it (whole, or in shards merged
// afterwards). Every way must give the files and messages of the one-process run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle/container.h"
#include "driver_test_util.h"
#include "run/motif_name_cases.h"
#include "seqio/index_stand_ins.h"
#include "steps/model_bundle.h"
#include "steps/partial_result.h"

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

// The run directory "run" (root/run with t.conf and an empty outDir) and the bundle m.bundle
// trained there from the shared inputs, as most step tests start.
struct TrainedRun {
    Inputs in;
    TempDir root;
    std::string settings, dir, seq;

    TrainedRun(int way, int model, int logRatio)
        : settings(settingsText(in, way, model, logRatio)), dir(root / "run"), seq(in.dir / "genome.fa") {
        runDir(root, "run", settings);
        const RunResult r = runTivra(dir, {"train", "--models", "m.bundle", "t.conf"});
        if (r.status != 0) throw std::runtime_error("training the bundle failed: " + r.err);
    }
};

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
    TrainedRun run(2, 0, 1);
    const Inputs& in = run.in;
    const TempDir& root = run.root;
    const std::string &settings = run.settings, &dir = run.dir, &seq = run.seq;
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
    // Another sequence file of the same lengths: one record named otherwise.
    {
        std::string text = readFile(seq);
        text.replace(text.find(">r3"), 3, ">r9");
        root.write("run/renamed.fa", text);
        const RunResult r = runTivra(dir, {"scan", "--models", "m.bundle", "--shard", "2/3", "--partial", "r2",
                                           "renamed.fa", "t.conf"});
        ASSERT_EQ(0, r.status) << r.err;
    }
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
        {{"p1", "r2", "p3"}, partialLabel + "r2 covers another sequence file than the partial result file p1\n"},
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

// A partial file as its hit groups and their hits, read with the code's own reader, to be
// changed and written again with the shard's own writer, so that the checksums are right.
struct OpenedPartial {
    struct Group {
        PartialRecord record;
        std::uint32_t motif = 0;
        std::vector<cisMotif> hits;
    };
    PartialHeader header;
    std::vector<Group> groups;

    // Reads the partial file at path, scanned with `bundle`.
    OpenedPartial(const std::string& path, const ModelBundle& bundle) {
        PartialFile file = readPartialFile(path);
        // Bounds that let every hit a shard writes through: the file is not what is checked here.
        std::vector<PartialMotifBounds> bounds;
        for (const MotifRecord& record : bundle.records)
            bounds.push_back(
                {static_cast<std::size_t>(record.scanOrder) + 1, 1, -std::numeric_limits<double>::infinity(), 4});
        readPartialGroups(file, bounds);
        header = file.header;
        for (const PartialGroup& g : file.groups) {
            Group& group = groups.emplace_back();
            group.record = g.record;
            group.motif = g.motif;
            readPartialHits(file, g.hitsAt, g.hitCount, group.hits);
        }
    }

    void write(const std::string& path) const {
        PartialWriter out;
        for (const Group& g : groups) out.addGroup(g.record, g.motif, g.hits, 0);
        out.write(path, header);
    }
};

// Partial files forged field by field, their checksums made right, are refused by merge with a
// clear error naming the file, before any result file is begun: every field is checked against
// the bundle (motifs, their orders, widths and cutoffs), the scan settings (WAY 2: directions 1
// and 2) and the file's own header, and the files against each other. Shard 2 of 3 holds hits
// of record 3 only (25000 letters; the file has 3000 + 6 + 25000 + 900 = 28906 letters, and the
// shard's part is [9635, 19270)), which shard 1 holds hits of too.
TEST(RunSteps, MergeRefusesForgedPartialFiles) {
    TrainedRun run(2, 0, 1);
    const std::string &dir = run.dir, &seq = run.seq;
    for (const std::string shard : {"1", "2", "3"}) {
        const RunResult r = runTivra(
            dir, {"scan", "--models", "m.bundle", "--shard", shard + "/3", "--partial", "p" + shard, seq, "t.conf"});
        ASSERT_EQ(0, r.status) << r.err;
    }
    // Training wrote its reports there: a refused merge must add nothing.
    fs::remove_all(dir + "/out");
    fs::create_directory(dir + "/out");
    const ModelBundle bundle = loadModelBundle(dir + "/m.bundle");
    const OpenedPartial genuine(dir + "/p2", bundle);
    ASSERT_FALSE(genuine.groups.empty());
    const OpenedPartial::Group& first = genuine.groups.front();
    ASSERT_EQ(2u, first.record.index);
    ASSERT_EQ(25000u, first.record.length);
    ASSERT_GE(first.hits.size(), 2u);
    const MotifRecord& motif = bundle.records[first.motif];
    const std::string width = std::to_string(motif.model.motifLen);
    const std::size_t k = static_cast<std::size_t>(motif.scanOrder);

    using Change = std::function<void(OpenedPartial&)>;
    auto firstHit = [](OpenedPartial& p) -> cisMotif& { return p.groups.front().hits.front(); };
    auto setScores = [](cisMotif& hit, std::vector<double> scores) { hit.scores.assign(scores.data(), scores.size()); };
    const std::string corrupt = "Error: the partial result file f2 is corrupt (";
    struct Forgery {
        const char* what;
        Change change;
        std::string err;
    };
    const std::vector<Forgery> forgeries = {
        {"direction 7", [&](OpenedPartial& p) { firstHit(p).direction = 7; },
         corrupt + "a hit in direction 7, which a scan of 2 readings does not give)\n"},
        {"direction of a four-way scan", [&](OpenedPartial& p) { firstHit(p).direction = -1; },
         corrupt + "a hit in direction -1, which a scan of 2 readings does not give)\n"},
        {"a start past the record's end", [&](OpenedPartial& p) { p.groups.front().hits.back().pos = 25000; },
         corrupt + "a hit at position 25000, whose window of " + width +
             " letters does not lie within its record of 25000)\n"},
        {"a window running past the record's end",
         [&](OpenedPartial& p) { p.groups.front().hits.back().pos = 25001 - motif.model.motifLen; },
         corrupt + "a hit at position " + std::to_string(25001 - motif.model.motifLen) + ", whose window of " + width +
             " letters does not lie within its record of 25000)\n"},
        {"a negative start", [&](OpenedPartial& p) { firstHit(p).pos = -1; },
         corrupt + "a hit at position -1, whose window of " + width +
             " letters does not lie within its record of 25000)\n"},
        {"a record length of 2^63", [&](OpenedPartial& p) { p.groups.front().record.length = std::uint64_t{1} << 63; },
         corrupt + "a record of 9223372036854775808 letters, longer than the whole sequence file of 28906)\n"},
        {"a record past the last", [&](OpenedPartial& p) { p.groups.back().record.index = 4; },
         corrupt + "a hit group of a record or motif that does not exist)\n"},
        {"a motif past the last", [&](OpenedPartial& p) { p.groups.back().motif = 2; },
         corrupt + "a hit group of a record or motif that does not exist)\n"},
        {"a score of an order above the motif's",
         [&](OpenedPartial& p) {
             std::vector<double> scores(firstHit(p).scores.begin(), firstHit(p).scores.end());
             scores.push_back(1.0);
             setScores(firstHit(p), scores);
         },
         corrupt + "a hit with a wrong number of scores)\n"},
        {"a deciding score below the cutoff",
         [&](OpenedPartial& p) { firstHit(p).scores.data()[k] = motif.cutoff - 0.5; },
         corrupt + "a hit whose score does not reach the cutoff)\n"},
        {"a deciding score that is no number", [&](OpenedPartial& p) { firstHit(p).scores.data()[k] = std::nan(""); },
         corrupt + "a hit whose score does not reach the cutoff)\n"},
        {"one window twice",
         [&](OpenedPartial& p) {
             std::vector<cisMotif>& hits = p.groups.front().hits;
             hits.insert(hits.begin(), hits.front());
         },
         corrupt + "hits out of window order)\n"},
        {"a group twice", [&](OpenedPartial& p) { p.groups.insert(p.groups.begin(), p.groups.front()); },
         corrupt + "hit groups out of record and motif order)\n"},
        {"a header of two lines", [&](OpenedPartial& p) { p.groups.front().record.header += "\n>r5"; },
         corrupt + "a record header of more than one line)\n"},
        {"a shard count past the most", [&](OpenedPartial& p) { p.header.shardCount = 2000000; },
         corrupt + "an impossible shard number)\n"},
        {"a total length of 2^63", [&](OpenedPartial& p) { p.header.totalLength = std::uint64_t{1} << 63; },
         corrupt + "an impossible length of the sequence file)\n"},
        {"an index no shard names", [&](OpenedPartial& p) { p.header.indexIdentity = "genome.fa.fai"; },
         corrupt + "an index identity no shard writes)\n"},
        // Against the other files.
        {"another header of a record shard 1 holds",
         [&](OpenedPartial& p) {
             for (OpenedPartial::Group& g : p.groups) g.record.header = "r3 chrZ 7";
         },
         "Error: the partial result file f2 and the partial result file p1 differ on record 3 of the sequence file "
         "(its header or length)\n"},
        {"a hit before the shard's part", [&](OpenedPartial& p) { firstHit(p).pos = 0; },
         "Error: the partial result file f2 holds hits of record 3 outside the part of shard 2 of 3\n"},
        {"a record too long for the file with the others",
         [&](OpenedPartial& p) {
             OpenedPartial::Group g = p.groups.front();
             g.record = PartialRecord{1, "r2 chrB", 28000};
             p.groups.insert(p.groups.begin(), g);
         },
         "Error: the partial result file f2 names records longer together than the 28906 letters of the sequence "
         "file\n"},
    };
    for (const Forgery& forgery : forgeries) {
        SCOPED_TRACE(forgery.what);
        OpenedPartial forged = genuine;
        forgery.change(forged);
        forged.write(dir + "/f2");
        const RunResult r = runTivra(dir, {"merge", "--models", "m.bundle", "t.conf", "p1", "f2", "p3"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(forgery.err, r.err);
        EXPECT_FALSE(fs::exists(dir + "/hits.txt"));
        EXPECT_TRUE(fs::is_empty(dir + "/out"));
    }
    // Where the parts of two shards meet by letters of records without hits (record 2, 6 letters,
    // shorter than both motifs), positions alone leave some room: position 6630 of record 3 lies
    // in shard 2's part (3006 + 6630 >= 9635), and would lie in shard 1's if record 2 were two
    // letters shorter. A window both claim is refused all the same.
    {
        cisMotif claimed = first.hits.front();
        ASSERT_GT(claimed.pos, 6630);
        claimed.pos = 6630;
        OpenedPartial two = genuine;
        two.groups.front().hits.insert(two.groups.front().hits.begin(), claimed);
        two.write(dir + "/f2");
        OpenedPartial one(dir + "/p1", bundle);
        auto at = std::find_if(one.groups.begin(), one.groups.end(), [&](const OpenedPartial::Group& g) {
            return g.record.index > 2 || (g.record.index == 2 && g.motif >= first.motif);
        });
        if (at == one.groups.end() || at->record.index != 2 || at->motif != first.motif)
            at = one.groups.insert(at, OpenedPartial::Group{first.record, first.motif, {}});
        at->hits.push_back(claimed);
        one.write(dir + "/f1");
        const RunResult r = runTivra(dir, {"merge", "--models", "m.bundle", "t.conf", "f1", "f2", "p3"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Error: the partial result file f2 and the partial result file f1 hold hits of the same windows\n",
                  r.err);
        EXPECT_FALSE(fs::exists(dir + "/hits.txt"));
        EXPECT_TRUE(fs::is_empty(dir + "/out"));
    }
    // Written again unchanged, the file merges.
    genuine.write(dir + "/f2");
    const RunResult r = runTivra(dir, {"merge", "--models", "m.bundle", "t.conf", "p1", "f2", "p3"});
    EXPECT_EQ(0, r.status) << r.err;
}

// The bundle is refused when damaged or not one, and when the settings disagree with what its
// motifs were trained with.
TEST(RunSteps, ScanRefusesABundleItCannotTrust) {
    TrainedRun run(2, 0, 1);
    const TempDir& root = run.root;
    const std::string &settings = run.settings, &dir = run.dir, &seq = run.seq;
    const std::string bytes = readFile(dir + "/m.bundle");
    root.write("run/cut.bundle", bytes.substr(0, bytes.size() - 1));
    std::string flipped = bytes;
    flipped[100] ^= 0x01;
    root.write("run/flipped.bundle", flipped);
    root.write("run/text.bundle", "motif models\n");
    root.write("run/order.conf", settings + "MaxMcOrder 1\n");
    root.write("run/cutoff.conf", settings + "alpha 3\n");
    root.write("run/prior.conf", settings + "mcPrior 0.1\n");
    root.write("run/close.conf", settings + "mcPrior 0.0500000001\n");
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
                     "cutoff alpha is \"3\" in the settings file, not set in the bundle\n"},
        // Values as the program prints numbers; with the digits that tell them apart where six
        // significant digits do not.
        {"m.bundle", "prior.conf",
         disagrees + "prior.conf disagrees with the model bundle m.bundle on what its motifs were trained with: "
                     "mcPrior is \"0.1\" in the settings file, \"0.05\" in the bundle\n"},
        {"m.bundle", "close.conf",
         disagrees + "close.conf disagrees with the model bundle m.bundle on what its motifs were trained with: "
                     "mcPrior is \"0.0500000001\" in the settings file, \"0.05\" in the bundle\n"},
    };
    for (const Refusal& refusal : refusals) {
        const RunResult r = runTivra(dir, {"scan", "--models", refusal.bundle, seq, refusal.conf});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(refusal.err, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_FALSE(fs::exists(dir + "/hits.txt"));
    }
}

// A motif name is judged when a bundle is saved and when one is loaded, as when a motif file
// is read: a bundle forged with a name no run could train is refused by the scan that loads it
// (nothing written), and a record of such a name is never saved.
TEST(RunSteps, BundlesRefuseMotifNamesThatCannotNameFiles) {
    TrainedRun run(2, 0, 1);
    const std::string &dir = run.dir, &seq = run.seq;
    const std::string payload = readContainer(dir + "/m.bundle", ContainerKind::ModelBundle);
    // A string of the payload: its length (u64, little-endian), then its bytes.
    auto encoded = [](const std::string& text) {
        std::string bytes;
        const auto length = static_cast<std::uint64_t>(text.size());
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>((length >> (8 * i)) & 0xff);
        return bytes + text;
    };
    const std::string alpha = encoded("alpha");
    const std::size_t at = payload.find(alpha);
    ASSERT_NE(std::string::npos, at);
    ASSERT_EQ(std::string::npos, payload.find(alpha, at + 1));
    for (const motif_name_cases::NameCase& c : motif_name_cases::nameCases()) {
        SCOPED_TRACE(c.what);
        std::string forged = payload;
        forged.replace(at, alpha.size(), encoded(c.name));
        writeContainer(dir + "/forged.bundle", ContainerKind::ModelBundle, forged);
        fs::remove(dir + "/hits.txt");
        const RunResult r = runTivra(dir, {"scan", "--models", "forged.bundle", seq, "t.conf"});
        if (c.problem.empty()) {
            expectClean(r, "scan");
            EXPECT_NE(std::string::npos, readFile(dir + "/hits.txt").find("\t" + c.name + "\t"));
        } else {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(motif_name_cases::refusal(c, "in the model bundle forged.bundle"), r.err);
            EXPECT_EQ("", r.out);
            EXPECT_FALSE(fs::exists(dir + "/hits.txt"));
        }

        ModelBundle bundle = loadModelBundle(dir + "/m.bundle");
        bundle.records[0].name = c.name;
        const std::string saved = dir + "/saved.bundle";
        fs::remove(saved);
        if (c.problem.empty()) {
            writeModelBundle(saved, bundle.fingerprint, bundle.records);
            EXPECT_EQ(c.name, loadModelBundle(saved).records[0].name);
        } else {
            expectRunError([&] { writeModelBundle(saved, bundle.fingerprint, bundle.records); },
                           motif_name_cases::refusal(c, "for the model bundle " + saved));
            EXPECT_FALSE(fs::exists(saved));
        }
    }
}

// The choices that shape the results (hit labels, BED file, position files) are merge's: with the
// same choices, shards and merge give the one-process run's files and warnings.
TEST(RunSteps, MergeTakesTheResultChoicesOfTheOneProcessRun) {
    const Inputs in;
    std::mt19937 rng(7);
    // An offset of -2000 gives the first hits of n1 a negative start: they have no BED line.
    in.dir.write("neg.fa", genome(rng, {{"n1 chrN -2000", 5000}, {"n2 chrM 3", 4000}, {"n3", 300}},
                                  {"GACGTTCA", "CCATGGAATC"}));
    const std::vector<std::vector<std::string>> choices = {
        {"--label", "first"},
        {"--positions", "none", "--bed", "hits.bed"},
        {"--positions", "sparse", "--label", "first", "--bed", "hits.bed"},
        {"--report", "rep"},
    };
    for (const std::vector<std::string>& options : choices) {
        std::string shown;
        for (const std::string& o : options) shown += o + " ";
        SCOPED_TRACE(shown);
        TempDir root;
        const std::string settings = settingsText(in, 4, 1, 1);
        runDir(root, "one", settings);
        runDir(root, "sharded", settings);
        const std::string one = root / "one", sharded = root / "sharded", seq = in.dir / "neg.fa";

        std::vector<std::string> args = options;
        args.insert(args.end(), {seq, "t.conf"});
        const RunResult whole = runTivra(one, args);
        ASSERT_EQ(0, whole.status) << whole.err;

        const RunResult trained = runTivra(sharded, {"train", "--models", "m.bundle", "t.conf"});
        ASSERT_EQ(0, trained.status) << trained.err;
        for (const char* which : {"1/3", "2/3", "3/3"})
            expectClean(runTivra(sharded, {"scan", "--models", "m.bundle", "--shard", which, "--partial",
                                           std::string("p") + which[0], seq, "t.conf"}),
                        which);
        args = {"merge", "--models", "m.bundle"};
        args.insert(args.end(), options.begin(), options.end());
        // Merge is told the sequence file the report names, which it does not read.
        if (options.front() == "--report") args.insert(args.end(), {"--sequence-name", seq});
        args.insert(args.end(), {"t.conf", "p3", "p1", "p2"});
        const RunResult merged = runTivra(sharded, args);
        EXPECT_EQ(0, merged.status) << merged.err;
        EXPECT_EQ(whole.out, trained.out + merged.out);
        EXPECT_EQ(whole.err, trained.err + merged.err);
        EXPECT_EQ(resultFiles(one), resultFiles(sharded));
        const bool bed = std::find(options.begin(), options.end(), "--bed") != options.end();
        const bool firstWord = std::find(options.begin(), options.end(), "first") != options.end();
        if (bed) {
            EXPECT_EQ(readFile(one + "/hits.bed"), readFile(sharded + "/hits.bed"));
        }
        if (options.front() == "--report") {
            std::vector<std::string> pages;
            for (const auto& e : fs::directory_iterator(one + "/rep")) pages.push_back(e.path().filename().string());
            EXPECT_EQ(3u, pages.size());  // the index and a page per motif
            for (const std::string& page : pages)
                EXPECT_TRUE(readFile(one + "/rep/" + page) == readFile(sharded + "/rep/" + page)) << page;
        }
        // Only the header's offset makes starts negative.
        EXPECT_EQ(bed && !firstWord, merged.err.find("left out of the BED file hits.bed") != std::string::npos);
    }
}

// The steps check where their results go before any work, as the one-process run does.
TEST(RunSteps, StepsRefuseToOverwriteTheirInputs) {
    TrainedRun run(2, 0, 1);
    const Inputs& in = run.in;
    const TempDir& root = run.root;
    const std::string &settings = run.settings, &dir = run.dir, &seq = run.seq;
    ASSERT_EQ(0, runTivra(dir, {"scan", "--models", "m.bundle", "--shard", "1/1", "--partial", "p1", seq, "t.conf"})
                     .status);
    root.write("run/bundle-out.conf", settings + "outFile m.bundle\n");
    root.write("run/partial-out.conf", settings + "outFile p1\n");
    root.write("run/gone-out.conf", settings + "outDir gone\n");
    const std::string bundleBefore = readFile(dir + "/m.bundle"), partialBefore = readFile(dir + "/p1");

    struct Refusal {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Refusal> refusals = {
        {{"train", "--models", "t.conf", "t.conf"},
         "Error: the model bundle t.conf is the same file as the settings file t.conf: the run would overwrite its "
         "input\n"},
        {{"train", "--models", in.dir / "motifs/alpha.mf", "t.conf"},
         "Error: the model bundle " + in.dir / "motifs/alpha.mf" + " is the same file as the motif file " +
             in.dir / "motifs/alpha.mf" + ": the run would overwrite its input\n"},
        {{"train", "--models", "m.bundle", "gone-out.conf"},
         "Error: the output directory (outDir) gone does not exist\n"},
        {{"train", "--models", "nowhere/m.bundle", "t.conf"},
         "Error: the directory of the model bundle nowhere does not exist\n"},
        {{"scan", "--models", "m.bundle", "--shard", "1/2", "--partial", seq, seq, "t.conf"},
         "Error: the partial result file " + seq + " is the same file as the sequence file " + seq +
             ": the run would overwrite its input\n"},
        {{"scan", "--models", "m.bundle", "--shard", "1/2", "--partial", seq + ".fai", seq, "t.conf"},
         "Error: the partial result file " + seq + ".fai is the same file as the index of the sequence file " + seq +
             ".fai: the run would overwrite its input\n"},
        {{"scan", "--models", "m.bundle", "--shard", "1/2", "--partial", seq + ".gzi", seq, "t.conf"},
         "Error: the partial result file " + seq + ".gzi is the same file as the block index of the sequence file " +
             seq + ".gzi: the run would overwrite its input\n"},
        {{"scan", "--models", "m.bundle", "--shard", "1/2", "--partial", "m.bundle", seq, "t.conf"},
         "Error: the partial result file m.bundle is the same file as the model bundle m.bundle: the run would "
         "overwrite its input\n"},
        {{"scan", "--models", "m.bundle", seq, "bundle-out.conf"},
         "Error: the hit file (outFile) m.bundle is the same file as the model bundle m.bundle: the run would "
         "overwrite its input\n"},
        // The motif files are the training's inputs, not the scan's, and are kept all the same.
        {{"scan", "--models", "m.bundle", "--shard", "1/2", "--partial", in.dir / "motifs/alpha.mf", seq, "t.conf"},
         "Error: the partial result file " + in.dir / "motifs/alpha.mf" + " is the same file as the motif file " +
             in.dir / "motifs/alpha.mf" + ": the run would overwrite its input\n"},
        {{"merge", "--models", "m.bundle", "--bed", in.dir / "motifs/alpha.mf", "t.conf", "p1"},
         "Error: the BED file " + in.dir / "motifs/alpha.mf" + " is the same file as the motif file " +
             in.dir / "motifs/alpha.mf" + ": the run would overwrite its input\n"},
        {{"merge", "--models", "m.bundle", "--bed", "p1", "t.conf", "p1"},
         "Error: the BED file p1 is the same file as the partial result file p1: the run would overwrite its "
         "input\n"},
        {{"merge", "--models", "m.bundle", "partial-out.conf", "p1"},
         "Error: the hit file (outFile) p1 is the same file as the partial result file p1: the run would overwrite "
         "its input\n"},
    };
    for (const Refusal& refusal : refusals) {
        const RunResult r = runTivra(dir, refusal.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(refusal.err, r.err);
    }
    EXPECT_EQ(bundleBefore, readFile(dir + "/m.bundle"));
    EXPECT_EQ(partialBefore, readFile(dir + "/p1"));
    EXPECT_FALSE(fs::exists(dir + "/hits.txt"));

    // A run holding outDir keeps train, the whole-file scan and merge out; shard scans, which do
    // not write there, go on.
    const int fd = ::open((dir + "/out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(0, ::flock(fd, LOCK_EX));
    const std::string inUse = "Error: the output directory (outDir) out is in use by another run\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"train", "--models", "n.bundle", "t.conf"},
             {"scan", "--models", "m.bundle", seq, "t.conf"},
             {"merge", "--models", "m.bundle", "t.conf", "p1"}}) {
        const RunResult r = runTivra(dir, args);
        EXPECT_EQ(1, r.status) << args[0];
        EXPECT_EQ(inUse, r.err) << args[0];
    }
    expectClean(runTivra(dir, {"scan", "--models", "m.bundle", "--shard", "1/1", "--partial", "p2", seq, "t.conf"}),
                "shard");
    ::close(fd);
    EXPECT_FALSE(fs::exists(dir + "/n.bundle"));
    EXPECT_FALSE(fs::exists(dir + "/hits.txt"));
}

// A .fai index beside the file, as samtools faidx writes it, lets a shard seek to its part, with
// the results of shards that read the file from its start. Lines out of place in a shard's part
// end that shard with an error, and shards read in different ways are not merged; an index that
// does not describe the file is named and left aside.
TEST(RunSteps, ShardsSeekThroughAFastaIndex) {
    TIVRA_NEEDS_TOOL("samtools");
    TrainedRun run(2, 1, 1);
    const TempDir& root = run.root;
    const std::string& dir = run.dir;
    const std::string one = root / "one";
    runDir(root, "one", run.settings);
    fs::copy_file(run.seq, dir + "/genome.fa");
    ASSERT_EQ(0, runTivra(one, {dir + "/genome.fa", "t.conf"}).status);
    auto shard = [&](const std::string& which, const std::string& partial) {
        return runTivra(dir, {"scan", "--models", "m.bundle", "--shard", which, "--partial", partial, "genome.fa",
                              "t.conf"});
    };
    auto merge = [&](const std::vector<std::string>& partials) {
        std::vector<std::string> args = {"merge", "--models", "m.bundle", "t.conf"};
        args.insert(args.end(), partials.begin(), partials.end());
        return runTivra(dir, args);
    };
    expectClean(shard("1/4", "plain1"), "shard 1 without an index");
    ASSERT_EQ(0, std::system(("cd " + dir + " && samtools faidx genome.fa").c_str()));
    for (const char* which : {"1/4", "2/4", "3/4", "4/4"})
        expectClean(shard(which, std::string("indexed") + which[0]), which);
    expectClean(merge({"indexed3", "indexed1", "indexed4", "indexed2"}), "merge");
    EXPECT_EQ(resultFiles(one), resultFiles(dir));
    const RunResult mixed = merge({"indexed2", "plain1", "indexed3", "indexed4"});
    EXPECT_EQ(1, mixed.status);
    EXPECT_EQ("Error: the partial result file plain1 read the sequence file from its start, the partial result file "
              "indexed2 through an index (.fai): scan every shard the same way\n",
              mixed.err);

    // A blank in place of a letter in the third shard's part (r3's letter 15000, at the start of
    // its 251st line): the byte count stays, so only the shard that reads the line can tell.
    std::string text = readFile(dir + "/genome.fa");
    const std::size_t r3Letters = text.find('\n', text.find(">r3")) + 1;
    text[r3Letters + 250 * 61] = ' ';
    root.write("run/genome.fa", text);
    // Written before the index, as far as the times tell: only the bytes show the change.
    fs::last_write_time(dir + "/genome.fa", fs::last_write_time(dir + "/genome.fa.fai") - std::chrono::seconds(60));
    for (const char* which : {"1/4", "2/4", "4/4"}) expectClean(shard(which, std::string("edited") + which[0]), which);
    const RunResult faulty = shard("3/4", "edited3");
    EXPECT_EQ(1, faulty.status);
    EXPECT_EQ("Error: the sequence file genome.fa does not match its index genome.fa.fai: the letters of r3 are not "
              "laid out as the index says; rebuild the index (samtools faidx) or remove it, and scan every shard "
              "again\n",
              faulty.err);
    EXPECT_FALSE(fs::exists(dir + "/edited3"));
    // Scanned again without the index, that shard does not join the others.
    fs::rename(dir + "/genome.fa.fai", dir + "/kept.fai");
    expectClean(shard("3/4", "edited3"), "shard 3 without the index");
    const RunResult joined = merge({"edited1", "edited2", "edited3", "edited4"});
    EXPECT_EQ(1, joined.status);
    // Read from its start, the blank is no letter: the file is one letter shorter that way.
    EXPECT_EQ("Error: the partial result file edited3 covers another sequence file than the partial result file "
              "edited1\n",
              joined.err);

    // An index that does not describe the file (one letter more in r3's first line) is left
    // aside with a warning: the shard reads the file from its start, as without an index.
    text.insert(r3Letters, "A");
    root.write("run/genome.fa", text);
    fs::rename(dir + "/kept.fai", dir + "/genome.fa.fai");
    fs::last_write_time(dir + "/genome.fa", fs::last_write_time(dir + "/genome.fa.fai") - std::chrono::seconds(60));
    const RunResult aside = shard("2/4", "aside2");
    EXPECT_EQ(0, aside.status);
    EXPECT_EQ("Warning: the index genome.fa.fai is not used (the header line of r4 is not where the index puts it); "
              "the shard read the sequence file from its start\n",
              aside.err);
    fs::remove(dir + "/genome.fa.fai");
    expectClean(shard("2/4", "fromStart2"), "shard 2 without the index");
    EXPECT_TRUE(readFile(dir + "/aside2") == readFile(dir + "/fromStart2"));
}

// The same shards on the file compressed by bgzip, with the .fai and .gzi samtools faidx writes:
// each reads its part through the indexes, and as the .fai is the uncompressed file's, its
// partial file is the one read through that file's index, so merge gives the one-process run. A
// plain gzip file and a block index that does not describe the file are named and left aside.
TEST(RunSteps, ShardsSeekThroughTheIndexesOfABgzfFile) {
    TIVRA_NEEDS_TOOL("samtools");
    TIVRA_NEEDS_TOOL("bgzip");
    TrainedRun run(2, 1, 1);
    const TempDir& root = run.root;
    const std::string& dir = run.dir;
    const std::string one = root / "one";
    runDir(root, "one", run.settings);
    ASSERT_EQ(0, runTivra(one, {run.seq, "t.conf"}).status);
    fs::copy_file(run.seq, dir + "/genome.fa");
    fs::copy_file(run.seq, dir + "/packed.fa");
    ASSERT_EQ(0, std::system(("cd " + dir + " && samtools faidx genome.fa && bgzip packed.fa && samtools faidx "
                              "packed.fa.gz && gzip -c genome.fa > gz.fa.gz && cp genome.fa.fai gz.fa.gz.fai")
                                 .c_str()));
    auto shard = [&](const std::string& which, const std::string& partial, const std::string& seq) {
        return runTivra(dir, {"scan", "--models", "m.bundle", "--shard", which, "--partial", partial, seq, "t.conf"});
    };
    for (const std::string which : {"1/4", "2/4", "3/4", "4/4"}) {
        expectClean(shard(which, "plain" + which.substr(0, 1), "genome.fa"), which);
        expectClean(shard(which, "packed" + which.substr(0, 1), "packed.fa.gz"), which);
        EXPECT_TRUE(readFile(dir + "/plain" + which.substr(0, 1)) == readFile(dir + "/packed" + which.substr(0, 1)))
            << which;
    }
    expectClean(runTivra(dir, {"merge", "--models", "m.bundle", "t.conf", "packed2", "packed4", "packed1", "packed3"}),
                "merge");
    EXPECT_EQ(resultFiles(one), resultFiles(dir));

    // Left aside, each index gives the partial file of a shard that read the file from its start.
    const std::string aside = "; the shard read the sequence file from its start\n";
    const RunResult gzip = shard("2/4", "gzip2", "gz.fa.gz");
    EXPECT_EQ(0, gzip.status);
    EXPECT_EQ("Warning: the index gz.fa.gz.fai is not used (the sequence file is compressed with gzip, not bgzip, "
              "so it can only be read from its start)" + aside,
              gzip.err);
    std::string gzi = readFile(dir + "/packed.fa.gz.gzi");
    ASSERT_GE(gzi.size(), 8u);
    gzi[0] = static_cast<char>(gzi[0] + 1);
    root.write("run/packed.fa.gz.gzi", gzi);
    const RunResult damaged = shard("2/4", "damaged2", "packed.fa.gz");
    EXPECT_EQ(0, damaged.status);
    EXPECT_EQ("Warning: the index packed.fa.gz.fai is not used (the block index packed.fa.gz.gzi is not a BGZF block "
              "index)" + aside,
              damaged.err);
    fs::remove(dir + "/packed.fa.gz.gzi");
    const RunResult missing = shard("2/4", "missing2", "packed.fa.gz");
    EXPECT_EQ(0, missing.status);
    EXPECT_EQ("Warning: the index packed.fa.gz.fai is not used (the sequence file has no block index "
              "packed.fa.gz.gzi (samtools faidx writes one))" + aside,
              missing.err);
    fs::remove(dir + "/genome.fa.fai");
    expectClean(shard("2/4", "fromStart2", "genome.fa"), "shard 2 without the index");
    for (const char* partial : {"gzip2", "damaged2", "missing2"})
        EXPECT_TRUE(readFile(dir + "/" + partial) == readFile(dir + "/fromStart2")) << partial;
}

// Whatever stands where an index belongs but cannot be one (a directory, a FIFO, a device, a file
// larger than any index of the file) is left aside unread with the usual warning, for the .fai
// of an uncompressed and of a BGZF file and for the .gzi: the shard reads the file from its start,
// as without an index. The runs are bounded, so that a shard that waits on the FIFO for a writer
// or reads /dev/zero fails the test.
TEST(RunSteps, ShardLeavesAsideAnIndexThatIsNoRegularFileOfItsSize) {
    TIVRA_NEEDS_TOOL("samtools");
    TIVRA_NEEDS_TOOL("bgzip");
    TrainedRun run(2, 1, 1);
    const std::string& dir = run.dir;
    fs::copy_file(run.seq, dir + "/genome.fa");
    fs::copy_file(run.seq, dir + "/packed.fa");
    ASSERT_EQ(0, std::system(("cd " + dir + " && bgzip packed.fa && samtools faidx packed.fa.gz").c_str()));
    auto shard = [&](const std::string& partial, const std::string& seq) {
        return runTivra(dir, {"scan", "--models", "m.bundle", "--shard", "2/4", "--partial", partial, seq, "t.conf"},
                        std::nullopt, RunBounds{30, std::uint64_t(2) << 30});
    };
    expectClean(shard("fromStart", "genome.fa"), "the shard without an index");
    // The sequence files older than /dev/zero, so that a link to it is not left aside for its age.
    for (const char* seq : {"/genome.fa", "/packed.fa.gz"})
        fs::last_write_time(dir + seq, fs::last_write_time("/dev/zero") - std::chrono::hours(1));

    const std::string notRegular = "it is not a regular file";
    const std::string gziNotRegular = "the block index packed.fa.gz.gzi is not a regular file";
    struct Case {
        const char* index;
        const char* seq;
        StandIn kind;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"genome.fa.fai", "genome.fa", StandIn::directory, notRegular},
        {"genome.fa.fai", "genome.fa", StandIn::fifo, notRegular},
        {"genome.fa.fai", "genome.fa", StandIn::endlessDevice, notRegular},
        {"genome.fa.fai", "genome.fa", StandIn::huge, "it is larger than an index of the sequence file can be"},
        {"packed.fa.gz.fai", "packed.fa.gz", StandIn::directory, notRegular},
        {"packed.fa.gz.fai", "packed.fa.gz", StandIn::fifo, notRegular},
        {"packed.fa.gz.fai", "packed.fa.gz", StandIn::endlessDevice, notRegular},
        {"packed.fa.gz.fai", "packed.fa.gz", StandIn::huge, "it is larger than an index of the sequence file can be"},
        {"packed.fa.gz.gzi", "packed.fa.gz", StandIn::directory, gziNotRegular},
        {"packed.fa.gz.gzi", "packed.fa.gz", StandIn::fifo, gziNotRegular},
        {"packed.fa.gz.gzi", "packed.fa.gz", StandIn::endlessDevice, gziNotRegular},
        {"packed.fa.gz.gzi", "packed.fa.gz", StandIn::huge,
         "the block index packed.fa.gz.gzi is larger than a block index of the sequence file can be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " is " + standInName(c.kind));
        const std::string index = dir + "/" + c.index;
        if (fs::exists(index)) fs::rename(index, index + ".kept");
        // A terabyte, sparse: beyond what an index of the compressed file could hold, too.
        putStandIn(index, c.kind, std::uint64_t(1) << 40);
        const RunResult r = shard("aside", c.seq);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("Warning: the index " + std::string(c.seq) + ".fai is not used (" + c.reason +
                      "); the shard read the sequence file from its start\n",
                  r.err);
        EXPECT_TRUE(readFile(dir + "/aside") == readFile(dir + "/fromStart"));
        fs::remove_all(index);
        fs::remove(dir + "/aside");
        if (fs::exists(index + ".kept")) fs::rename(index + ".kept", index);
    }
}

// A BGZF file cut short ends the one-process run and every step with the read error of a cut
// gzip file, whether it ends inside a block or between two (without BGZF's end-of-file block,
// which gzip -t does not miss), read from its start or through indexes made for the cut file;
// the results of an earlier scan stay as they were, and no partial file is written.
TEST(RunSteps, ACutBgzfFileIsAReadErrorOfEveryRun) {
    TIVRA_NEEDS_TOOL("samtools");
    TIVRA_NEEDS_TOOL("bgzip");
    TrainedRun run(2, 1, 1);
    const std::string& dir = run.dir;
    fs::copy_file(run.seq, dir + "/packed.fa");
    ASSERT_EQ(0, std::system(("cd " + dir + " && bgzip packed.fa").c_str()));
    expectClean(runTivra(dir, {"scan", "--models", "m.bundle", run.seq, "t.conf"}), "the whole scan");
    const std::string results = resultFiles(dir);
    const std::string packed = readFile(dir + "/packed.fa.gz");
    // The genome fits in one block of data; the end-of-file block is BGZF's last 28 bytes.
    ASSERT_GT(packed.size(), 200u);
    struct Case {
        const char* what;
        std::string bytes;
        bool indexed;
    };
    const std::vector<Case> cases = {
        {"cut between its blocks", packed.substr(0, packed.size() - 28), false},
        {"cut between its blocks, indexed", packed.substr(0, packed.size() - 28), true},
        {"cut inside its block", packed.substr(0, packed.size() / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run.root.write("run/cut.fa.gz", c.bytes);
        fs::remove(dir + "/cut.fa.gz.fai");
        fs::remove(dir + "/cut.fa.gz.gzi");
        if (c.indexed) {
            ASSERT_EQ(0, std::system(("cd " + dir + " && samtools faidx cut.fa.gz 2>/dev/null").c_str()));
        }
        const RunResult oneProcess = runTivra(dir, {"cut.fa.gz", "t.conf"});
        EXPECT_EQ(1, oneProcess.status);
        EXPECT_EQ("can't read file:cut.fa.gz\n", oneProcess.err);
        EXPECT_EQ(results, resultFiles(dir));
        const RunResult whole = runTivra(dir, {"scan", "--models", "m.bundle", "cut.fa.gz", "t.conf"});
        EXPECT_EQ(1, whole.status);
        EXPECT_EQ("can't read file:cut.fa.gz\n", whole.err);
        EXPECT_EQ(results, resultFiles(dir));
        const RunResult part =
            runTivra(dir, {"scan", "--models", "m.bundle", "--shard", "1/2", "--partial", "p", "cut.fa.gz", "t.conf"});
        EXPECT_EQ(1, part.status);
        EXPECT_EQ("can't read file:cut.fa.gz\n", part.err);
        EXPECT_FALSE(fs::exists(dir + "/p"));
    }
}

// A shard refuses a file that is no FASTA at all, as the one-process run does, instead of
// passing it on as a file without hits, and a pipe, which it could not read twice.
TEST(RunSteps, ShardRefusesAFileThatIsNoFasta) {
    TrainedRun run(2, 0, 1);
    const TempDir& root = run.root;
    const std::string& dir = run.dir;
    root.write("run/notes.txt", "GACGTTCA sites, see the paper\n");
    root.write("run/nul.fa", std::string(">r1\nGACG\0TTCA\n", 14));
    // A pipe gives its bytes once; a shard reads the file twice.
    ASSERT_EQ(0, ::mkfifo((dir + "/pipe.fa").c_str(), 0600));
    const RunResult piped =
        runTivra(dir, {"scan", "--models", "m.bundle", "--shard", "1/1", "--partial", "p", "pipe.fa", "t.conf"});
    EXPECT_EQ(1, piped.status);
    EXPECT_EQ("Error: a shard reads the sequence file twice, so pipe.fa must be a regular file, not a pipe or a device\n",
              piped.err);
    for (const std::string name : {"notes.txt", "nul.fa"}) {
        const RunResult r = runTivra(dir, {"scan", "--models", "m.bundle", "--shard", "1/1", "--partial", "p", name,
                                           "t.conf"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Error: the sequence file " + name + " is not a FASTA file: " +
                      (name == "nul.fa" ? "it holds a NUL byte" : "it holds no '>' header line") + "\n",
                  r.err);
        EXPECT_FALSE(fs::exists(dir + "/p"));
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
        {{"train", "--models", "m.bundle", "--label", "first", "t.conf"},
         "Tivra train: --positions, --label and --bed belong to a scan of the whole file and to merge\n"},
        {{"scan", "--models", "m.bundle", "--bed", "b.bed", "--shard", "1/2", "--partial", "p", "./train"},
         "Tivra scan: --positions, --label and --bed belong to a scan of the whole file and to merge\n"},
        {{"scan", "--models", "m.bundle", "--shard", "3/2", "--partial", "p", "./train"},
         "invalid shard: '3/2' (expected I/N, whole numbers with 1 <= I <= N <= 1000000)\n"},
        {{"--models", "m.bundle", "./train"}, "--models, --shard and --partial belong to the steps train, scan and merge\n"},
        {{"--sequence-name", "g.fa", "./train"}, "--sequence-name belongs to the step merge\n"},
        {{"scan", "--models", "m.bundle", "--sequence-name", "g.fa", "./train"},
         "Tivra scan: --sequence-name belongs to merge\n"},
        {{"train", "--models", "m.bundle", "--sequence-name", "g.fa"}, "Tivra train: --sequence-name belongs to merge\n"},
    };
    for (const Misuse& m : misuses) {
        const RunResult r = runTivra(dir, m.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(m.firstLine, r.err.substr(0, r.err.find('\n') + 1));
    }
}

// The workflow: train, four shard jobs and the merge under Snakemake give the one-process files,
// with the result options passed on to merge; what changes the models or removes the results
// makes it run again.
TEST(RunSteps, SnakemakeWorkflowGivesTheOneProcessRun) {
    TIVRA_NEEDS_TOOL("snakemake");
    const Inputs in;
    TempDir root;
    const std::string settings = settingsText(in, 2, 0, 1);
    runDir(root, "one", settings);
    runDir(root, "flow", settings);
    ASSERT_EQ(0, runTivra(root / "one", {"--label", "first", "--bed", "hits.bed", in.dir / "genome.fa", "t.conf"})
                     .status);
    const std::string call = "cd " + root / "flow" + " && snakemake -s " + TIVRA_SOURCE_DIR +
                             "/workflow/Snakefile --cores 2 --quiet --config genome=" + in.dir / "genome.fa" +
                             " settings=t.conf shards=4 tivra=" + TIVRA_BINARY +
                             " 'merge_options=--label first --bed hits.bed' >snakemake.log 2>&1";
    ASSERT_EQ(0, std::system(call.c_str())) << readFile(root / "flow/snakemake.log");
    EXPECT_EQ(resultFiles(root / "one"), resultFiles(root / "flow"));
    EXPECT_EQ(readFile(root / "one/hits.bed"), readFile(root / "flow/hits.bed"));
    EXPECT_TRUE(fs::exists(root / "flow/tivra-work/shard_4_of_4.partial"));

    // A motif file changed, and the hit file deleted: the workflow trains, scans and merges
    // again, to the one-process run on the new motif.
    in.dir.write("motifs/alpha.mf", readFile(in.dir / "motifs/alpha.mf") + "GACGTTCA\nGACGTTCA\n");
    fs::last_write_time(root / "flow/tivra-work/models.bundle",
                        fs::last_write_time(in.dir / "motifs/alpha.mf") - std::chrono::seconds(60));
    fs::remove(root / "flow/hits.txt");
    runDir(root, "again", settings);
    ASSERT_EQ(0, runTivra(root / "again", {"--label", "first", "--bed", "hits.bed", in.dir / "genome.fa", "t.conf"})
                     .status);
    ASSERT_EQ(0, std::system(call.c_str())) << readFile(root / "flow/snakemake.log");
    EXPECT_EQ(resultFiles(root / "again"), resultFiles(root / "flow"));
    EXPECT_NE(resultFiles(root / "one"), resultFiles(root / "again"));
}

// The BED file and the report that merge_options asks for are outputs of the merge: deleted,
// they are made again (no "Nothing to be done").
TEST(RunSteps, SnakemakeWorkflowRemakesTheBedFileAndTheReport) {
    TIVRA_NEEDS_TOOL("snakemake");
    const Inputs in;
    TempDir root;
    runDir(root, "flow", settingsText(in, 2, 0, 1));
    const std::string flow = root / "flow";
    const std::string call = "cd " + flow + " && snakemake -s " + TIVRA_SOURCE_DIR +
                             "/workflow/Snakefile --cores 2 --quiet --config genome=" + in.dir / "genome.fa" +
                             " settings=t.conf shards=2 tivra=" + TIVRA_BINARY +
                             " 'merge_options=--bed hits.bed --report=rep' >snakemake.log 2>&1";
    ASSERT_EQ(0, std::system(call.c_str())) << readFile(flow + "/snakemake.log");
    const std::string bed = readFile(flow + "/hits.bed"), index = readFile(flow + "/rep/index.html");
    ASSERT_FALSE(bed.empty());
    ASSERT_NE(std::string::npos, index.find("<html"));
    // The workflow tells merge the genome the report names, as the one-process run names it.
    EXPECT_NE(std::string::npos, index.find(">" + in.dir / "genome.fa" + "<span")) << index;
    for (const char* result : {"hits.bed", "rep/index.html"}) {
        SCOPED_TRACE(result);
        fs::remove(flow + "/" + result);
        ASSERT_EQ(0, std::system(call.c_str())) << readFile(flow + "/snakemake.log");
        EXPECT_EQ(bed, readFile(flow + "/hits.bed"));
        EXPECT_EQ(index, readFile(flow + "/rep/index.html"));
    }
}

}  // namespace
