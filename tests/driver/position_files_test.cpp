// The position histogram files of the orders above 0, which are copies of the order-0 file:
// same content whatever already stands at their paths, and the same failures as printed files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

// Motif D scanned Linear at order 1 over ACTgAGT: hits at 0 and 4 (see the scanning tests), so
// both position files hold bins 0 to 4 with counts 1, 0, 0, 0, 1.
const char* const kLoc = "0\t1\n1\t0\n2\t0\n3\t0\n4\t1\n";

TEST(PositionFiles, HigherOrdersGetTheOrderZeroContent) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> prepare;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"nothing there", [](const TempDir&) {}, 0, ""},
        {"a longer old file",
         [](const TempDir& d) { d.write("out/D_mc1.loc", std::string(100, 'x')); }, 0, ""},
        {"the order-1 path leads to the order-0 file",
         [](const TempDir& d) { fs::create_symlink("D_mc0.loc", d / "out/D_mc1.loc"); }, 0, ""},
        {"the order-0 file is not kept",
         [](const TempDir& d) { fs::create_symlink("/dev/null", d / "out/D_mc0.loc"); }, 0, ""},
        {"order-1 file not creatable", [](const TempDir& d) { d.mkdir("out/D_mc1.loc"); }, 1,
         "can't open file:out/D_mc1.loc\n"},
        {"order-1 file full",
         [](const TempDir& d) { fs::create_symlink("/dev/full", d / "out/D_mc1.loc"); }, 1,
         "can't write file:out/D_mc1.loc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("Tivra.conf",
                  "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\n"
                  "model 1\nMaxMcOrder 2\nhisInterval 1\n");
        dir.write("motifs/d.mf", kMotifD);
        dir.write("bg.fa", kBackground);
        dir.write("seq.fa", ">s\nACTgAGT\n");
        dir.mkdir("out");
        c.prepare(dir);
        const RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
        if (c.status == 0) {
            EXPECT_EQ(kLoc, readFile(dir / "out/D_mc1.loc"));
            if (!fs::is_symlink(dir / "out/D_mc0.loc")) {
                EXPECT_EQ(kLoc, readFile(dir / "out/D_mc0.loc"));
            }
        }
    }
}

}  // namespace
