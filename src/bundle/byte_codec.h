// Plain values to and from bytes, for the payloads of the project's binary files.
//
// Integers are little-endian and fixed-width; a double is stored as its exact 64-bit pattern,
// so every value (-0.0, infinities, NaN payloads, subnormals) comes back bit for bit. A string
// is its length (u64) and its bytes; a vector is its element count (u64) and its elements; a
// map is its entry count (u64) and its (key, value) pairs in increasing key order.
//
// Reading checks every field against what remains: a count or a length larger than the bytes
// left, a bool other than 0 or 1, map keys out of order, or a value missing at the end is
// reported as a corrupt file (RunError naming the file), never read past or allocated for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ByteWriter {
public:
    void put(bool v) { put(static_cast<std::uint8_t>(v ? 1 : 0)); }
    void put(char v) { put(static_cast<std::uint8_t>(v)); }
    void put(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void put(std::int16_t v) { putLE(static_cast<std::uint16_t>(v), 2); }
    void put(std::int32_t v) { putLE(static_cast<std::uint32_t>(v), 4); }
    void put(std::uint32_t v) { putLE(v, 4); }
    void put(std::int64_t v) { putLE(static_cast<std::uint64_t>(v), 8); }
    void put(std::uint64_t v) { putLE(v, 8); }
    void put(double v);
    void put(std::string_view s);
    void put(const std::string& s) { put(std::string_view(s)); }
    void put(const char*) = delete;  // would silently become a bool

    template <typename T>
    void put(const std::vector<T>& list) {
        put(std::span<const T>(list));
    }
    // Written as a vector of the same elements.
    template <typename T>
    void put(std::span<const T> list) {
        put(static_cast<std::uint64_t>(list.size()));
        for (const T& v : list) put(v);
    }
    template <typename K, typename V>
    void put(const std::map<K, V>& table) {
        put(static_cast<std::uint64_t>(table.size()));
        for (const auto& [key, value] : table) {
            put(key);
            put(value);
        }
    }

    const std::string& bytes() const { return bytes_; }

private:
    void putLE(std::uint64_t v, int width);
    std::string bytes_;
};

class ByteReader {
public:
    // `bytes` must outlive the reader; `label` names the file in messages ("the model bundle x").
    ByteReader(std::string_view bytes, std::string label);

    void get(bool& v);
    void get(char& v) { v = static_cast<char>(take(1)); }
    void get(std::uint8_t& v) { v = static_cast<std::uint8_t>(take(1)); }
    void get(std::int16_t& v) { v = static_cast<std::int16_t>(take(2)); }
    void get(std::int32_t& v) { v = static_cast<std::int32_t>(take(4)); }
    void get(std::uint32_t& v) { v = static_cast<std::uint32_t>(take(4)); }
    void get(std::int64_t& v) { v = static_cast<std::int64_t>(take(8)); }
    void get(std::uint64_t& v) { v = take(8); }
    void get(double& v);
    void get(std::string& s);

    template <typename T>
    void get(std::vector<T>& list) {
        // Every element takes at least one byte, so a count beyond the bytes left is corrupt.
        list.assign(count(), T());
        for (T& v : list) get(v);
    }
    template <typename K, typename V>
    void get(std::map<K, V>& table) {
        table.clear();
        const std::size_t n = count();
        for (std::size_t i = 0; i < n; ++i) {
            K key;
            V value;
            get(key);
            get(value);
            if (!table.empty() && !(table.rbegin()->first < key)) fail("map keys out of order");
            table.emplace_hint(table.end(), std::move(key), std::move(value));
        }
    }

    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }  // bytes read so far
    // Refuses bytes left over after the last value.
    void expectEnd() const;
    [[noreturn]] void fail(const std::string& problem) const;

private:
    std::uint64_t take(int width);
    std::size_t count();
    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::string label_;
};

// The one codec style of these files: a record's fields are listed once, in file order, in a
// function template `fields(record, field)` that calls field(member) for each; writing walks it
// with a FieldWriter, reading with a FieldReader, so the two sides cannot drift apart. A field
// that is not a plain value gets an overload of operator() in a struct derived from these.
struct FieldWriter {
    ByteWriter& out;
    template <typename T>
    void operator()(const T& v) { out.put(v); }
};

struct FieldReader {
    ByteReader& in;
    template <typename T>
    void operator()(T& v) { in.get(v); }
};
