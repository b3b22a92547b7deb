/*
 * Turns a motif width and a Markov order into a number of table entries and throws when that
 * number passes kMaxTableEntries. The number saturates at the 64-bit maximum instead of wrapping,
 * so the check and the search for a fitting order can compare it with the limit directly.
 */
#include "model/table_limit.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/run_error.h"

std::uint64_t tableEntries(long long width, long long order) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t w = static_cast<std::uint64_t>(std::max(width, 0LL));
    const std::uint64_t k = static_cast<std::uint64_t>(std::max(order, 0LL));
    if (w == 0) return 0;
    // 4^(k+1) = 2^(2k+2); the product fits while w has that many bits to spare.
    if (k >= 31) return kMax;
    const unsigned shift = static_cast<unsigned>(2 * k + 2);
    // k is at most 30 here, so the shift is at most 62 and well defined. Width 10 at order 2 gives
    // 10 << 6 = 640.
    if (w > (kMax >> shift)) return kMax;
    return w << shift;
}

long long requestedOrder(int maxMcOrder, long long width) {
    // Widened before the sign is turned, since the lowest int has no positive counterpart in an
    // int. Order -3 at width 3 gives min(3, 2) = 2.
    const long long order = maxMcOrder < 0 ? -static_cast<long long>(maxMcOrder) : maxMcOrder;
    return std::max(0LL, std::min(order, width - 1));
}

void requireTablesWithinLimit(const std::string& name, const std::string& source, long long width, long long order) {
    const std::uint64_t need = tableEntries(width, order);
    if (need <= kMaxTableEntries) return;
    const std::string needText =
        need == std::numeric_limits<std::uint64_t>::max() ? "more than 2^64" : "about " + std::to_string(need);
    std::string message = "Error: the model of motif " + name + " (" + source + ") would need " + needText +
                          " table entries per structure (width " + std::to_string(width) + " x 4^" +
                          std::to_string(std::max(order, 0LL) + 1) + " at Markov order " +
                          std::to_string(std::max(order, 0LL)) + "), more than the limit of " +
                          std::to_string(kMaxTableEntries) + " (64 Mi)";
    // Climbs to the highest order that fits, staying below the refused one; -1 means that not even
    // order 0 fits. Width 10 stops at 10: 10 x 4^11 = 41943040 fits, 10 x 4^12 does not.
    long long fits = -1;
    while (tableEntries(width, fits + 1) <= kMaxTableEntries && fits + 1 < order) ++fits;
    if (fits >= 0)
        message += ": lower MaxMcOrder to " + std::to_string(fits) + " or less";
    else
        message += " even at Markov order 0: the motif is too wide";
    throw RunError(message + "\n");
}
