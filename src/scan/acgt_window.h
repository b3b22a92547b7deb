// Windows of --acgt-only: only windows whose letters are all a, c, g or t (any case) are scored.
#pragma once
#include <cstddef>

namespace acgt {

inline bool isAcgt(unsigned char c) {
    // Only 'A' and 'a' give 'a' here, and so on for the other three.
    const unsigned char lower = c | 0x20;
    return lower == 'a' || lower == 'c' || lower == 'g' || lower == 't';
}

inline bool window(const char* x, std::size_t width) {
    for (std::size_t p = 0; p < width; ++p)
        if (!isAcgt(static_cast<unsigned char>(x[p]))) return false;
    return true;
}

}  // namespace acgt
