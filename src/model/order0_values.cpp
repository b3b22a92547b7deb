#include "model/order0_values.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// One window the scalar way, with the same additions in the same order.
double windowValue(const Order0Layout& layout, const std::uint8_t* x) {
    constexpr int R = Order0Layout::kMaxCodes;
    double I = 0.0;
    double A = 0.0;
    for (int j = 0; j < layout.independent; ++j) I += layout.tables[j * R + x[layout.pos[j]]];
    for (int j = layout.independent; j < layout.count; ++j) A += layout.tables[j * R + x[layout.pos[j]]];
    return I + A;
}

#if defined(__x86_64__)
// Eight letter codes widened to lane indices.
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512i lanes(const std::uint8_t* codes) {
    return _mm512_maskz_cvtepu8_epi64(0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes)));
}

// Tables first .. end-1 added up, from 0 in list order, for the G groups of eight windows
// from codes + s: each group's additions wait on one another, the groups' do not.
template <int G>
[[gnu::target("avx512f"), gnu::always_inline]] inline void fold(const Order0Layout& layout, int first, int end,
                                                               const std::uint8_t* codes, std::size_t s,
                                                               __m512d* acc) {
    constexpr int R = Order0Layout::kMaxCodes;
    for (int g = 0; g < G; ++g) acc[g] = _mm512_setzero_pd();
    for (int j = first; j < end; ++j) {
        // The sixteen values of the table, in two registers, picked by each window's code.
        const __m512d low = _mm512_loadu_pd(layout.tables + j * R);
        const __m512d high = _mm512_loadu_pd(layout.tables + j * R + 8);
        const std::uint8_t* x = codes + s + layout.pos[j];
        for (int g = 0; g < G; ++g)
            acc[g] = _mm512_add_pd(acc[g], _mm512_permutex2var_pd(low, lanes(x + 8 * g), high));
    }
}

template <int G>
[[gnu::target("avx512f"), gnu::always_inline]] inline void groups(const Order0Layout& layout,
                                                                 const std::uint8_t* codes, std::size_t s,
                                                                 double* out) {
    __m512d I[G], A[G];
    fold<G>(layout, 0, layout.independent, codes, s, I);
    fold<G>(layout, layout.independent, layout.count, codes, s, A);
    for (int g = 0; g < G; ++g) _mm512_storeu_pd(out + s + 8 * g, _mm512_add_pd(I[g], A[g]));
}

[[gnu::target("avx512f")]] void valuesWide(const Order0Layout& layout, const std::uint8_t* codes,
                                           std::size_t windows, double* out) {
    std::size_t s = 0;
    for (; s + 32 <= windows; s += 32) groups<4>(layout, codes, s, out);
    for (; s + 8 <= windows; s += 8) groups<1>(layout, codes, s, out);
    for (; s < windows; ++s) out[s] = windowValue(layout, codes + s);
}
#endif

}  // namespace

// Other processors have no such kernel: their callers take the pair kernel instead.
bool order0ValuesAvailable(int radix) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx512f");
    return wide && radix <= Order0Layout::kMaxCodes;
#else
    (void)radix;
    return false;
#endif
}

void order0Values(const Order0Layout& layout, const std::uint8_t* codes, std::size_t windows, double* out) {
#if defined(__x86_64__)
    valuesWide(layout, codes, windows, out);
#else
    for (std::size_t s = 0; s < windows; ++s) out[s] = windowValue(layout, codes + s);
#endif
}
