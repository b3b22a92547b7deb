// The order-0 log-likelihoods of consecutive background windows, eight windows at a time with
// the letter tables held in vector registers (processors with AVX-512). The order-0 chain is a
// sum of one table value per window position; a look-up from memory per position and window
// was the larger part of a motif's background training.
#pragma once
#include <cstddef>
#include <cstdint>

struct Order0Layout {
    // Table j (kMaxCodes doubles, indexed by letter code) is read at window offset pos[j].
    // Tables 0 .. independent-1 add up to I, the others to A, each from 0 in list order; the
    // window's value is I + A (the additions of CompiledChain::linear at order 0).
    static constexpr int kMaxCodes = 16;
    const double* tables = nullptr;
    const int* pos = nullptr;
    int independent = 0;
    int count = 0;
};

// Whether order0Values can run here for chains of `radix` letter codes.
bool order0ValuesAvailable(int radix);

// out[s] = the value of the window starting at codes[s], s < windows; the codes of every
// window must be readable (windows + the largest offset bytes).
void order0Values(const Order0Layout& layout, const std::uint8_t* codes, std::size_t windows, double* out);
