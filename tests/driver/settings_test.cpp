// Refused setting values, as the program reports them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "driver_test_util.h"

namespace {

using driver_test::RunResult;
using driver_test::runTivra;
using driver_test::TempDir;

// Values that would break the run are refused before any motif file is looked at: the
// program stops after the settings with no count line on standard output.
TEST(ReadSettings, RefusesUnusableValues) {
    // Each reason is shared by all cases of its setting and has to match the program's wording
    // exactly, since the whole error text is compared.
    const std::string widthWhy = "(the histogram bin width must be a finite number greater than 0)";
    const std::string priorWhy = "(the prior must be a finite number, 0 or greater)";
    const std::string rateWhy = "(the rate must be a number greater than 0)";
    const std::string kindWhy = "(the prior kind must be even or backoff)";
    const std::string head = "Invalid value of ";
    // Each pair holds the settings line and the message after the common head. The value is quoted
    // as written, so NaN stays NaN. The nan cases matter because every ordered comparison with nan
    // is false: a plain test for values at or below 0 would let it through. mcPrior has no case
    // for 0, which its rule allows, and Backoff shows that the prior kind is case-sensitive.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hisInterval 0", "hisInterval in parameter settings file Tivra.conf: \"0\" " + widthWhy},
        {"hisInterval -0.01", "hisInterval in parameter settings file Tivra.conf: \"-0.01\" " + widthWhy},
        {"hisInterval inf", "hisInterval in parameter settings file Tivra.conf: \"inf\" " + widthWhy},
        {"hisInterval nan", "hisInterval in parameter settings file Tivra.conf: \"nan\" " + widthWhy},
        {"hisInterval wide", "hisInterval in parameter settings file Tivra.conf: \"wide\" " + widthWhy},
        {"mcPrior -0.1", "mcPrior in parameter settings file Tivra.conf: \"-0.1\" " + priorWhy},
        {"mcPrior inf", "mcPrior in parameter settings file Tivra.conf: \"inf\" " + priorWhy},
        {"mcPrior NaN", "mcPrior in parameter settings file Tivra.conf: \"NaN\" " + priorWhy},
        {"testRate 0", "testRate in parameter settings file Tivra.conf: \"0\" " + rateWhy},
        {"testRate -1", "testRate in parameter settings file Tivra.conf: \"-1\" " + rateWhy},
        {"testRate nan", "testRate in parameter settings file Tivra.conf: \"nan\" " + rateWhy},
        {"testRate all", "testRate in parameter settings file Tivra.conf: \"all\" " + rateWhy},
        {"mcPriorKind flat", "mcPriorKind in parameter settings file Tivra.conf: \"flat\" " + kindWhy},
        {"mcPriorKind Backoff", "mcPriorKind in parameter settings file Tivra.conf: \"Backoff\" " + kindWhy},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        TempDir dir;
        // The motif directory is never created, nor is seq.fa. A run that accepted the bad value
        // would therefore go on to stumble over those, and its error text would differ from the
        // expected one.
        dir.write("Tivra.conf", "motifDir missing\n" + line + "\n");
        RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        // Equality rather than a search: the refusal must be the only message, with no warning
        // before it and no further error after it.
        EXPECT_EQ(head + message + "\n", r.err);
    }
}

}  // namespace
