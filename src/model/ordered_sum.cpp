#include "model/ordered_sum.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// While the running sum stays within one binade [2^e, 2^(e+1)) and every term has its sign,
// each rounded step lands on the grid of that binade, the multiples of g = 2^(e-52): the step
// adds the term rounded to the nearest multiple of g. Those roundings do not depend on one
// another, and in units of g the sum is a whole number below 2^53, so the rounded terms can
// be added in any order, exactly. Only a tie (a term exactly halfway between two multiples,
// settled by the parity of the sum) depends on the running sum; a stretch with a tie, a term
// of the other sign or not a number, or a sum that would leave its binade is added term by
// term.
constexpr std::size_t kStretch = 128;
constexpr double kTwo51 = 2251799813685248.0;  // terms in units below it round by the trick below
constexpr double kTwo52 = 4503599627370496.0;
constexpr double kTwo53 = 9007199254740992.0;

// The grid of the sum's binade: g and the factor that turns a term of the sum's sign into a
// number of units >= 0. False when the sum is zero, not finite, or so small or large that g
// or its inverse would not be a normal number.
bool gridOf(double sum, double& g, double& toUnits) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(sum);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased < 60 || biased > 2000) return false;
    g = std::bit_cast<double>(static_cast<std::uint64_t>(biased - 52) << 52);
    toUnits = std::bit_cast<double>((static_cast<std::uint64_t>(2046 - biased + 52) << 52) | (bits & (std::uint64_t{1} << 63)));
    return true;
}

// The sum moved on by `units` whole units of its grid, when it stays in its binade.
bool moveOnGrid(double& sum, double g, double toUnits, double units) {
    const double total = sum * toUnits + units;  // sum * toUnits: exact, in [2^52, 2^53)
    if (!(total < kTwo53)) return false;
    sum = std::copysign(total * g, sum);
    return true;
}

bool addStretch(double& sum, const double* v) {
    double g, toUnits;
    if (!gridOf(sum, g, toUnits)) return false;
    double units = 0.0;  // whole numbers below 2^53: exact in any order
    bool usable = true;
    for (std::size_t j = 0; j < kStretch; ++j) {
        const double t = v[j] * toUnits;         // exact: a power of two
        const double q = (t + kTwo52) - kTwo52;  // t to the nearest whole number, ties to even
        usable = usable && t >= 0.0 && t < kTwo51 && std::fabs(t - q) != 0.5;
        units += q;
    }
    return usable && moveOnGrid(sum, g, toUnits, units);
}

#if defined(__x86_64__)
[[gnu::target("avx512f")]] bool addStretchWide(double& sum, const double* v) {
    double g, toUnits;
    if (!gridOf(sum, g, toUnits)) return false;
    const __m512d scale = _mm512_set1_pd(toUnits);
    const __m512d two52 = _mm512_set1_pd(kTwo52);
    const __m512d two51 = _mm512_set1_pd(kTwo51);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d zero = _mm512_setzero_pd();
    // Two running totals and flag sets, so that each addition waits only on every other one.
    __m512d units[2] = {zero, zero};
    __mmask8 bad[2] = {0, 0};
    for (std::size_t j = 0; j < kStretch; j += 8) {
        const std::size_t k = (j / 8) % 2;
        const __m512d t = _mm512_mul_pd(_mm512_loadu_pd(v + j), scale);
        const __m512d q = _mm512_sub_pd(_mm512_add_pd(t, two52), two52);
        bad[k] |= _mm512_cmp_pd_mask(t, zero, _CMP_NGE_UQ);   // negative or not a number
        bad[k] |= _mm512_cmp_pd_mask(t, two51, _CMP_NLT_UQ);
        bad[k] |= _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(t, q)), half, _CMP_EQ_OQ);
        units[k] = _mm512_add_pd(units[k], q);
    }
    if (bad[0] | bad[1]) return false;
    double lanes[8];
    _mm512_storeu_pd(lanes, _mm512_add_pd(units[0], units[1]));
    return moveOnGrid(sum, g, toUnits, ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
                                           ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])));
}
#else
// Other processors have no wide kernel: the portable one does the same.
bool addStretchWide(double& sum, const double* v) { return addStretch(sum, v); }
#endif

}  // namespace

double addInOrder(double sum, const double* v, std::size_t n, SumKernel kernel) {
#if defined(__x86_64__)
    static const bool wideHere = __builtin_cpu_supports("avx512f");
#else
    constexpr bool wideHere = false;
#endif
    const bool wide = wideHere && kernel == SumKernel::Best;
    std::size_t i = 0;
    for (; i + kStretch <= n; i += kStretch) {
        if (wide ? addStretchWide(sum, v + i) : addStretch(sum, v + i)) continue;
        for (std::size_t j = i; j < i + kStretch; ++j) sum += v[j];
    }
    for (; i < n; ++i) sum += v[i];
    return sum;
}
