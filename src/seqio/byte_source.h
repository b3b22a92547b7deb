// The bytes of an input file as they were before any compression: a plain file, a gzip or
// BGZF file (told apart by their first two bytes, never by the name), or standard input
// for the name "-", plain or compressed alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct hFILE;
struct BGZF;

class ByteSource {
public:
    ByteSource() = default;
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // False when the file cannot be opened. A file that opens but cannot be read (a
    // directory, say) opens here and fails on its first read.
    bool open(const std::string& name);
    bool is_open() const { return open_; }
    void close();

    // Copies up to n bytes to dest and returns how many; fewer than n only at the end of the
    // data. -1 on a read error, on damaged compressed data and on compressed data that stops
    // before its end (BGZF data without its end-of-file block included), so that a damaged
    // file never reads as a shorter one.
    std::ptrdiff_t read(char* dest, std::size_t n);

    // For telling how far the reading has come: the file's size in bytes (0 when it is not
    // known, as for a pipe) and the bytes taken from it so far, both counted before
    // decompression.
    std::uint64_t size() const { return size_; }
    std::uint64_t consumed() const;
    bool compressed() const { return packed_ != nullptr; }

private:
    hFILE* plain_ = nullptr;  // uncompressed input
    BGZF* packed_ = nullptr;  // compressed input; owns the file it reads from
    bool open_ = false;
    bool broken_ = false;     // the start of the file could not be read: every read fails
    std::uint64_t size_ = 0;
};
