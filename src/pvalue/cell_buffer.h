#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

// Cells of one layer of the grid, in memory of its own. A wide grid takes hundreds of
// megabytes, and taking fresh memory a small page at a time (a fault each) costs more than the
// programme's arithmetic: the cells are asked for in huge pages where the system gives them. The
// cells are not cleared here; the programme clears every band before it fills it.
class CellBuffer {
public:
    CellBuffer() = default;
    CellBuffer(const CellBuffer&) = delete;
    CellBuffer& operator=(const CellBuffer&) = delete;
    ~CellBuffer() { std::free(cells_); }

    // Room for `cells` cells at least; what the cells held is lost when it grows.
    void reserve(std::size_t cells) {
        if (cells <= size_) return;
        constexpr std::size_t kHugePage = std::size_t{2} << 20;
        const std::size_t bytes = (cells * sizeof(double) + kHugePage - 1) / kHugePage * kHugePage;
        void* memory = std::aligned_alloc(kHugePage, bytes);
        if (memory == nullptr) throw std::bad_alloc();
        madvise(memory, bytes, MADV_HUGEPAGE);
        std::free(cells_);
        cells_ = static_cast<double*>(memory);
        size_ = bytes / sizeof(double);
    }
    double* data() { return cells_; }
    const double* data() const { return cells_; }
    std::size_t size() const { return size_; }
    void swap(CellBuffer& other) {
        std::swap(cells_, other.cells_);
        std::swap(size_, other.size_);
    }

private:
    double* cells_ = nullptr;
    std::size_t size_ = 0;
};
