// A sequence file without any record (empty, or white space only) is named on standard error
// after training and the unmatched-line warnings; the results stay empty and the status 0.
#include <gtest/gtest.h>

#include <string>

#include "driver_test_util.h"
#include "pipeline_fixture.h"

namespace {

using namespace driver_test;

TEST(EmptySequenceFile, IsNamedAfterTrainingInEveryScan) {
    TempDir dir;
    dir.write("Tivra.conf", "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\nzeta 1\n");
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", kBackground);
    dir.mkdir("out");
    const std::string unmatched = "Warning: the settings line for zeta names no motif and is ignored\n";
    for (const std::string content : {"", " \n\t\r\n\n"}) {
        SCOPED_TRACE("file of " + std::to_string(content.size()) + " bytes");
        dir.write("empty.fa", content);
        RunResult r = runTivra(dir.path(), {"empty.fa"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(std::string("Total number of motif files:\t1\n") + kResetTo0 + kResetTo0 + "M\t0\t" +
                      fmt(motifScore("tccg")) + "\n",
                  r.out);
        EXPECT_EQ(unmatched + "Warning: the sequence file empty.fa holds no sequence record\n", r.err);
        EXPECT_EQ("", readFile(dir / "hits.txt"));
        EXPECT_EQ("0\t0\n", readFile(dir / "out/M_mc0.txt"));

        // Standard input, by the name given.
        r = runTivra(dir.path(), {"--threads", "2", "-"}, content);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(unmatched + "Warning: the sequence file - holds no sequence record\n", r.err);

        // The steps that read the sequence file.
        ASSERT_EQ(0, runTivra(dir.path(), {"train", "--models", "m.bundle"}).status);
        r = runTivra(dir.path(), {"scan", "--models", "m.bundle", "empty.fa"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("Warning: the sequence file empty.fa holds no sequence record\n", r.err);
        r = runTivra(dir.path(), {"scan", "--models", "m.bundle", "--shard", "1/2", "--partial", "p1", "empty.fa"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("Warning: the sequence file empty.fa holds no sequence record\n", r.err);
    }
    // One record is enough to say nothing.
    dir.write("one.fa", ">s\nTTTT\n");
    const RunResult r = runTivra(dir.path(), {"one.fa"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(unmatched, r.err);
}

}  // namespace
