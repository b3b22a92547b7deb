// The letter tables against the C library's "C" locale and hand-made expectations.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstring>

#include "base/alphabet.h"

TEST(Alphabet, CaseAndSpaceAgreeWithTheCLocaleForEveryByte) {
    // The expected values below come from tolower, toupper and isspace, which follow the process
    // locale, so it is pinned to "C" first; another locale could classify bytes above 127
    // differently.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // The C functions return 0 to 255 while char may be signed: byte 200 would compare as -56
        // without the cast.
        EXPECT_EQ(static_cast<unsigned char>(alphabet::lowerCase(c)), std::tolower(b)) << b;
        EXPECT_EQ(static_cast<unsigned char>(alphabet::upperCase(c)), std::toupper(b)) << b;
        EXPECT_EQ(alphabet::isSpace(c), std::isspace(b) != 0) << b;
    }
}

TEST(Alphabet, ComplementsAndTwoBitCodes) {
    const char* from = "acgtACGT";
    const char* to = "tgcatgca";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // strchr also finds the terminating NUL, so byte 0 would match at offset 8 and be expected
        // to have code 0; it is sent to the no-match case instead.
        const char* at = c == '\0' ? nullptr : std::strchr(from, c);
        EXPECT_EQ(alphabet::complement(c), at ? to[at - from] : '\0') << b;
        // The offset gives both answers: 'G' is at 6, so its complement is to[6] = 'c', in lower
        // case, and its code is 6 % 4 = 2, the same as for 'g'.
        EXPECT_EQ(alphabet::twoBit(c), at ? (at - from) % 4 : alphabet::kNoBase) << b;
    }
    for (int code = 0; code < 4; ++code) EXPECT_EQ(alphabet::twoBit(alphabet::kBases[code]), code);
}

TEST(Alphabet, LetterCodesFollowByteOrderWithOneUnseenCode) {
    std::array<bool, 256> used{};
    // Given out of order on purpose: codes must follow the unsigned byte values 45, 97, 122 and
    // 200. If bytes were ordered as signed chars, 200 would come first.
    for (int b : {int('z'), int('a'), int('-'), 200}) used[b] = true;
    const alphabet::LetterCode code = alphabet::LetterCode::fromUsed(used);
    EXPECT_EQ(code.count, 4);
    EXPECT_EQ(code.radix(), 5);
    EXPECT_EQ(code['-'], 0);
    EXPECT_EQ(code['a'], 1);
    EXPECT_EQ(code['z'], 2);
    EXPECT_EQ(code[static_cast<char>(200)], 3);
    EXPECT_EQ(code.letter[2], 'z');
    for (char other : {'A', 'b', '\0', static_cast<char>(255)}) EXPECT_EQ(code[other], code.unseen());

    const alphabet::LetterCode none = alphabet::LetterCode::fromUsed({});
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none['a'], 0);
}

// Every byte against the plain definition, and runs longer than one counting block.
TEST(Alphabet, CountsTheBytesThatAreNotNucleotides) {
    const std::string dna = "acgtnACGTN";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // std::string::find does not see the terminator, so byte 0 is expected to count as one.
        EXPECT_EQ(dna.find(c) == std::string::npos ? 1u : 0u, alphabet::countNotNucleotide(&c, 1)) << b;
    }
    EXPECT_EQ(0u, alphabet::countNotNucleotide(std::string(1000, 'A').data(), 1000));
    EXPECT_EQ(1000u, alphabet::countNotNucleotide(std::string(1000, 'E').data(), 1000));
    std::string mixed;
    for (int i = 0; i < 250; ++i) mixed += "acgX";
    // One X in each group of four gives 250 in 1000 bytes, so a count has to add up across a long
    // mixed run.
    EXPECT_EQ(250u, alphabet::countNotNucleotide(mixed.data(), mixed.size()));
    EXPECT_EQ(0u, alphabet::countNotNucleotide(nullptr, 0));
}

// The four bases, n and the ten ambiguity codes, in either case; nothing else (U, gaps, digits,
// protein letters such as E, F, I, L, P, Q).
TEST(Alphabet, DnaLettersAreTheBasesNAndTheAmbiguityCodes) {
    const std::string dna = "acgtnryswkmbdhvACGTNRYSWKMBDHV";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(alphabet::isDnaLetter(c), c != '\0' && dna.find(c) != std::string::npos) << b;
    }
}
