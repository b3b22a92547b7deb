/*
 * Turns stored value texts into readable numbers, recognising a hexadecimal double by its "0x",
 * after a minus sign if there is one. Other texts pass through unchanged.
 */
#include "run/fingerprint_text.h"

#include <charconv>
#include <cstdlib>
#include <optional>

namespace {

std::optional<double> hexDouble(const std::string& text) {
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.compare(digits, 2, "0x") != 0) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

std::string withDigits(double v, int digits) {
    char text[64];
    // 64 characters are ample: at 17 digits the longest double takes 24.
    return std::string(text, std::to_chars(text, text + sizeof text, v, std::chars_format::general, digits).ptr);
}

// The fewest significant digits, six at least, that read back as v.
std::string roundTrip(double v) {
    for (int digits = 6; digits < 17; ++digits) {
        const std::string text = withDigits(v, digits);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        if (back == v) return text;
    }
    // 17 significant digits identify every finite double, so no test is needed here.
    return withDigits(v, 17);
}

}  // namespace

std::string readableValue(const std::string& text) {
    const std::optional<double> v = hexDouble(text);
    return v ? withDigits(*v, 6) : text;
}

std::pair<std::string, std::string> readableValues(const std::string& here, const std::string& there) {
    const std::optional<double> a = hexDouble(here), b = hexDouble(there);
    std::pair<std::string, std::string> texts{readableValue(here), readableValue(there)};
    // 1.0000001 and 1.0000002 both print as "1" at six digits; eight digits tell them apart. Equal
    // values stay equal texts.
    if (a && b && texts.first == texts.second) texts = {roundTrip(*a), roundTrip(*b)};
    return texts;
}
