#include "base/page_buffer.h"

#include <sys/mman.h>

#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Huge pages are a request the system may ignore; the buffer works either way.
void preferHugePages(void* at, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    ::madvise(at, bytes, MADV_HUGEPAGE);
#else
    (void)at;
    (void)bytes;
#endif
}

}  // namespace

PageBuffer::~PageBuffer() {
    if (data_ != nullptr) ::munmap(data_, capacity_);
}

void PageBuffer::grow(std::size_t bytes) {
    if (bytes <= capacity_) return;
    // Sizes in whole huge pages from a megabyte on: the system gives huge pages only to whole
    // aligned stretches of them (and places a mapping of such a size on such a boundary), and
    // faults in a buffer of small pages one page at a time.
    if (bytes >= kHugePage / 2) bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* at = data_ == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                : ::mremap(data_, capacity_, bytes, MREMAP_MAYMOVE);
    if (at == MAP_FAILED) throw std::bad_alloc();
    preferHugePages(at, bytes);
    data_ = static_cast<char*>(at);
    capacity_ = bytes;
}
