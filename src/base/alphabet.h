// Letters as this program handles them, for every byte value 0..255 and whatever the locale:
// case folding (only A-Z and a-z change, as in the "C" locale), the complement of a base,
// the two-bit codes of the four bases, white space, and the small integer codes that compiled
// tables are indexed by.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace alphabet {

// The four bases in the order of their two-bit codes.
inline constexpr char kBases[4] = {'a', 'c', 'g', 't'};
// Two-bit code of a byte that is no base.
inline constexpr std::uint8_t kNoBase = 4;

namespace detail {

constexpr std::array<char, 256> lowerTable() {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
    return t;
}

constexpr std::array<char, 256> upperTable() {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
    return t;
}

// a<->t and c<->g in either case, always to lower case; NUL for every other byte.
constexpr std::array<char, 256> complementTable() {
    std::array<char, 256> t{};
    const char pairs[4][2] = {{'a', 't'}, {'c', 'g'}, {'g', 'c'}, {'t', 'a'}};
    for (const auto& p : pairs) {
        t[static_cast<unsigned char>(p[0])] = p[1];
        t[static_cast<unsigned char>(p[0] - 'a' + 'A')] = p[1];
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> twoBitTable() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kNoBase;
    for (int b = 0; b < 4; ++b) {
        t[static_cast<unsigned char>(kBases[b])] = static_cast<std::uint8_t>(b);
        t[static_cast<unsigned char>(kBases[b] - 'a' + 'A')] = static_cast<std::uint8_t>(b);
    }
    return t;
}

// The letters of DNA text: a, c, g, t, n and the IUPAC ambiguity codes r, y, s, w, k, m, b, d,
// h, v, in either case.
constexpr std::array<bool, 256> dnaLetterTable() {
    std::array<bool, 256> t{};
    for (const char* p = "acgtnryswkmbdhv"; *p != '\0'; ++p) {
        t[static_cast<unsigned char>(*p)] = true;
        t[static_cast<unsigned char>(*p - 'a' + 'A')] = true;
    }
    return t;
}

// Blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr std::array<bool, 256> spaceTable() {
    std::array<bool, 256> t{};
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[static_cast<unsigned char>(c)] = true;
    return t;
}

}  // namespace detail

inline constexpr std::array<char, 256> kLowerCase = detail::lowerTable();
inline constexpr std::array<char, 256> kUpperCase = detail::upperTable();
inline constexpr std::array<char, 256> kComplement = detail::complementTable();
inline constexpr std::array<std::uint8_t, 256> kTwoBit = detail::twoBitTable();
inline constexpr std::array<bool, 256> kSpace = detail::spaceTable();
inline constexpr std::array<bool, 256> kDnaLetter = detail::dnaLetterTable();

inline char lowerCase(char c) { return kLowerCase[static_cast<unsigned char>(c)]; }
inline char upperCase(char c) { return kUpperCase[static_cast<unsigned char>(c)]; }
inline char complement(char c) { return kComplement[static_cast<unsigned char>(c)]; }
inline std::uint8_t twoBit(char c) { return kTwoBit[static_cast<unsigned char>(c)]; }
inline bool isSpace(char c) { return kSpace[static_cast<unsigned char>(c)]; }
inline bool isDnaLetter(char c) { return kDnaLetter[static_cast<unsigned char>(c)]; }

// How many of the n bytes at p are not a, c, g, t or n in either case. Setting bit 0x20 turns
// exactly the upper-case letters into lower case, so the test needs no table; counting in blocks
// of 255 bytes into one byte lets the compiler test 16 or 32 bytes at once.
inline std::size_t countNotNucleotide(const char* p, std::size_t n) {
    std::size_t other = 0;
    while (n > 0) {
        const std::size_t m = n < 255 ? n : 255;
        std::uint8_t dna = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]) | 0x20;
            dna += static_cast<std::uint8_t>((c == 'a') | (c == 'c') | (c == 'g') | (c == 't') | (c == 'n'));
        }
        other += m - dna;
        p += m;
        n -= m;
    }
    return other;
}

// The letter codes of one table set: the bytes it uses get 0 .. count-1 in increasing byte
// order; every other byte shares the code `count` (the unseen letter).
struct LetterCode {
    std::array<std::uint16_t, 256> of{};
    std::array<unsigned char, 256> letter{};  // the byte of each code below count
    int count = 0;

    int radix() const { return count + 1; }
    int unseen() const { return count; }
    std::uint16_t operator[](char c) const { return of[static_cast<unsigned char>(c)]; }

    static LetterCode fromUsed(const std::array<bool, 256>& used) {
        LetterCode code;
        for (int b = 0; b < 256; ++b)
            if (used[b]) {
                code.letter[code.count] = static_cast<unsigned char>(b);
                code.of[b] = static_cast<std::uint16_t>(code.count++);
            }
        for (int b = 0; b < 256; ++b)
            if (!used[b]) code.of[b] = static_cast<std::uint16_t>(code.count);
        return code;
    }
};

}  // namespace alphabet
