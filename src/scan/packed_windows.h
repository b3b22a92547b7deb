// The letters of a stretch of windows packed once for every motif that scans it: per window
// start i, the 32 letters from i on two bits each (a 0, c 1, g 2, t 3) in both readings, and
// which of them are no a, c, g or t. A motif of width L <= 32 takes its forward reading as the
// low 2L bits of `forward`, its reverse complement as the high 2L bits of `reverseComplement`
// and its other-letter marks as the low L bits of `other`; letters past the record's end are
// packed as a and never land in those bits of a window that fits the record.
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
    // Window first + w: forward[w] holds letter first + w + p at bits 2p, 2p + 1;
    // reverseComplement[w] the complement of letter first + w + 31 - p there; other[w] bit p is
    // set when letter first + w + p is none of a, c, g, t (either case).
    alignas(64) std::uint64_t forward[kCapacity];
    alignas(64) std::uint64_t reverseComplement[kCapacity];
    alignas(64) std::uint32_t other[kCapacity];

    // Packs windows [from, from + n) of seq[0 .. len) (n <= kCapacity, from < len).
    void pack(const char* seq, std::size_t len, std::size_t from, std::size_t n) {
        first = from;
        count = n;
        std::uint64_t fwd = 0, rc = 0;
        std::uint32_t oth = 0, seen = 0;
        const std::size_t end = from + n - 1 + kLetters;  // one past the last letter packed
        for (std::size_t q = from; q < end; ++q) {
            std::uint64_t b = 0;
            std::uint32_t o = 0;
            if (q < len) {
                b = alphabet::kTwoBit[static_cast<unsigned char>(seq[q])];
                if (b > 3) {
                    b = 0;
                    o = 1;
                }
            }
            fwd = (fwd >> 2) | (b << 62);
            rc = (rc << 2) | (3 - b);
            oth = (oth >> 1) | (o << 31);
            seen |= o;
            if (q + 1 >= from + kLetters) {
                const std::size_t w = q + 1 - kLetters - from;
                forward[w] = fwd;
                reverseComplement[w] = rc;
                other[w] = oth;
            }
        }
        anyOther = seen != 0;
    }
};
