// A rectangular table of values stored row by row.
#pragma once
#include <cstddef>
#include <vector>

// Keeps each row as a vector of its own, so row widths can differ and indexing is not
// bounds-checked.
template <typename T>
class matrix {
public:
    std::vector<std::vector<T>> rows;

    matrix(int nrow = 0, int ncol = 0)
        : rows(nrow > 0 ? nrow : 0, std::vector<T>(ncol > 0 ? ncol : 0, T())) {}

    std::vector<T>& operator[](std::size_t i) { return rows[i]; }
    const std::vector<T>& operator[](std::size_t i) const { return rows[i]; }
    std::size_t size() const { return rows.size(); }
    // Added rows start empty, so the caller must widen each one before indexing its columns.
    void resize(std::size_t n) { rows.resize(n); }
};
