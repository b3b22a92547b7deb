/*
 * Turns text and numbers into the strings a page shows. The functions keep no state between calls;
 * most number formats go through printed() and then adjust its result, while formatCount() groups
 * the digits itself.
 */
#include "report/text_format.h"

#include <cmath>
#include <cstdio>

// Each input character is replaced once, but text passed through twice shows its entities: &
// becomes &amp;amp;.
std::string escapeHtml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}

std::string encodeUrlPath(const std::string& fileName)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 128 up give table indexes 0 to 15. A slash is encoded too, so
    // pass a bare file name.
    for (unsigned char ch : fileName) {
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                     ch == '-' || ch == '_' || ch == '.' || ch == '~';
        if (plain) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

namespace {

std::string printed(const char* format, int precision, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, precision, value);
    return buf;
}

}  // namespace

std::string formatFixed(double value, int decimals)
{
    std::string s = printed("%.*f", decimals, value);
    // "-0.0" reads as a sign error; a value that rounds to zero is zero.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string formatGeneral(double value, int digits)
{
    return printed("%.*g", digits, value);
}

std::string formatPValue(double p)
{
    if (p == 0.0) return "0";
    if (p >= 0.001) return printed("%.*g", 3, p);
    // 7.4e-41, 1.2e-5: the exponent without the padding zero C adds.
    std::string s = printed("%.*e", 1, p);
    // C pads exponents to two digits, so at most one zero goes: 1.2e-05 becomes 1.2e-5, while
    // 7.4e-41 has no match.
    std::size_t e = s.find("e-0");
    if (e != std::string::npos) s.erase(e + 2, 1);
    return s;
}

std::string formatCount(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    int lead = static_cast<int>(digits.size() % 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The subtraction must be signed: for 12345, lead is 2 and i = 1 gives -1, no comma;
        // unsigned wraparound would give a multiple of 3.
        if (i > 0 && (static_cast<int>(i) - lead) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string formatExpected(double n)
{
    // From 999.5 on three digits would switch to exponent form ("1e+03").
    if (n >= 999.5 && n < 1.8e19) return formatCount(static_cast<std::uint64_t>(std::round(n)));
    // Also takes NaN, infinity and values too large to convert to 64 bits.
    return formatGeneral(n, 3);
}

std::string formatPercent(double fraction)
{
    return formatFixed(fraction * 100.0, 1) + "%";
}
