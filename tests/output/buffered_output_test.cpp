// The hit file's writer: number text identical to the stream's default form, large writes,
// failed writes.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver_test_util.h"
#include "output/buffered_output.h"
#include "output/number_text.h"

namespace {

using driver_test::readFile;
using driver_test::TempDir;

std::string viaFormat(double v) {
    char buf[kMaxDoubleText];
    return std::string(buf, formatDouble(buf, buf + sizeof buf, v));
}

std::string viaStream(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

TEST(NumberText, SixSignificantDigitsLikeTheStream) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Expected texts are those of %g with six significant digits.
    const std::vector<std::pair<double, const char*>> cases = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {0.00012345678, "0.000123457"},
        {123456, "123456"},
        {1234567, "1.23457e+06"},
        {999999.5, "1e+06"},       // rounds up into the next decade and so to exponent form
        {999999.4, "999999"},
        {9.999995e-5, "0.0001"},   // rounds up out of exponent form
        {1e+100, "1e+100"},
        {1.5e-300, "1.5e-300"},
        {-2.718281828, "-2.71828"},
        {-3.3681, "-3.3681"},
        {2.5, "2.5"},
        {1e21, "1e+21"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {-nan, "-nan"},
        {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
        {std::numeric_limits<double>::max(), "1.79769e+308"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(text, viaFormat(v));
        EXPECT_EQ(viaStream(v), viaFormat(v));
    }
}

// Scores of every size and values sitting on rounding boundaries of the sixth digit.
TEST(NumberText, AgreesWithTheStreamOnManyValues) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    for (int k = 0; k < 200000; ++k) {
        double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        if (k % 2 == 1) v = std::round(v * 1e5) / 1e5 + 5e-6;  // halfway cases of the last digit
        ASSERT_EQ(viaStream(v), viaFormat(v)) << v;
    }
}

TEST(BufferedOutput, LargeAndSmallWritesArriveInOrder) {
    TempDir dir;
    const std::string path = dir / "out.txt";
    std::string expected;
    {
        BufferedOutput out(path, "can not open file:");
        const std::string big(3 * BufferedOutput::kCapacity + 17, 'b');
        for (int k = 0; k < 300000; ++k) {
            char* p = out.reserve(16);
            p = std::to_chars(p, p + 16, k).ptr;
            *p++ = '\n';
            out.commit(p);
            expected += std::to_string(k) + "\n";
            if (k == 1000 || k == 200000) {
                out.write(big);
                expected += big;
            }
        }
        out.close();
    }
    EXPECT_EQ(expected, readFile(path));
}

TEST(BufferedOutput, FailuresEndTheRun) {
    TempDir dir;
    driver_test::expectRunError([&] { BufferedOutput(dir / "no/such/file", "can not open file:"); },
                                "can not open file:" + dir / "no/such/file" + "\n");
    // More than a buffer's worth: the failure shows at a flush during the writing.
    driver_test::expectRunError(
        [] {
            BufferedOutput out("/dev/full", "can not open file:");
            out.write(std::string(2 * BufferedOutput::kCapacity, 'x'));
        },
        "can't write file:/dev/full\n");
}

}  // namespace
