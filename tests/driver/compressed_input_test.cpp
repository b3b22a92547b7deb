// Whole runs on compressed input: a gzip or BGZF sequence or background file, the sequence file
// as "-" on standard input and a compressed background through a pipe give exactly the run on
// the plain files; a cut compressed file (a BGZF file cut between two blocks included) ends the
// run with the usual read-error message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver_test_util.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

const std::string kExample = std::string(TIVRA_SOURCE_DIR) + "/example";

struct Outcome {
    int status = -1;
    std::string out, err;
    std::map<std::string, std::string> files;  // every result file, by name
};

// Sets up a run of the example's wide16 motif over the example sequences with the given
// sequence and background files (names in the run directory), runs it and collects everything.
class CompressedRun {
public:
    CompressedRun() {
        dir_.write("motifs/wide16.mf", readFile(kExample + "/motifs/wide16.mf"));
        dir_.write("seq.fa", readFile(kExample + "/sequences.fa"));
        dir_.write("bg.fa", readFile(kExample + "/background.fa"));
        dir_.mkdir("out");
    }
    // Writes the compressed copy `to` of the run file `from` with a shell command.
    std::string compress(const std::string& command, const std::string& from, const std::string& to) {
        const std::string call = "cd '" + dir_.path() + "' && " + command + " " + from + " > " + to;
        EXPECT_EQ(std::system(call.c_str()), 0) << call << " (scripts/install-test-deps.sh installs it)";
        return to;
    }
    std::string bytes(const std::string& name) const { return readFile(dir_ / name); }
    void write(const std::string& name, const std::string& content) { dir_.write(name, content); }

    Outcome run(const std::string& seqArg, const std::string& bgFile,
                const std::optional<std::string>& input = std::nullopt) {
        dir_.write("Tivra.conf", "motifDir motifs\nbgseqFile " + bgFile +
                                     "\noutDir out\noutFile hits.txt\nMaxMcOrder 3\nLogRatio 1\n"
                                     "WAY 2\nprintModel 1\nhisInterval 0.1\n");
        RunResult r = runTivra(dir_.path(), {seqArg}, input);
        Outcome o{r.status, r.out, r.err, {}};
        o.files["hits.txt"] = readFile(dir_ / "hits.txt");
        for (const auto& entry : fs::directory_iterator(dir_ / "out"))
            o.files[entry.path().filename().string()] = readFile(entry.path().string());
        fs::remove_all(dir_ / "out");
        fs::remove(dir_ / "hits.txt");
        dir_.mkdir("out");
        return o;
    }

private:
    TempDir dir_;
};

void expectSameRun(const Outcome& got, const Outcome& expected, const std::string& what) {
    EXPECT_EQ(got.status, expected.status) << what;
    EXPECT_EQ(got.out, expected.out) << what;
    EXPECT_EQ(got.err, expected.err) << what;
    EXPECT_TRUE(got.files == expected.files) << what << ": result files differ";
}

TEST(CompressedInput, RunsOnCompressedFilesAndStandardInputMatchThePlainRun) {
    CompressedRun run;
    const std::string seqGz = run.compress("gzip -n -c", "seq.fa", "seq.fa.gz");
    const std::string seqBgzf = run.compress("bgzip -c", "seq.fa", "seq.fa.bgz");
    const std::string bgGz = run.compress("gzip -n -c", "bg.fa", "bg.fa.gz");
    const std::string bgBgzf = run.compress("bgzip -c", "bg.fa", "bg.fa.bgz");

    const Outcome plain = run.run("seq.fa", "bg.fa");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_GT(plain.files.at("hits.txt").size(), 0u);
    ASSERT_GT(plain.files.size(), 4u);

    expectSameRun(run.run(seqGz, bgGz), plain, "gzip sequence and background files");
    expectSameRun(run.run(seqBgzf, bgBgzf), plain, "BGZF sequence and background files");
    expectSameRun(run.run("-", "bg.fa", run.bytes("seq.fa")), plain, "plain sequence on standard input");
    expectSameRun(run.run("-", bgGz, run.bytes(seqBgzf)), plain, "BGZF sequence on standard input");
    // A background that can be read only once is kept in memory for its second pass.
    expectSameRun(run.run("seq.fa", "/dev/stdin", run.bytes(bgGz)), plain, "gzip background through a pipe");
}

TEST(CompressedInput, CutCompressedFilesEndTheRunWithAReadError) {
    CompressedRun run;
    const std::string seqGz = run.bytes(run.compress("gzip -n -c", "seq.fa", "seq.fa.gz"));
    const std::string bgGz = run.bytes(run.compress("gzip -n -c", "bg.fa", "bg.fa.gz"));
    run.write("cut-seq.fa.gz", seqGz.substr(0, seqGz.size() - 20));
    run.write("cut-bg.fa.gz", bgGz.substr(0, bgGz.size() / 2));

    // The sequence file is read after training, whose messages come first as in every run.
    const Outcome plain = run.run("seq.fa", "bg.fa");
    ASSERT_EQ(plain.status, 0);
    Outcome o = run.run("cut-seq.fa.gz", "bg.fa");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, plain.out);
    EXPECT_EQ(o.err, plain.err + "can't read file:cut-seq.fa.gz\n");

    o = run.run("-", "bg.fa", seqGz.substr(0, seqGz.size() / 2));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, plain.err + "can't read file:-\n");

    o = run.run("seq.fa", "cut-bg.fa.gz");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: reading the background file cut-bg.fa.gz failed!\n");
    EXPECT_EQ(o.out, "Total number of motif files:\t1\n");
}

// A BGZF file cut between two blocks is sound gzip to its last byte (gzip -t passes it): only the
// missing end-of-file block, BGZF's last 28 bytes, tells. It ends the run as a cut gzip file does,
// from a file or from standard input, and so does a BGZF file cut inside a block.
TEST(CompressedInput, CutBgzfFilesEndTheRunAsCutGzipFilesDo) {
    CompressedRun run;
    const std::string seq = run.bytes(run.compress("bgzip -c", "seq.fa", "seq.fa.bgz"));
    const std::string bg = run.bytes(run.compress("bgzip -c", "bg.fa", "bg.fa.bgz"));
    // The first block's size, from its header's BSIZE field; the sequences take two blocks.
    const std::size_t firstBlock =
        static_cast<unsigned char>(seq[16]) + 256 * static_cast<std::size_t>(static_cast<unsigned char>(seq[17])) + 1;
    ASSERT_LT(firstBlock + 28, seq.size());
    run.write("no-eof-seq.fa.gz", seq.substr(0, seq.size() - 28));
    run.write("one-block-seq.fa.gz", seq.substr(0, firstBlock));
    run.write("mid-block-seq.fa.gz", seq.substr(0, firstBlock + 100));
    run.write("no-eof-bg.fa.gz", bg.substr(0, bg.size() - 28));

    const Outcome plain = run.run("seq.fa", "bg.fa");
    ASSERT_EQ(plain.status, 0);
    struct Case {
        std::string seqArg, bgFile;
        std::optional<std::string> input;
        std::string out, err;
    };
    const std::string readingBgFailed = "Error: reading the background file no-eof-bg.fa.gz failed!\n";
    const std::vector<Case> cases = {
        {"no-eof-seq.fa.gz", "bg.fa", std::nullopt, plain.out, plain.err + "can't read file:no-eof-seq.fa.gz\n"},
        {"one-block-seq.fa.gz", "bg.fa", std::nullopt, plain.out, plain.err + "can't read file:one-block-seq.fa.gz\n"},
        {"mid-block-seq.fa.gz", "bg.fa", std::nullopt, plain.out, plain.err + "can't read file:mid-block-seq.fa.gz\n"},
        {"-", "bg.fa", seq.substr(0, seq.size() - 28), plain.out, plain.err + "can't read file:-\n"},
        {"seq.fa", "no-eof-bg.fa.gz", std::nullopt, "Total number of motif files:\t1\n", readingBgFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seqArg + " with " + c.bgFile);
        const Outcome o = run.run(c.seqArg, c.bgFile, c.input);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

}  // namespace
