// How large a model may grow. A chain of Markov order k over a motif of width w may hold, per
// structure, a value for every string of k+1 letters of a, c, g and t at every position: about
// w x 4^(k+1) table entries. The background model counts them from every window of its file, so
// at high orders they run to gigabytes and the training to minutes; a model beyond the limit is
// refused before it is trained, and a saved one before its tables are read.
#pragma once
#include <cstdint>
#include <string>

// The most table entries a model may need per structure (64 Mi).
inline constexpr std::uint64_t kMaxTableEntries = std::uint64_t{1} << 26;

// w x 4^(k+1), or UINT64_MAX when that does not fit in 64 bits; a negative width or order
// counts as 0.
std::uint64_t tableEntries(long long width, long long order);

// The Markov order a training asks of a motif of `width` letters with the setting MaxMcOrder
// `maxMcOrder`: its absolute value, as the model reads it, and at most width - 1, as no model
// can go beyond the last position (at least 0).
long long requestedOrder(int maxMcOrder, long long width);

// Throws a RunError when the model of motif `name` (`source`: the file it came from) of this
// width and order would need more than kMaxTableEntries entries; the message tells what it would
// need, the limit, and the highest MaxMcOrder that fits.
void requireTablesWithinLimit(const std::string& name, const std::string& source, long long width, long long order);
