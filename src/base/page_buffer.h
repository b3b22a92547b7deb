// A byte buffer of whole pages mapped for it alone, that grows without copying what it holds.
// A record of a genome is read into one buffer that doubles as the record outgrows it; with
// heap memory every doubling copied the letters read so far and touched fresh pages for them,
// and the page faults of those copies cost as much as parsing the record. Here the mapping is
// moved and extended in place, and asks for huge pages, so that a record of 100 Mbp faults in
// a few dozen pages rather than tens of thousands.
#pragma once
#include <cstddef>

class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

    // Grows the buffer to at least `bytes`, keeping its contents (the data pointer may change).
    // Throws std::bad_alloc when the system gives no more memory.
    void grow(std::size_t bytes);

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};
