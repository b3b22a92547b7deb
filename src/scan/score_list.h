// ScoreList: a hit's scores, one per Markov order 0..order. Orders up to 3 (the common ones)
// keep their values inside the hit, so a hit costs no allocation of its own: hits are made on
// the scanning threads and freed on the writing one, and a heap block per hit made the
// allocator's cross-thread frees a hot spot. Longer lists go on the heap. The inline values
// and the heap pointer share their bytes, so that a hit stays small: hits are handed from
// thread to thread by the hundred thousand.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ScoreList {
public:
    using value_type = double;
    using iterator = double*;
    using const_iterator = const double*;

    ScoreList() = default;
    ~ScoreList() { release(); }
    ScoreList(const ScoreList& other) { assign(other.data(), other.size()); }
    ScoreList(ScoreList&& other) noexcept { take(other); }
    ScoreList& operator=(const ScoreList& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    ScoreList& operator=(ScoreList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    // The n values from `values` (which may lie within this list).
    void assign(const double* values, std::size_t n) {
        if (n <= kInline) {
            double kept[kInline];
            if (n > 0) std::memcpy(kept, values, n * sizeof(double));  // before the heap is let go
            release();
            if (n > 0) std::memcpy(store_.values, kept, n * sizeof(double));
        } else if (n <= capacity_) {
            std::memmove(store_.heap, values, n * sizeof(double));
        } else {
            double* fresh = new double[n];
            std::memcpy(fresh, values, n * sizeof(double));
            release();
            store_.heap = fresh;
            capacity_ = static_cast<std::uint32_t>(n);
        }
        size_ = static_cast<std::uint32_t>(n);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    double* data() { return capacity_ ? store_.heap : store_.values; }
    const double* data() const { return capacity_ ? store_.heap : store_.values; }
    double* begin() { return data(); }
    double* end() { return data() + size_; }
    const double* begin() const { return data(); }
    const double* end() const { return data() + size_; }
    double& operator[](std::size_t i) { return data()[i]; }
    double operator[](std::size_t i) const { return data()[i]; }

    // Same values in the same order (as vectors compare).
    friend bool operator==(const ScoreList& a, const std::vector<double>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const ScoreList& a, const ScoreList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    static constexpr std::size_t kInline = 4;

    void release() {
        if (capacity_) delete[] store_.heap;
        capacity_ = 0;
        size_ = 0;
    }
    // Takes other's values; this list holds none.
    void take(ScoreList& other) {
        store_ = other.store_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.capacity_ = 0;
        other.size_ = 0;
    }

    union Store {
        double values[kInline];
        double* heap;
    } store_{};
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;  // of the heap block; 0: the values are inline
};
