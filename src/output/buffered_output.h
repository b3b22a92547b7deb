// An output file written through a large buffer with plain write(2). Used for the hit file,
// which can hold hundreds of millions of lines.
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "base/atomic_file.h"

class BufferedOutput {
public:
    static constexpr std::size_t kCapacity = std::size_t(1) << 20;

    // Starts the file `path`, which takes the place of what holds that name at close (see
    // AtomicFile). When it cannot be created, throws a RunError of `openFailPrefix` and the path.
    BufferedOutput(const std::string& path, const char* openFailPrefix);
    // An output kept in memory, for text formatted on another thread and written into a file
    // in its turn (moveTo).
    BufferedOutput();
    ~BufferedOutput();
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    // Room for n more bytes in the buffer (n <= kCapacity); returns where they go. The caller
    // writes at most n bytes there and then calls commit with the end of what it wrote.
    char* reserve(std::size_t n) {
        if (kCapacity - used_ < n) flush();
        return buf_.get() + used_;
    }
    void commit(char* end) { used_ = static_cast<std::size_t>(end - buf_.get()); }

    void write(const char* data, std::size_t n);
    void write(const std::string& s) { write(s.data(), s.size()); }

    // Writes what this output kept in memory into `file` and empties it.
    void moveTo(BufferedOutput& file);

    // Writes out the buffer, closes the file and puts it in place. Every write that fails, here
    // or when the buffer fills, throws "can't write file:<path>". A file not closed is dropped.
    void close();

private:
    void flush();
    [[noreturn]] void writeFailed();

    std::string path_;
    AtomicFile file_;
    int fd_ = -1;  // file_'s descriptor, or our own for a file written in place
    std::unique_ptr<char[]> buf_;
    std::size_t used_ = 0;
    bool inMemory_ = false;
    std::string kept_;  // in memory: what the full buffers held
};
