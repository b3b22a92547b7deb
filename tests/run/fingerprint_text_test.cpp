// Fingerprint values in a refusal: numbers as the program prints them, never hexadecimal.
#include <gtest/gtest.h>

#include <cstdio>

#include "run/fingerprint_text.h"

namespace {

// The fingerprint's own text of v.
std::string hex(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

TEST(FingerprintText, SixDigitsOrTheDigitsThatTellTheValuesApart) {
    struct Case {
        double a, b;
        const char *aText, *bText;
    } cases[] = {
        {0.1, 0.05, "0.1", "0.05"},
        {-15, 2, "-15", "2"},
        {1e-5, 2e-7, "1e-05", "2e-07"},
        {0.0500000001, 0.05, "0.0500000001", "0.05"},    // both 0.05 in six digits
        {123456789, 123456788, "123456789", "123456788"},  // both 1.23457e+08
        {0.1, 0.1 + 2.7755575615628914e-17, "0.1", "0.10000000000000003"},
        {1.5e-5, 1.5000001e-5, "1.5e-05", "1.5000001e-05"},
    };
    for (const Case& c : cases) {
        const auto [a, b] = readableValues(hex(c.a), hex(c.b));
        EXPECT_EQ(c.aText, a);
        EXPECT_EQ(c.bText, b);
    }
    // Texts that are no hexadecimal number stay as they are.
    EXPECT_EQ(std::make_pair(std::string("motifs"), std::string("other")), readableValues("motifs", "other"));
    EXPECT_EQ(std::make_pair(std::string("inf"), std::string("3")), readableValues("inf", hex(3)));
    EXPECT_EQ("-2.5", readableValue(hex(-2.5)));
}

}  // namespace
