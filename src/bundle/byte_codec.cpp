/*
 * Appends values as little-endian bytes to one string, and reads them back from a view through the
 * cursor pos_. Fixed-width reads go through take() and lengths through count(), both of which
 * check the bytes left; a failed check ends in fail(), which throws. The bytes carry no type
 * marks, so reads must follow the writes in order and type.
 */
#include "bundle/byte_codec.h"

#include <bit>

#include "base/run_error.h"

void ByteWriter::putLE(std::uint64_t v, int width) {
    for (int b = 0; b < width; ++b) bytes_.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
}

void ByteWriter::put(double v) { put(std::bit_cast<std::uint64_t>(v)); }

void ByteWriter::put(std::string_view s) {
    put(static_cast<std::uint64_t>(s.size()));
    bytes_.append(s);
}

ByteReader::ByteReader(std::string_view bytes, std::string label)
    : bytes_(bytes), label_(std::move(label)) {}

void ByteReader::fail(const std::string& problem) const {
    throw RunError("Error: " + label_ + " is corrupt (" + problem + ")\n");
}

std::uint64_t ByteReader::take(int width) {
    if (remaining() < static_cast<std::size_t>(width)) fail("a value runs past the end of the data");
    std::uint64_t v = 0;
    for (int b = 0; b < width; ++b)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[pos_ + b])) << (8 * b);
    pos_ += width;
    return v;
}

std::size_t ByteReader::count() {
    const std::uint64_t n = take(8);
    if (n > remaining()) fail("a length field exceeds the data left");
    return static_cast<std::size_t>(n);
}

void ByteReader::get(bool& v) {
    const std::uint64_t b = take(1);
    if (b > 1) fail("a flag is neither 0 nor 1");
    v = b == 1;
}

void ByteReader::get(double& v) { v = std::bit_cast<double>(take(8)); }

void ByteReader::get(std::string& s) {
    // count() has already moved pos_ past the length and checked n against the rest, so substr()
    // yields exactly n bytes.
    const std::size_t n = count();
    s.assign(bytes_.substr(pos_, n));
    pos_ += n;
}

void ByteReader::expectEnd() const {
    if (remaining() != 0) fail(std::to_string(remaining()) + " bytes left after the last value");
}
