// Warnings where a run succeeds but its results would mislead: motif files that are not read,
// records whose hits cannot be told apart, a sequence file that is mostly not DNA, a maxPvalue no
// window reaches; and results that would replace one another or an input once the motifs are
// known.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

const char* const kConf = "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\n";

void setUp(const TempDir& dir, const std::string& conf = "", const std::string& sequences = ">s\ngACATg\n") {
    dir.write("Tivra.conf", kConf + conf);
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", sequences);
    dir.mkdir("out");
}

TEST(Warnings, FilesThatLookLikeMotifFilesAreNamed) {
    TempDir dir;
    setUp(dir);
    // Named in byte order: upper case first. Folders get no word, links are followed, and files
    // whose name ends in a motif file's ending (m.mf, read) or holds none get none either.
    for (const char* name : {"x.pfm.gz", "c.mf.txt", "JUNDCOPY.MF", "readme.txt", "m.mf~", "notes.MEMEx"})
        dir.write(std::string("motifs/") + name, "not read\n");
    dir.mkdir("motifs/old.mf.d");
    fs::create_symlink("m.mf", dir / "motifs/link.Sites");
    fs::create_symlink("gone", dir / "motifs/dangling.mf.bak");
    auto warnings = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names)
            text += "Warning: motifs/" + name +
                    " is not read: a motif file's name ends in .mf, .sites, .jaspar, .pfm or .meme\n";
        return text;
    };
    const std::string named =
        warnings({"JUNDCOPY.MF", "c.mf.txt", "link.Sites", "m.mf~", "notes.MEMEx", "x.pfm.gz"});
    const RunResult run = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(named, run.err);
    const RunResult train = runTivra(dir.path(), {"train", "--models", "m.bundle"});
    EXPECT_EQ(0, train.status);
    EXPECT_EQ(named, train.err);

    // They come before the warnings of the settings and the message of a run without motifs;
    // the link now leads nowhere and is no regular file.
    fs::remove(dir / "motifs/m.mf");
    dir.write("Tivra.conf", std::string(kConf) + "Z 3\n");
    const RunResult none = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(1, none.status);
    EXPECT_EQ(warnings({"JUNDCOPY.MF", "c.mf.txt", "m.mf~", "notes.MEMEx", "x.pfm.gz"}) +
                  "Warning: the settings line for Z names no motif and is ignored\n"
                         "No training motif file found!\n",
              none.err);
}

TEST(Warnings, RecordsWhoseHitsCannotBeToldApart) {
    struct Case {
        const char* what;
        std::string sequences;
        std::vector<std::string> options;
        std::string err;
    };
    // Label and offset by the header rule: the second word and the third.
    const std::string fourRecords = ">a x 10\nACAT\n>b x 10\nACAT\n>c y 10\nACAT\n>d x 10\nACAT\n";
    const std::vector<Case> cases = {
        {"two repeat the first", fourRecords, {},
         "Warning: 2 records of seq.fa have the label and offset of an earlier record (the first: x); their hits "
         "cannot be told apart\n"},
        {"the first words tell them apart", fourRecords, {"--label", "first"}, ""},
        {"another offset tells them apart", ">a x 10\nACAT\n>b x 11\nACAT\n", {}, ""},
        {"the first word, offset 0", ">chr1\nACAT\n>chr2\nACAT\n>chr1 \nACAT\n", {"--label", "first"},
         "Warning: 1 records of seq.fa have the label and offset of an earlier record (the first: chr1); their hits "
         "cannot be told apart\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        setUp(dir, "", c.sequences);
        std::vector<std::string> args = c.options;
        args.push_back("seq.fa");
        const RunResult run = runTivra(dir.path(), args);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(c.err, run.err);
        // The whole-file scan of a bundle says the same; a shard, which sees a part, does not.
        ASSERT_EQ(0, runTivra(dir.path(), {"train", "--models", "m.bundle"}).status);
        std::vector<std::string> scan = {"scan", "--models", "m.bundle"};
        scan.insert(scan.end(), args.begin(), args.end());
        fs::remove(dir / "hits.txt");
        const RunResult scanned = runTivra(dir.path(), scan);
        EXPECT_EQ(0, scanned.status);
        EXPECT_EQ(c.err, scanned.err);
        const RunResult shard =
            runTivra(dir.path(), {"scan", "--models", "m.bundle", "--shard", "1/1", "--partial", "p1", "seq.fa"});
        EXPECT_EQ(0, shard.status);
        EXPECT_EQ("", shard.err);
    }
}

TEST(Warnings, SequenceFileMostlyNotDna) {
    struct Case {
        std::string sequences;
        std::string err;
    };
    const std::string mostly = "Warning: seq.fa is mostly not DNA: ";
    const std::string tail = "% of its letters are not a, c, g, t or n\n";
    const std::vector<Case> cases = {
        // Half is not more than half.
        {">p\nACGTNMKVLE\n", ""},
        // 6 of 10.
        {">p\nacgtMKVLEF\n", mostly + "60.0" + tail},
        // Over the whole file: 2 of 3 letters (66.67%), the second record's N and n counting as DNA.
        {">p\nEFI\n>q\nLPQ\n>r\nNna\n", mostly + "66.7" + tail},
        // IUPAC ambiguity letters other than n are no a, c, g, t or n either.
        {">p\nRYSWKMBDHV\n", mostly + "100.0" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequences);
        TempDir dir;
        setUp(dir, "", c.sequences);
        const RunResult run = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(c.err, run.err);
    }
}

TEST(Warnings, StandardOutputThatCannotBeWritten) {
    TempDir dir;
    setUp(dir);
    const std::string command = "cd '" + dir.path() + "' && '" + TIVRA_BINARY + "' seq.fa >/dev/full 2>err.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(1, WEXITSTATUS(raw));
    EXPECT_EQ("Error: standard output cannot be written\n", readFile(dir / "err.txt"));
}

TEST(Warnings, AMaxPvalueNoWindowReaches) {
    // The 4-wide motif M has 256 windows over a, c, g and t, none of them nearly as rare as 1e-9
    // under the background: no window reaches that p-value.
    TempDir dir;
    setUp(dir, "maxPvalue 1e-9\n", ">s\ngACATgTCCGacat\n");
    const RunResult run = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(0, run.status);
    const std::string start = "Warning: no window can reach the maxPvalue 1e-09 of motif M (motifs/m.mf): the best "
                              "window's p-value is ";
    EXPECT_EQ(0u, run.err.find(start)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(", so the motif will have no hits\n")) << run.err;
    EXPECT_EQ("", readFile(dir / "hits.txt"));

    // Within reach: no word.
    setUp(dir, "maxPvalue 0.5\n", ">s\ngACATgTCCGacat\n");
    const RunResult reached = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(0, reached.status);
    EXPECT_EQ("", reached.err);
}

TEST(Warnings, ResultsOfTheMotifsReplaceNoOtherFile) {
    struct Case {
        const char* what;
        std::string conf;
        std::vector<std::string> args;
        std::string err;
    };
    const std::string same = " is the same file as the ";
    const std::string replace = ": one result of the run would replace the other\n";
    const std::vector<Case> cases = {
        {"hit file is a histogram file", "outFile out/M_mc0.txt\n", {"seq.fa"},
         "Error: the hit file (outFile) out/M_mc0.txt" + same + "histogram file out/M_mc0.txt" + replace},
        {"BED file is a position histogram file", "", {"--bed", "out/M_mc0.loc", "seq.fa"},
         "Error: the BED file out/M_mc0.loc" + same + "position histogram file out/M_mc0.loc" + replace},
        {"hit file is the cutoff report", "printModel 1\noutFile out/M.cutoff\n", {"seq.fa"},
         "Error: the hit file (outFile) out/M.cutoff" + same + "cutoff report out/M.cutoff" + replace},
        {"hit file is the model report by a link", "printModel 1\noutFile report-link\n", {"seq.fa"},
         "Error: the hit file (outFile) report-link" + same + "model report out/M.model" + replace},
        {"a histogram file is the sequence file", "", {"out/M_mc0.txt"},
         "Error: the histogram file out/M_mc0.txt" + same +
             "sequence file out/M_mc0.txt: the run would overwrite its input\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        setUp(dir, c.conf);
        dir.write("out/M_mc0.txt", ">s\ngACATg\n");
        fs::create_symlink("out/M.model", dir / "report-link");
        const RunResult r = runTivra(dir.path(), c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(c.err, r.err);
        // Nothing was scanned, so nothing was replaced.
        EXPECT_EQ(">s\ngACATg\n", readFile(dir / "out/M_mc0.txt"));
        EXPECT_FALSE(fs::exists(dir / "hits.txt"));
    }

    // A bundle that train would save over a report it has just written.
    {
        TempDir dir;
        setUp(dir, "printModel 1\n");
        const RunResult r = runTivra(dir.path(), {"train", "--models", "out/M.model"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Error: the model bundle out/M.model" + same + "model report out/M.model" + replace, r.err);
    }

    // Without position files a .loc name is free; the null device takes any number of results.
    TempDir dir;
    setUp(dir, "outFile out/M_mc0.loc\n");
    EXPECT_EQ(0, runTivra(dir.path(), {"--positions", "none", "seq.fa"}).status);
    setUp(dir, "outFile /dev/null\n");
    const RunResult devNull = runTivra(dir.path(), {"--bed", "/dev/null", "seq.fa"});
    EXPECT_EQ(0, devNull.status);
    EXPECT_EQ("", devNull.err);
}

}  // namespace
