// Scanning with several threads: the --threads option and runs whose records are cut into
// blocks and parts, which must give the very files a single thread gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

const char* const kUsage = "Usage: Tivra seqFile [para_Conf_File]\n\nTivra version 1.1\n";
const char* const kBlockVariable = "TIVRA_SCAN_BLOCK_WINDOWS";

// Runs the program with the block size set (0: the built-in size).
RunResult runWithBlock(const std::string& dir, const std::vector<std::string>& args, unsigned block) {
    if (block == 0) {
        unsetenv(kBlockVariable);
    } else {
        setenv(kBlockVariable, std::to_string(block).c_str(), 1);
    }
    RunResult r = runTivra(dir, args);
    unsetenv(kBlockVariable);
    return r;
}

// Every result file of a run, by path relative to the run directory, and the run's streams.
std::string snapshot(const TempDir& dir, const RunResult& r) {
    std::string s = "status " + std::to_string(r.status) + "\nstdout\n" + r.out + "stderr\n" + r.err;
    s += "hits.txt\n" + readFile(dir / "hits.txt");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) s += n + "\n" + readFile(dir / ("out/" + n));
    return s;
}

TEST(ThreadsOption, BadCountsAreRefused) {
    const std::string countError = "' (expected a whole number from 1 to 1024)\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--threads"}, std::string("--threads needs a number of threads\n") + kUsage},
        {{"--threads", "0"}, "invalid number of threads: '0" + countError},
        {{"--threads", "-2", "seq.fa"}, "invalid number of threads: '-2" + countError},
        {{"--threads", "+2", "seq.fa"}, "invalid number of threads: '+2" + countError},
        {{"--threads", "two", "seq.fa"}, "invalid number of threads: 'two" + countError},
        {{"--threads", "2x", "seq.fa"}, "invalid number of threads: '2x" + countError},
        {{"--threads", "", "seq.fa"}, "invalid number of threads: '" + countError},
        {{"--threads", "1025", "seq.fa"}, "invalid number of threads: '1025" + countError},
        {{"--threads", "99999999999999999999999", "seq.fa"},
         "invalid number of threads: '99999999999999999999999" + countError},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "missing");
        RunResult r = runTivra(dir.path(), c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

// The option is taken off before the arguments are counted; anywhere else it is an argument.
TEST(ThreadsOption, ArgumentCountRulesApplyToTheRest) {
    TempDir dir;
    RunResult r = runTivra(dir.path(), {"--threads", "2"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kUsage, r.out);
    EXPECT_EQ("", r.err);

    r = runTivra(dir.path(), {"--threads", "1024", "seq.fa", "a.conf", "extra"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kUsage, r.err);

    r = runTivra(dir.path(), {"--threads", "3", "seq.fa", "a.conf"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Can't open parameter settings file: a.conf\n", r.err);

    r = runTivra(dir.path(), {"seq.fa", "--threads", "2"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kUsage, r.err);
}

const char* const kBaseConf = "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nMaxMcOrder 2\n";

void setUp(const TempDir& dir, const std::string& conf, const std::string& sequences) {
    dir.write("Tivra.conf", kBaseConf + conf);
    dir.write("motifs/m.mf", kMotifM);
    dir.write("motifs/d.mf", kMotifD);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", sequences);
    dir.mkdir("out");
}

// The motif names in training order, as the motif lines of a run's standard output give them
// (after the motif count, warnings left out).
std::vector<std::string> trainingOrder(const std::string& out) {
    std::vector<std::string> order;
    for (std::size_t at = out.find('\n') + 1; at < out.size(); at = out.find('\n', at) + 1)
        if (out.compare(at, 8, "Warning:") != 0) order.push_back(out.substr(at, out.find('\t', at) - at));
    return order;
}

// Mixed-case records of many lengths (none, shorter than both motifs, one block, many blocks
// with a short last one) from a fixed generator, with planted sites of both motifs. The last
// record starts at coordinate 300000, so that the position histograms are long enough to be
// printed in pieces on several threads.
std::string mixedRecords() {
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    const char letters[] = "acgtACGTn";
    std::string fa;
    int id = 0;
    for (int len : {0, 2, 5, 9, 60, 333, 1000}) {
        const int offset = len == 1000 ? 300000 : 100 * id;
        fa += ">r" + std::to_string(id) + " chr" + std::to_string(id) + " " + std::to_string(offset) + "\n";
        ++id;
        std::string seq;
        while (static_cast<int>(seq.size()) < len) {
            const unsigned x = next();
            if (x % 11 == 0) seq += "ACAT";
            else if (x % 13 == 0) seq += "gtt";
            else seq += letters[x % 9];
        }
        seq.resize(len);
        for (size_t at = 0; at < seq.size(); at += 50) fa += seq.substr(at, 50) + "\n";
    }
    return fa;
}

// Blocks of 7 windows: every record longer than that is cut into blocks, each split among the
// threads. Every thread count, and the built-in block size, must give the same files.
TEST(ThreadedScanning, SameResultsForEveryThreadCountAndBlockSize) {
    const std::string sequences = mixedRecords();
    for (const char* way : {"1", "2", "4"}) {
        for (const char* score : {"0", "1"}) {
            for (const char* model : {"0", "1", "2"}) {
                const std::string conf = std::string("WAY ") + way + "\nLogRatio " + score + "\nmodel " + model + "\n";
                SCOPED_TRACE(conf);
                TempDir base;
                setUp(base, conf, sequences);
                const RunResult one = runWithBlock(base.path(), {"seq.fa"}, 0);
                ASSERT_EQ(0, one.status) << one.err;
                const std::string expected = snapshot(base, one);
                // Not a vacuous comparison: the records hold many hits.
                EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 100);
                for (unsigned threads : {1u, 2u, 3u}) {
                    SCOPED_TRACE(threads);
                    TempDir dir;
                    setUp(dir, conf, sequences);
                    const RunResult r =
                        runWithBlock(dir.path(), {"--threads", std::to_string(threads), "seq.fa"}, 7);
                    const std::string got = snapshot(dir, r);
                    // Megabytes of text: show where the two part, not a diff of the whole.
                    const auto at = std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
                    EXPECT_TRUE(expected == got)
                        << "sizes " << expected.size() << " and " << got.size() << ", first difference after: "
                        << std::string(expected.begin() + std::max<std::ptrdiff_t>(0, at.first - expected.begin() - 80),
                                       at.first);
                }
            }
        }
    }
}

// Many motifs scan each record together, block by block, yet their hit lines come out as from
// one motif at a time: per record, the first motif's hits, then the second's, each in window
// order. The expected file is put together from runs of each motif alone. Blocks of 7 and 50
// windows hold fewer hits than the motifs find in a record, so the shared pass also ends early
// and leaves the rest of the record to each motif in turn.
TEST(ThreadedScanning, ManyMotifsWriteTheirHitsMotifByMotif) {
    const std::string sequences = mixedRecords();
    const std::string conf = "WAY 2\nLogRatio 0\nmodel 1\nMaxMcOrder 1\n";
    // Copies of the two fixture motifs under other names, most with a fixed cutoff of their own.
    std::vector<std::pair<std::string, std::string>> motifs;  // file name, contents
    std::string cutoffs;
    const char* const levels[] = {"", "-3.5", "-4", "-5", "-6", "-8"};
    for (int k = 0; k < 12; ++k) {
        const std::string name = (k % 2 ? "D" : "M") + std::to_string(k);
        const std::string body = std::string(k % 2 ? kMotifD : kMotifM);
        motifs.push_back({"motifs/" + name + ".mf", ">" + name + body.substr(body.find('\n'))});
        if (*levels[k % 6]) cutoffs += name + " " + levels[k % 6] + "\n";
    }
    auto prepare = [&](const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& which) {
        dir.write("Tivra.conf", kBaseConf + conf + cutoffs);
        for (const auto& [file, text] : which) dir.write(file, text);
        dir.write("bg.fa", kBackground);
        dir.write("seq.fa", sequences);
        dir.mkdir("out");
    };
    // Each motif alone: its hit lines by label (the records' labels are all different) and its
    // histogram files.
    std::map<std::string, std::map<std::string, std::string>> alone;  // motif -> label -> lines
    std::map<std::string, std::string> histograms;                    // file name -> contents
    for (const auto& m : motifs) {
        TempDir dir;
        prepare(dir, {m});
        const RunResult r = runTivra(dir.path(), {"seq.fa"});
        ASSERT_EQ(0, r.status) << r.err;
        const std::string name = m.second.substr(1, m.second.find('\n') - 1);
        const std::string hits = readFile(dir / "hits.txt");
        for (std::size_t at = 0; at < hits.size();) {
            const std::size_t end = hits.find('\n', at) + 1;
            alone[name][hits.substr(at, hits.find('\t', at) - at)] += hits.substr(at, end - at);
            at = end;
        }
        for (const auto& e : fs::directory_iterator(dir / "out"))
            if (e.path().filename() != "summary.txt") histograms[e.path().filename().string()] = readFile(e.path().string());
    }
    // Training order is directory order: the order of the motif lines on standard output.
    TempDir base;
    prepare(base, motifs);
    const RunResult together = runTivra(base.path(), {"seq.fa"});
    ASSERT_EQ(0, together.status) << together.err;
    const std::vector<std::string> order = trainingOrder(together.out);
    ASSERT_EQ(motifs.size(), order.size());
    std::string expected;
    for (int record = 0; record < 7; ++record)
        for (const std::string& name : order) expected += alone[name]["chr" + std::to_string(record)];
    EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 1000);
    EXPECT_EQ(expected, readFile(base / "hits.txt"));

    for (unsigned block : {7u, 50u, 0u})
        for (unsigned threads : {1u, 2u, 3u}) {
            SCOPED_TRACE("block " + std::to_string(block) + ", threads " + std::to_string(threads));
            TempDir dir;
            prepare(dir, motifs);
            const RunResult r = runWithBlock(dir.path(), {"--threads", std::to_string(threads), "seq.fa"}, block);
            ASSERT_EQ(0, r.status) << r.err;
            EXPECT_EQ(together.out, r.out);
            EXPECT_TRUE(expected == readFile(dir / "hits.txt"));
            for (const auto& [file, text] : histograms) EXPECT_EQ(text, readFile(dir / ("out/" + file))) << file;
        }
}

// Every window a hit of three motifs: the held lines of the later motifs in a record are many
// enough to be formatted on the other threads, and come out as one thread writes them, with
// their BED lines, p-values and histograms, before the lines of the records after. A hit
// without a histogram bin in both later motifs names the first of them on any thread count.
TEST(ThreadedScanning, LaterMotifsLinesWrittenOnOtherThreadsInTheirTurn) {
    uint32_t state = 99;
    std::string fa;
    for (int record = 0; record < 3; ++record) {
        fa += ">r" + std::to_string(record) + " chr" + std::to_string(record) + "\n";
        for (int line = 0; line < 400; ++line) {
            for (int k = 0; k < 60; ++k) {
                state = state * 1103515245u + 12345u;
                fa += "acgtACGT"[(state >> 16) % 8];
            }
            fa += '\n';
        }
        // A record shorter than every motif between two with held lines.
        if (record == 0) fa += ">short\nac\n";
    }
    const std::string body = std::string(kMotifM).substr(std::string(kMotifM).find('\n'));
    auto prepare = [&](const TempDir& dir, const std::string& conf) {
        setUp(dir, conf, fa);
        dir.write("motifs/n.mf", ">N" + body);
    };
    // Training order is directory order, as standard output tells: the first motif has no
    // hit in the failing case, so that both failures are among the held hits.
    std::vector<std::string> order;
    {
        TempDir dir;
        prepare(dir, "WAY 2\n");
        const RunResult r = runTivra(dir.path(), {"seq.fa"});
        ASSERT_EQ(0, r.status) << r.err;
        order = trainingOrder(r.out);
        ASSERT_EQ(3u, order.size());
    }
    struct Case {
        const char* what;
        std::string conf;
        int status;
    };
    const std::vector<Case> cases = {
        {"every window a hit", "WAY 2\nLogRatio 0\nM -1000\nD -1000\nN -1000\n", 0},
        // Held lines alone, written to a full device: on every thread count the failure of the
        // first write, whichever thread meets it.
        {"hit file full",
         "WAY 2\nLogRatio 0\noutFile /dev/full\n" + order[0] + " 1000\n" + order[1] + " -1000\n" + order[2] +
             " -1000\n",
         1},
        {"no bin for the later motifs",
         "WAY 2\nLogRatio 0\nhisInterval 1e-12\n" + order[0] + " 1000\n" + order[1] + " -1000\n" + order[2] +
             " -1000\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        for (unsigned threads : {1u, 2u, 3u}) {
            SCOPED_TRACE(threads);
            TempDir dir;
            prepare(dir, c.conf);
            const RunResult r = runTivra(dir.path(), {"--threads", std::to_string(threads), "--pvalues", "--bed",
                                                      "out/h.bed", "--positions", "sparse", "seq.fa"});
            ASSERT_EQ(c.status, r.status) << r.err;
            const std::string got = snapshot(dir, r);
            if (threads == 1) {
                expected = got;
                if (std::string(c.what) == "hit file full") {
                    const std::string failure = "\ncan't write file:/dev/full\n";  // after the training's warnings
                    ASSERT_GE(r.err.size(), failure.size());
                    EXPECT_EQ(failure, r.err.substr(r.err.size() - failure.size()));
                } else if (c.status == 0) {
                    // Nearly every one of the 24,000 windows of each record a hit of each motif.
                    const std::string hits = readFile(dir / "hits.txt");
                    EXPECT_GT(std::count(hits.begin(), hits.end(), '\n'), 3 * 3 * 20000);
                } else {
                    const std::string named = " of motif " + order[1] + " has no histogram bin";
                    EXPECT_NE(std::string::npos, r.err.find(named)) << r.err;
                }
                continue;
            }
            EXPECT_EQ(expected.size(), got.size());
            EXPECT_TRUE(expected == got);
        }
    }
}

// gACATg forty times: window 1 + 6m is acat for m = 0 .. 39 and no other window matches
// [at]c[ac][tg] (see the fixture), so forward scanning finds exactly those 40 hits, in order,
// across blocks of 7 windows split into 3 parts.
TEST(ThreadedScanning, HitsStayInWindowOrderAcrossBlocks) {
    std::string seq;
    for (int m = 0; m < 40; ++m) seq += "gACATg";
    TempDir dir;
    dir.write("Tivra.conf", "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\nWAY 1\n");
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", ">id s 10\n" + seq + "\n");
    dir.mkdir("out");
    const RunResult r = runWithBlock(dir.path(), {"--threads", "3", "seq.fa"}, 7);
    ASSERT_EQ(0, r.status) << r.err;
    std::string expected;
    for (int m = 0; m < 40; ++m) expected += "s\t240\tM\t1\t" + std::to_string(10 + 1 + 6 * m) + "\t" + fmt(motifScore("acat")) + "\n";
    EXPECT_EQ(expected, readFile(dir / "hits.txt"));
}

// Records of megabases, so that with more than one thread the next record is read into the
// front of the buffer while the current one is scanned, and the buffer grows twice (past its
// first megabyte, then while a record longer than every earlier one waits): every record
// arrives whole, and a file cut short ends the run at the same hit as with one thread.
TEST(ThreadedScanning, ReadingAheadGivesTheSameResults) {
    uint32_t state = 777;
    const char letters[] = "acgtACGTn";
    std::string fa;
    int id = 0;
    for (std::size_t len : {1300000, 200000, 2200000, 2100000}) {
        fa += ">r" + std::to_string(id) + " chr" + std::to_string(id) + "\n";
        ++id;
        std::string seq;
        while (seq.size() < len) {
            state = state * 1103515245u + 12345u;
            const unsigned x = (state >> 16) & 0x7fff;
            seq += x % 97 == 0 ? std::string("gACATg") : std::string(1, letters[x % 9]);
        }
        seq.resize(len);
        for (size_t at = 0; at < seq.size(); at += 60) fa += seq.substr(at, 60) + "\n";
    }
    TempDir gz;
    const std::string plainPath = gz.write("seq.fa", fa);
    ASSERT_EQ(0, std::system(("gzip -n -c " + plainPath + " > " + plainPath + ".gz").c_str()));
    const std::string packed = readFile(plainPath + ".gz");

    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut gzip file" : "plain file");
        std::string expected;
        for (unsigned threads : {1u, 2u}) {
            TempDir dir;
            setUp(dir, "WAY 2\nLogRatio 0\n", cut ? "" : fa);
            if (cut) dir.write("seq.fa", packed.substr(0, packed.size() * 3 / 4));
            const RunResult r = runWithBlock(dir.path(), {"--threads", std::to_string(threads), "seq.fa"}, 100000);
            ASSERT_EQ(cut ? 1 : 0, r.status) << r.err;
            const std::string got = snapshot(dir, r);
            if (threads == 1) {
                expected = got;
                // Hits of every record; after a read error none, not even of the records before
                // the cut, replaces a result.
                EXPECT_EQ(cut, std::string::npos == got.find(cut ? "chr1\t200000\t" : "chr3\t2100000\t"));
                continue;
            }
            EXPECT_EQ(expected.size(), got.size());
            EXPECT_TRUE(expected == got);
        }
    }
}

// With several threads the reading of the sequence file starts while the motifs are trained;
// what goes wrong with the file, or with the training, must still show where and as it does with
// one thread: the same streams, status and files.
TEST(ThreadedScanning, EarlyReadingKeepsEveryFailureInItsPlace) {
    struct Case {
        const char* what;
        std::string seqName;  // as given on the command line
        std::function<void(const TempDir&)> change;
    };
    const std::vector<Case> cases = {
        {"a missing sequence file", "absent.fa", [](const TempDir&) {}},
        {"a directory", "seqdir", [](const TempDir& dir) { dir.mkdir("seqdir"); }},
        {"no FASTA", "seq.fa", [](const TempDir& dir) { dir.write("seq.fa", "gACATg, one site\n"); }},
        {"a motif file that cannot be trained", "seq.fa",
         [](const TempDir& dir) { dir.write("motifs/bad.mf", ">bad\nACAT\nAC\n"); }},
        {"a sequence file read fine", "seq.fa", [](const TempDir&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        for (unsigned threads : {1u, 2u}) {
            TempDir dir;
            setUp(dir, "WAY 2\n", ">s1 chrA 5\ngACATgACATg\n>s2\nacatGG\n");
            c.change(dir);
            const RunResult r = runTivra(dir.path(), {"--threads", std::to_string(threads), c.seqName});
            const std::string got = snapshot(dir, r);
            if (threads == 1) expected = got;
            else EXPECT_EQ(expected, got);
        }
    }
}

// A label longer than the output buffer is written around it, whole.
TEST(ThreadedScanning, LabelLongerThanTheOutputBuffer) {
    const std::string label(1500000, 'x');
    TempDir dir;
    dir.write("Tivra.conf", "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\nWAY 1\n");
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", ">id " + label + "\ngACATgACAT\n");
    dir.mkdir("out");
    const RunResult r = runTivra(dir.path(), {"--threads", "2", "seq.fa"});
    ASSERT_EQ(0, r.status) << r.err;
    const std::string score = fmt(motifScore("acat"));
    EXPECT_EQ(label + "\t10\tM\t1\t1\t" + score + "\n" + label + "\t10\tM\t1\t6\t" + score + "\n",
              readFile(dir / "hits.txt"));
}

}  // namespace
