// The HTML report pages are results like the others: checked against the inputs before the scan
// writes anything, and written through the atomic writer, so a failure leaves the earlier page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver_test_util.h"
#include "pipeline_fixture.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

void setUp(const TempDir& dir) {
    dir.write("Tivra.conf", "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\n");
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", ">s\ngACATg\n");
    dir.mkdir("out");
    dir.mkdir("rep");
}

TEST(ReportResults, APageThatIsAnInputIsRefused) {
    TempDir dir;
    setUp(dir);
    // The settings file as the index page: the pages are checked once the motifs (and so the
    // page names) are known, after training and before the scan writes anything.
    fs::copy_file(dir / "Tivra.conf", dir / "rep/index.html");
    RunResult r = runTivra(dir.path(), {"--report", "rep", "seq.fa", "rep/index.html"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Error: the report page rep/index.html is the same file as the settings file rep/index.html: the run "
              "would overwrite its input\n",
              r.err);
    EXPECT_FALSE(fs::exists(dir / "hits.txt"));
    fs::remove(dir / "rep/index.html");

    // The sequence file as motif M's page: refused once the motif is known, before the scan.
    fs::copy_file(dir / "seq.fa", dir / "rep/M.html");
    r = runTivra(dir.path(), {"--report", "rep", "rep/M.html"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Error: the report page rep/M.html is the same file as the sequence file rep/M.html: the run would "
              "overwrite its input\n",
              r.err);
    EXPECT_FALSE(fs::exists(dir / "hits.txt"));
    EXPECT_EQ(">s\ngACATg\n", readFile(dir / "rep/M.html"));

    // The same in merge, the page a hard link of the settings file.
    fs::remove(dir / "rep/M.html");
    ASSERT_EQ(0, runTivra(dir.path(), {"train", "--models", "m.bundle"}).status);
    ASSERT_EQ(0, runTivra(dir.path(), {"scan", "--models", "m.bundle", "--shard", "1/1", "--partial", "p1", "seq.fa"}).status);
    fs::create_hard_link(dir / "Tivra.conf", dir / "rep/M.html");
    r = runTivra(dir.path(), {"merge", "--models", "m.bundle", "--report", "rep", "p1"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Error: the report page rep/M.html is the same file as the settings file Tivra.conf: the run would "
              "overwrite its input\n",
              r.err);
    EXPECT_FALSE(fs::exists(dir / "hits.txt"));
}

TEST(ReportResults, AFailedPageWriteKeepsTheEarlierPage) {
    TempDir dir;
    setUp(dir);
    ASSERT_EQ(0, runTivra(dir.path(), {"--report", "rep", "seq.fa"}).status);
    const std::string page = readFile(dir / "rep/M.html");
    ASSERT_NE(std::string::npos, page.find("<html"));
    dir.write("seq.fa", ">s\ngACATgTCCGt\n");
    ::setenv("TIVRA_FAIL_WRITES", "M.html.tmp.", 1);
    ::setenv("LD_PRELOAD", TIVRA_FAIL_WRITES_SHIM, 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    const RunResult r = runTivra(dir.path(), {"--report", "rep", "seq.fa"});
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("TIVRA_FAIL_WRITES");
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Error: can not write the report file rep/M.html\n", r.err);
    EXPECT_EQ(page, readFile(dir / "rep/M.html"));
    for (const auto& e : fs::directory_iterator(dir / "rep"))
        EXPECT_EQ(std::string::npos, e.path().string().find(".tmp.")) << e.path();
}

}  // namespace
