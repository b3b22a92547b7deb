// Plain values as bytes: the exact layout, bit-exact doubles, and refusal of damaged data.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "bundle/byte_codec.h"

namespace {

// Eight bytes, least significant first: 258 becomes 02 01 and six zeros. The cases below use it
// for lengths and counts, and u64(0) also as the bytes of the double 0.0.
std::string u64(std::uint64_t v) {
    std::string s;
    for (int b = 0; b < 8; ++b) s.push_back(static_cast<char>(v >> (8 * b)));
    return s;
}

}  // namespace

TEST(ByteCodec, LayoutOfEachKindOfValue) {
    ByteWriter w;
    w.put(true);
    w.put(static_cast<std::int16_t>(-2));
    w.put(258);
    w.put(1.0);
    // Wrapped in std::string because a bare literal is a pointer, which converts to bool in
    // preference to std::string.
    w.put(std::string("ab"));
    w.put(std::vector<int>{-1});
    // Listed b before a, yet expected as a then b: std::map iterates in key order, and that order
    // is part of the layout.
    w.put(std::map<char, double>{{'b', -0.0}, {'a', 2.0}});
    w.put(std::map<std::string, double>{{"ca", 0.5}});

    // Strings, vectors and maps start with an 8-byte length or count; a char key is one raw byte,
    // while a string key has its own length. That makes 1 + 2 + 4 + 8 + 10 + 12 + 26 + 26 = 89
    // bytes. Pieces holding zero bytes give their size explicitly, since a plain literal would end
    // at the first zero.
    const std::string expected =
        std::string("\x01", 1) + std::string("\xFE\xFF", 2) + std::string("\x02\x01\x00\x00", 4) +
        std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8) + u64(2) + "ab" + u64(1) +
        std::string("\xFF\xFF\xFF\xFF", 4) + u64(2) + "a" + std::string("\x00\x00\x00\x00\x00\x00\x00\x40", 8) +
        "b" + std::string("\x00\x00\x00\x00\x00\x00\x00\x80", 8) + u64(1) + u64(2) + "ca" +
        std::string("\x00\x00\x00\x00\x00\x00\xE0\x3F", 8);
    EXPECT_EQ(w.bytes(), expected);

    ByteReader r(w.bytes(), "the model bundle m.bin");
    bool flag = false;
    std::int16_t small = 0;
    int number = 0;
    double one = 0;
    std::string text;
    std::vector<int> list;
    std::map<char, double> letters;
    std::map<std::string, double> strings;
    // The bytes carry no type tags, so values must be read in the order and with the types they
    // were written; expectEnd then confirms that nothing is left.
    r.get(flag);
    r.get(small);
    r.get(number);
    r.get(one);
    r.get(text);
    r.get(list);
    r.get(letters);
    r.get(strings);
    r.expectEnd();
    EXPECT_TRUE(flag);
    EXPECT_EQ(small, -2);
    EXPECT_EQ(number, 258);
    EXPECT_EQ(one, 1.0);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(list, std::vector<int>{-1});
    // -0.0 == 0.0 is true, so the sign can be seen only in the bits.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(letters.at('b')), 0x8000000000000000u);
    EXPECT_EQ(letters.at('a'), 2.0);
    EXPECT_EQ(strings.at("ca"), 0.5);
}

TEST(ByteCodec, EveryDoubleComesBackBitForBit) {
    // Held as integers because a NaN compares unequal even to itself, and because arithmetic on a
    // signalling NaN may turn it into a quiet one. Both the input and the result are judged by
    // these patterns.
    const std::vector<std::uint64_t> patterns = {
        0x0000000000000000u,  // +0
        0x8000000000000000u,  // -0
        0x7FF0000000000000u,  // +inf
        0xFFF0000000000000u,  // -inf
        0x7FF8000000000000u,  // quiet NaN
        0x7FF8000000000123u,  // quiet NaN with a payload
        0xFFF4000000000001u,  // negative signalling NaN with a payload
        0x0000000000000001u,  // smallest subnormal
        0x800FFFFFFFFFFFFFu,  // largest negative subnormal
        0x7FEFFFFFFFFFFFFFu,  // largest finite
        0xC00921FB54442D18u,  // -pi
    };
    std::vector<double> values;
    for (std::uint64_t p : patterns) values.push_back(std::bit_cast<double>(p));
    ByteWriter w;
    w.put(values);
    ByteReader r(w.bytes(), "x");
    std::vector<double> back;
    r.get(back);
    ASSERT_EQ(back.size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back[i]), patterns[i]) << i;
}

TEST(ByteCodec, DamagedDataIsRefusedAsCorrupt) {
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(ByteReader&)> read;
    };
    // Each entry breaks one rule: enough bytes for the value, a length or count that the remaining
    // data can hold, a flag of 0 or 1, map keys strictly ascending, nothing after the last value.
    // The count ~0 times 8 bytes per element wraps around in 64 bits, so a check that multiplies
    // would be misled.
    const std::vector<Case> cases = {
        {"int from nothing", "", [](ByteReader& r) { int v; r.get(v); }},
        {"int from three bytes", "abc", [](ByteReader& r) { int v; r.get(v); }},
        {"string longer than the data", u64(5) + "abcd", [](ByteReader& r) { std::string s; r.get(s); }},
        {"huge string length", u64(0x7FFFFFFFFFFFFFFFu), [](ByteReader& r) { std::string s; r.get(s); }},
        {"huge vector count", u64(~0ull) + "abcdefgh",
         [](ByteReader& r) { std::vector<std::vector<double>> v; r.get(v); }},
        {"vector count beyond its elements", u64(2) + u64(0),
         [](ByteReader& r) { std::vector<double> v; r.get(v); }},
        {"flag of 2", "\x02", [](ByteReader& r) { bool b; r.get(b); }},
        {"map keys descending", u64(2) + "b" + u64(0) + "a" + u64(0),
         [](ByteReader& r) { std::map<char, double> m; r.get(m); }},
        {"map key repeated", u64(2) + u64(1) + "a" + u64(0) + u64(1) + "a" + u64(0),
         [](ByteReader& r) { std::map<std::string, double> m; r.get(m); }},
        {"bytes left over", "\x01\x02", [](ByteReader& r) { bool b; r.get(b); r.expectEnd(); }},
    };
    for (const Case& c : cases) {
        ByteReader r(c.bytes, "the model bundle dir/m.bin");
        // Only RunError is caught. A std::bad_alloc or std::length_error from trying to allocate a
        // huge length would escape and fail the test, so the reader has to check sizes before
        // allocating.
        try {
            c.read(r);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const RunError& e) {
            // The label given to the reader must open the complaint, so that the user learns which
            // file is damaged.
            EXPECT_NE(std::string(e.what()).find("the model bundle dir/m.bin is corrupt"), std::string::npos)
                << c.name << ": " << e.what();
            EXPECT_EQ(e.exitStatus(), 1);
        }
    }
}
