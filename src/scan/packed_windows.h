// The letters of a stretch of windows packed once for every motif that scans it: per window
// start i, the 32 letters from i on two bits each (a 0, c 1, g 2, t 3), and which of them are
// no a, c, g or t. A motif of width L <= 32 takes its forward reading as the low 2L bits of
// `forward`, its reverse complement as the high 2L bits of reverseComplement(forward) and its
// other-letter marks as the low L bits of `other`; letters past the record's end are packed as
// a and never land in those bits of a window that fits the record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/alphabet.h"

struct PackedWindows {
    static constexpr std::size_t kCapacity = 2048;  // windows per stretch
    static constexpr std::size_t kLetters = 32;

    std::size_t first = 0;  // record index of the window at slot 0
    std::size_t count = 0;  // windows packed
    bool anyOther = false;  // some window holds a letter other than a, c, g, t in its 32
    // Window first + w: forward[w] holds letter first + w + p at bits 2p, 2p + 1; other[w] bit p
    // is set when letter first + w + p is none of a, c, g, t (either case). `other` is filled
    // only when anyOther holds.
    alignas(64) std::uint64_t forward[kCapacity];
    alignas(64) std::uint32_t other[kCapacity];

    // The reverse complement of a packed word: the complement of letter 31 - p at bits 2p, 2p + 1.
    static std::uint64_t reverseComplement(std::uint64_t word) {
        std::uint64_t x = __builtin_bswap64(~word);
        x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
        return ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    }

    // Packs windows [from, from + n) of seq[0 .. len) (n <= kCapacity, from < len).
    void pack(const char* seq, std::size_t len, std::size_t from, std::size_t n) {
        first = from;
        count = n;
        const std::size_t end = from + n - 1 + kLetters;  // one past the last letter packed
        const std::size_t stop = end < len ? end : len;
        // Letters other than a, c, g, t pack as a (kTwoBit gives them kNoBase, 4).
        static_assert(alphabet::kNoBase == 4);
        std::uint64_t fwd = 0;
        unsigned seen = 0;
        std::size_t q = from;
        for (; q < from + kLetters - 1 && q < stop; ++q) {
            const unsigned b = alphabet::kTwoBit[static_cast<unsigned char>(seq[q])];
            seen |= b;
            fwd = (fwd >> 2) | (std::uint64_t{b & 3} << 62);
        }
        for (; q < stop; ++q) {
            const unsigned b = alphabet::kTwoBit[static_cast<unsigned char>(seq[q])];
            seen |= b;
            fwd = (fwd >> 2) | (std::uint64_t{b & 3} << 62);
            forward[q + 1 - kLetters - from] = fwd;
        }
        for (; q < end; ++q) {
            fwd >>= 2;
            if (q + 1 >= from + kLetters) forward[q + 1 - kLetters - from] = fwd;
        }
        anyOther = (seen & 4) != 0;
        if (anyOther) markOthers(seq, len, from, n);
    }

private:
    void markOthers(const char* seq, std::size_t len, std::size_t from, std::size_t n) {
        std::uint32_t oth = 0;
        const std::size_t end = from + n - 1 + kLetters;
        for (std::size_t q = from; q < end; ++q) {
            const std::uint32_t o = q < len && alphabet::kTwoBit[static_cast<unsigned char>(seq[q])] > 3;
            oth = (oth >> 1) | (o << 31);
            if (q + 1 >= from + kLetters) other[q + 1 - kLetters - from] = oth;
        }
    }
};
