// The record buffer: what it holds survives every growth, wherever the mapping moves, and a
// size the system cannot give is std::bad_alloc (the run's "not enough memory"), not a crash.
#include "base/page_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>

TEST(PageBuffer, GrowingKeepsTheBytesWritten) {
    PageBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 0u);
    std::size_t written = 0;
    // From one byte to 64 MB, each step filling what was added with a pattern of its offset.
    for (std::size_t size = 1; size <= (std::size_t{1} << 26); size *= 8) {
        buffer.grow(size);
        ASSERT_GE(buffer.capacity(), size);
        for (std::size_t j = written; j < size; ++j) buffer.data()[j] = static_cast<char>(j * 7 % 251);
        written = size;
        std::size_t wrong = 0;
        for (std::size_t j = 0; j < written; ++j) wrong += buffer.data()[j] != static_cast<char>(j * 7 % 251);
        EXPECT_EQ(wrong, 0u) << "after growing to " << size;
    }
    // A smaller size changes nothing.
    const char* before = buffer.data();
    const std::size_t capacity = buffer.capacity();
    buffer.grow(10);
    EXPECT_EQ(buffer.data(), before);
    EXPECT_EQ(buffer.capacity(), capacity);
}

TEST(PageBuffer, ASizeTheSystemCannotGiveIsBadAlloc) {
    PageBuffer fresh;
    EXPECT_THROW(fresh.grow(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
    EXPECT_EQ(fresh.capacity(), 0u);
    PageBuffer used;
    used.grow(4096);
    used.data()[4095] = 'x';
    EXPECT_THROW(used.grow(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
    EXPECT_EQ(used.capacity(), 4096u);
    EXPECT_EQ(used.data()[4095], 'x');
}
