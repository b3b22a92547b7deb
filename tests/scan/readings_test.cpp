// The four readings a scanner builds from one sequence, and its complement map.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "scan/mc_scan_B.h"

namespace {

using namespace std::string_literals;

const std::map<char, char> kEightPairs = {{'a', 't'}, {'A', 't'}, {'c', 'g'}, {'C', 'g'},
                                          {'g', 'c'}, {'G', 'c'}, {'t', 'a'}, {'T', 'a'}};

TEST(ScanReadings, FourReadingsOfOneSequence) {
    struct Case {
        std::string seq, fwd, revComp, rev, comp;
    };
    const Case cases[] = {
        {"acgtt", "acgtt", "aacgt", "ttgca", "tgcaa"},
        // Upper and mixed case fold to lower case before any reading is built.
        {"ACGTT", "acgtt", "aacgt", "ttgca", "tgcaa"},
        {"AcGtT", "acgtt", "aacgt", "ttgca", "tgcaa"},
        // Letters outside a, c, g, t stay in the forward and reverse readings and have NUL at
        // their place in both complement readings.
        {"aNx-c", "anx-c", "g\0\0\0t"s, "c-xna", "t\0\0\0g"s},
        {"g", "g", "c", "g", "c"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sequence \"" + c.seq + "\"");
        mc_scan s(c.seq);
        EXPECT_EQ(s.fwdSeq, c.fwd);
        EXPECT_EQ(s.revCompSeq, c.revComp);
        EXPECT_EQ(s.revSeq, c.rev);
        EXPECT_EQ(s.compSeq, c.comp);
        EXPECT_EQ(s.seqLen, static_cast<int>(c.seq.size()));
        EXPECT_TRUE(s.strandsReady);
        EXPECT_FALSE(s.scanEnabled);
    }
}

TEST(ScanReadings, ComplementMapHoldsThePairsAndEveryOtherCharacterMet) {
    mc_scan plain("ACGTacgt");
    EXPECT_EQ(plain.complementOf, kEightPairs);

    // 'N' is folded to 'n' first, so 'n' (not 'N') is the character met.
    mc_scan other("aN-n.t");
    std::map<char, char> expected = kEightPairs;
    expected['n'] = '\0';
    expected['-'] = '\0';
    expected['.'] = '\0';
    EXPECT_EQ(other.complementOf, expected);

    mc_scan empty("");
    EXPECT_EQ(empty.complementOf, kEightPairs);
}

TEST(ScanReadings, DefaultHitRecord) {
    cisMotif hit;
    EXPECT_TRUE(hit.spareText.empty());
    EXPECT_TRUE(hit.scores.empty());
    EXPECT_EQ(hit.spareInt, 0);
    EXPECT_EQ(hit.direction, 0);
}

}  // namespace
