#include "base/temp_registry.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// A slot is free (0), being filled (1) or holds a path (2). A handler only reads slots in the
// last state; a slot being filled is skipped, its file not created yet.
enum : int { kFree = 0, kFilling = 1, kHeld = 2 };

// As many as a run can have open at once: the hit file, the BED file and the histogram files
// written side by side by every thread.
constexpr int kSlots = 1100;

// States apart from the paths: a handler reads every state but only the paths in use.
std::atomic<int> states[kSlots];
char paths[kSlots][PATH_MAX];

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free slot states");

}  // namespace

namespace temp_registry {

int add(const char* path) noexcept {
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!states[i].compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        std::memcpy(paths[i], path, length + 1);
        states[i].store(kHeld, std::memory_order_release);
        return i;
    }
    return -1;
}

void release(int slot) noexcept {
    if (slot >= 0 && slot < kSlots) states[slot].store(kFree, std::memory_order_release);
}

void removeRegisteredTempFiles() noexcept {
    for (int i = 0; i < kSlots; ++i)
        if (states[i].load(std::memory_order_acquire) == kHeld) ::unlink(paths[i]);
}

}  // namespace temp_registry
