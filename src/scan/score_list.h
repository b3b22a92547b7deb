// ScoreList: a hit's scores, one per Markov order 0..order. Orders up to 3 (the common ones)
// keep their values inside the hit, so a hit costs no allocation of its own: hits are made on
// the scanning threads and freed on the writing one, and a heap block per hit made the
// allocator's cross-thread frees a hot spot. Longer lists go on the heap.
#pragma once
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

class ScoreList {
public:
    using value_type = double;
    using iterator = double*;
    using const_iterator = const double*;

    ScoreList() = default;
    ScoreList(const ScoreList& other) { assign(other.begin(), other.end()); }
    ScoreList(ScoreList&& other) noexcept { take(other); }
    ScoreList& operator=(const ScoreList& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    ScoreList& operator=(ScoreList&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }

    template <typename It>
    void assign(It first, It last) {
        const auto n = static_cast<std::size_t>(std::distance(first, last));
        if (n <= kInline) {
            heap_.reset();
        } else if (n > heapSize_ || !heap_) {
            heap_ = std::make_unique<double[]>(n);
            heapSize_ = n;
        }
        size_ = n;
        std::copy(first, last, data());
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    double* data() { return heap_ ? heap_.get() : inline_; }
    const double* data() const { return heap_ ? heap_.get() : inline_; }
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

    void take(ScoreList& other) {
        size_ = other.size_;
        heapSize_ = other.heapSize_;
        heap_ = std::move(other.heap_);
        std::copy(other.inline_, other.inline_ + kInline, inline_);
        other.size_ = 0;
        other.heapSize_ = 0;
    }

    double inline_[kInline] = {};
    std::unique_ptr<double[]> heap_;
    std::size_t heapSize_ = 0;
    std::size_t size_ = 0;
};
