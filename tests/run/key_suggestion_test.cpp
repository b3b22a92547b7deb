// The key suggested for a misspelt settings key.
#include <gtest/gtest.h>

#include "run/key_suggestion.h"
#include "run/settings.h"

namespace {

TEST(KeySuggestion, EditsCountedOnTheBytesWithCaseAloneFree) {
    struct Case {
        const char *a, *b;
        std::size_t edits;
    } cases[] = {
        {"outdir", "outDir", 0},          // case alone
        {"MAXMCORDER", "MaxMcOrder", 0},  //
        {"WAYS", "WAY", 1},               // one insertion
        {"mcPrio", "mcPrior", 1},         // one deletion
        {"modle", "model", 2},            // two letters swapped: two substitutions
        {"motifdr", "motifDir", 2},       // d for D and the missing i: case counts once lengths differ
        {"outputDir", "outDir", 3},
        {"OUTFILES", "outFile", 7},       // six letters of another case and one more
        {"", "WAY", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.edits, keyDistance(c.a, c.b)) << c.a << " / " << c.b;
        EXPECT_EQ(c.edits, keyDistance(c.b, c.a)) << c.b << " / " << c.a;
    }
}

TEST(KeySuggestion, NearestKeyWithinTwoEditsTiesToByteOrder) {
    const std::vector<std::string> keys = settingsKeys();
    struct Case {
        const char *word, *meant;
    } cases[] = {
        {"outdir", "outDir"},      {"MaxMCOrder", "MaxMcOrder"}, {"hisinterval", "hisInterval"},
        {"minLogRati", "minLogRatio"}, {"bgSeqFile", "bgseqFile"}, {"printmodel", "printModel"},
        {"motifdr", "motifDir"},   {"outputDir", ""},             {"CTCF", ""},
        {"MM", ""},                {"minLog", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.meant, nearestKey(c.word, keys)) << c.word;
    // Case alone beats one edit; equal edits go to the key first in byte order (upper case
    // before lower case).
    EXPECT_EQ("ABC", nearestKey("abc", {"abd", "ABC"}));
    EXPECT_EQ("B", nearestKey("c", {"b", "B"}));
    EXPECT_EQ("aa", nearestKey("ab", {"ac", "aa"}));
}

}  // namespace
