// summary.txt: the blocks reach the file at close only, so a run that fails before leaves the
// summary of the run before.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "driver/driver_test_util.h"
#include "output/summary_file.h"

namespace {

using driver_test::readFile;
using driver_test::TempDir;

TEST(SummaryFile, BlocksAreWrittenAtClose) {
    TempDir dir;
    // Two scores, 2.5 (bin 2) and 0.5 (bin 0): every fraction up to 0.25 takes ceil(2p) = 1 top
    // hit, whose bin has the lower edge 2.
    histogram scores(1.0);
    scores.add_w_none(2.5);
    scores.add_w_none(0.5);
    std::string expected = "\n-----------M: score Quartile of 1 order--------\n";
    for (const char* p : {"0.025", "0.05", "0.075", "0.1", "0.125", "0.15", "0.175", "0.2", "0.225", "0.25"})
        expected += std::string(p) + "\t2\t1\n";

    const std::string path = dir / "summary.txt";
    {
        SummaryFile summary(path);
        summary.addBlock("M", 1, scores);
        EXPECT_EQ("", readFile(path));
        summary.close();
    }
    EXPECT_EQ(expected, readFile(path));

    // Not closed, as when writing a histogram file fails: the earlier summary stays, alone.
    {
        SummaryFile summary(path);
        summary.addBlock("M", 2, scores);
    }
    EXPECT_EQ(expected, readFile(path));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

}  // namespace
