// Doubles as text, fast: the hit file holds hundreds of millions of them.
#pragma once
#include <charconv>
#include <cstddef>

// Writes `value` into [p, end) exactly as `std::ostream << value` does with default flags (six
// significant digits, %g style) and returns the end of the text; [p, end) must hold at least
// kMaxDoubleText bytes.
inline constexpr std::size_t kMaxDoubleText = 32;
inline char* formatDouble(char* p, char* end, double value) {
    return std::to_chars(p, end, value, std::chars_format::general, 6).ptr;
}
