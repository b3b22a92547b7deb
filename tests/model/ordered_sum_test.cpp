// The long sums in order: every result bit for bit that of the plain loop, which rounds after
// each term, on both kernels; stretches that leave the fast way (ties, a term of the other sign,
// a sum crossing into the next binade, values that are not numbers) among them.
#include "model/ordered_sum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

double plainLoop(double sum, const std::vector<double>& v) {
    for (double x : v) sum += x;
    return sum;
}

void expectLoopBits(double start, const std::vector<double>& v) {
    const double want = plainLoop(start, v);
    for (SumKernel kernel : {SumKernel::Best, SumKernel::Portable}) {
        const double got = addInOrder(start, v.data(), v.size(), kernel);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
            << "start " << start << " terms " << v.size() << " portable " << (kernel == SumKernel::Portable);
    }
}

}  // namespace

// Worked by hand: from 1 (grid 2^-52), each term 2^-53 is a tie; the plain loop rounds each
// step to the even neighbour, 1 itself, while the exact total would be 1 + 2^-46. From
// 1 + 2^-52 the first tie goes up to the even 1 + 2^-51 and the later ones stay there.
TEST(OrderedSum, TiesRoundToTheEvenSumAtEachStep) {
    const std::vector<double> halves(128, std::ldexp(1.0, -53));
    for (SumKernel kernel : {SumKernel::Best, SumKernel::Portable}) {
        EXPECT_EQ(addInOrder(1.0, halves.data(), halves.size(), kernel), 1.0);
        EXPECT_EQ(addInOrder(1.0 + std::ldexp(1.0, -52), halves.data(), halves.size(), kernel),
                  1.0 + std::ldexp(1.0, -51));
    }
}

// Log-likelihood sums as the training forms them: negative terms of a few units, a sum growing
// through many binades from 0; then mixed signs, tiny and huge terms, ties planted in long
// stretches, and lengths that are no multiple of the stretch.
TEST(OrderedSum, MatchesThePlainLoop) {
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> logs(-14.0, -0.5);
    for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 1000u, 100000u}) {
        std::vector<double> v(n);
        for (double& x : v) x = logs(rng);
        expectLoopBits(0.0, v);
        expectLoopBits(-3.5e6, v);
    }
    std::vector<double> v(5000);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (double& x : v) x = unit(rng) * std::ldexp(1.0, static_cast<int>(rng() % 120) - 60);
    expectLoopBits(0.0, v);
    expectLoopBits(1e-3, v);
    // Terms on the grid's half steps of a sum near 2^20: ties all through.
    for (double& x : v) x = -static_cast<double>(rng() % 64) * std::ldexp(1.0, 20 - 53);
    expectLoopBits(-1048576.0 - 0.25, v);
    // A sum that crosses from one binade into the next inside a stretch, and one that lands on
    // the binade's edge.
    std::vector<double> ones(640, -1.0 / 64);
    expectLoopBits(-1.0 + 1.0 / 64, ones);
    expectLoopBits(-2.0 + 10.0, ones);
}

TEST(OrderedSum, ValuesThatAreNoNumbersOrAtTheLimits) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double huge = std::numeric_limits<double>::max();
    std::vector<double> v(300, -2.5);
    for (double special : {-inf, inf, nan, tiny, -0.0, 0.0, huge, -huge}) {
        std::vector<double> w = v;
        w[170] = special;
        expectLoopBits(-1.0, w);
        expectLoopBits(-0.0, w);
    }
    expectLoopBits(-huge, v);
    expectLoopBits(tiny, v);
    // A sum that is not a number, or infinite, stays so.
    EXPECT_TRUE(std::isnan(addInOrder(nan, v.data(), v.size())));
    EXPECT_EQ(addInOrder(-inf, v.data(), v.size()), -inf);
}
