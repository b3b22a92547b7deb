#include "scan/shared_screen.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int kLetters = SharedScreen::kTableLetters;
constexpr std::size_t kEntries = SharedScreen::kEntries;
constexpr int kLanes = SharedScreen::kLanes;
// Lane values: the first table's within [kLow, kHigh], the later tables' within [kLow, 0].
// Summed with saturation in table order, a sum never passes kHigh and is only ever raised
// (when it would fall below kLow, where it stays negative), so its sign is the sign of the
// exact sum or it is negative where the exact sum is.
constexpr std::int64_t kHigh = 127;
constexpr std::int64_t kLow = -128;

// x / 2^s rounded up.
std::int64_t shiftUp(std::int64_t x, int s) { return (x + ((std::int64_t{1} << s) - 1)) >> s; }

// The screening kernels: per window (every window below n, or those listed in `in`), the sum of
// one entry of each of the first Tables tables (with saturation in the vector kernel, exact in
// the plain one: the same signs); masks[w] gets the lanes whose sum is not negative, and the
// windows with some such lane are listed in `out` (which may be `in`), their count returned.
template <int Tables, bool Listed>
std::size_t screenPlain(const std::int8_t* values, const PackedWindows& pw, const std::uint16_t* in, std::size_t n,
                        std::uint32_t* masks, std::uint16_t* out) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t w = Listed ? in[k] : k;
        std::int32_t sum[kLanes] = {};
        for (int t = 0; t < Tables; ++t) {
            const std::size_t code = (pw.forward[w] >> (2 * kLetters * t)) & (kEntries - 1);
            const std::int8_t* e = values + (static_cast<std::size_t>(t) * kEntries + code) * kLanes;
            for (int l = 0; l < kLanes; ++l) sum[l] += e[l];
        }
        std::uint32_t m = 0;
        for (int l = 0; l < kLanes; ++l) m |= static_cast<std::uint32_t>(sum[l] >= 0) << l;
        masks[w] = m;
        out[kept] = static_cast<std::uint16_t>(w);
        kept += m != 0;
    }
    return kept;
}

#if defined(__x86_64__)
template <int Tables, bool Listed>
__attribute__((target("avx2"))) std::size_t screenAvx2(const std::int8_t* values, const PackedWindows& pw,
                                                       const std::uint16_t* in, std::size_t n, std::uint32_t* masks,
                                                       std::uint16_t* out) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t w = Listed ? in[k] : k;
        const std::uint64_t word = pw.forward[w];
        __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(values + (word & (kEntries - 1)) * kLanes));
        for (int t = 1; t < Tables; ++t) {
            const std::size_t code = (word >> (2 * kLetters * t)) & (kEntries - 1);
            const std::int8_t* e = values + (static_cast<std::size_t>(t) * kEntries + code) * kLanes;
            s = _mm256_adds_epi8(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(e)));
        }
        const std::uint32_t m = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(s));
        masks[w] = m;
        out[kept] = static_cast<std::uint16_t>(w);
        kept += m != 0;
    }
    return kept;
}
#endif

bool processorHasAvx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

template <int Tables, bool Listed>
std::size_t screenWith(bool vectors, const std::int8_t* values, const PackedWindows& pw, const std::uint16_t* in,
                       std::size_t n, std::uint32_t* masks, std::uint16_t* out) {
#if defined(__x86_64__)
    if (vectors) return screenAvx2<Tables, Listed>(values, pw, in, n, masks, out);
#endif
    (void)vectors;
    return screenPlain<Tables, Listed>(values, pw, in, n, masks, out);
}

// The tables' sums over the windows: with firstTwo the first two tables over every window and
// all tables only over the windows those let through (the later tables never raise a sum),
// else all tables over every window; every window with another letter in the letters read
// listed with every lane.
template <int Tables>
std::size_t screenAll(bool vectors, const std::int8_t* values, const PackedWindows& pw, std::size_t count,
                      std::uint32_t otherMask, std::uint32_t usedLanes, bool firstTwo, std::uint32_t* masks,
                      std::uint16_t* passed) {
    if (pw.anyOther) {
        screenWith<Tables, false>(vectors, values, pw, nullptr, count, masks, passed);
        std::size_t kept = 0;
        for (std::size_t w = 0; w < count; ++w) {
            masks[w] = (pw.other[w] & otherMask) != 0 ? usedLanes : masks[w] & usedLanes;
            passed[kept] = static_cast<std::uint16_t>(w);
            kept += masks[w] != 0;
        }
        return kept;
    }
    constexpr int kFirst = Tables < 2 ? Tables : 2;
    std::size_t kept = count;
    if (firstTwo || Tables == kFirst) kept = screenWith<kFirst, false>(vectors, values, pw, nullptr, count, masks, passed);
    if constexpr (Tables > kFirst) {
        if (firstTwo) kept = screenWith<Tables, true>(vectors, values, pw, passed, kept, masks, passed);
        else kept = screenWith<Tables, false>(vectors, values, pw, nullptr, count, masks, passed);
    }
    std::size_t out = 0;
    for (std::size_t k = 0; k < kept; ++k) {
        const std::size_t w = passed[k];
        masks[w] &= usedLanes;
        passed[out] = static_cast<std::uint16_t>(w);
        out += masks[w] != 0;
    }
    return out;
}

}  // namespace

SharedScreen::SharedScreen(const std::vector<Member>& members, const ForEachIndex& forEach)
    : vectors_(processorHasAvx2()) {
    int widest = 1;
    for (const Member& m : members) widest = std::max(widest, m.width);
    tables_ = std::clamp((widest + kLetters - 1) / kLetters, 1, kMaxTables);
    otherMask_ = widest >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << widest) - 1;
    values_.assign(static_cast<std::size_t>(tables_) * kEntries * kLanes + 64, 0);
    struct Reading {
        const Member* member;
        int reading;
    };
    std::vector<Reading> readings;
    for (const Member& m : members) {
        lanes_.push_back(used_);
        for (int r = 0; r < m.readings; ++r, ++used_) readings.push_back({&m, r});
    }
    // A lane's values depend on its reading alone: worked out side by side, then laid into the
    // tables' entries.
    std::vector<std::vector<std::int8_t>> columns(readings.size());
    forEach(readings.size(), [&](std::size_t l) {
        columns[l] = laneValues(*readings[l].member->bounds, readings[l].member->width, readings[l].reading);
    });
    std::int8_t* out = const_cast<std::int8_t*>(alignedValues());
    for (std::size_t l = 0; l < columns.size(); ++l)
        for (std::size_t e = 0; e < columns[l].size(); ++e) out[e * kLanes + l] = columns[l][e];
    // A lane no reading uses would sum to 0 and so stand on every window, and the first tables
    // would then set none aside: its first table says "never" instead.
    for (std::size_t code = 0; code < kEntries; ++code)
        for (int l = used_; l < kLanes; ++l) out[code * kLanes + static_cast<std::size_t>(l)] = kLow;
    chooseSteps();
}

// Two tables first pay when they set aside most windows of random letters on their own; when
// some lane stands on most windows after them, every table goes over every window at once.
void SharedScreen::chooseSteps() {
    if (tables_ <= 2) return;
    const auto pw = std::make_unique<PackedWindows>();
    std::uint64_t state = 0x5EED5EED5EEDULL;
    for (std::size_t w = 0; w < PackedWindows::kCapacity; ++w) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        pw->forward[w] = state ^ (state >> 29);
    }
    pw->count = PackedWindows::kCapacity;
    std::vector<std::uint32_t> masks(PackedWindows::kCapacity);
    std::vector<std::uint16_t> passed(PackedWindows::kCapacity);
    screenPlain<2, false>(alignedValues(), *pw, nullptr, pw->count, masks.data(), passed.data());
    const std::uint32_t usedLanes = used_ >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << used_) - 1;
    std::size_t kept = 0;
    for (std::uint32_t m : masks) kept += (m & usedLanes) != 0;
    firstTwo_ = kept * 2 < pw->count;
}

const std::int8_t* SharedScreen::alignedValues() const {
    return values_.data() + (64 - reinterpret_cast<std::uintptr_t>(values_.data()) % 64) % 64;
}

// The lane of one reading: per table and entry, the largest sum its groups can reach with the
// entry's letters, less what the reading needs, in the lanes' common scale.
std::vector<std::int8_t> SharedScreen::laneValues(const BoundTables& bounds, int width, int reading) const {
    const bool mirrored = reading == 1 || reading == 2;
    const bool complemented = reading == 1 || reading == 3;
    std::vector<std::int64_t> sums(static_cast<std::size_t>(tables_) * kEntries, 0);
    std::int64_t constant = 0;
    for (int g = 0; g < bounds.groupCount(); ++g) {
        const BoundTables::Group& gr = bounds.group(g);
        const std::int16_t* v = bounds.groupValues(g);
        const std::size_t used = std::size_t{1} << (2 * gr.size);
        // The table each position of the group falls in with this reading (-1: past them all).
        std::array<int, BoundTables::kGroupPositions> offset{}, part{};
        std::vector<int> parts;
        for (int s = 0; s < gr.size; ++s) {
            offset[s] = mirrored ? width - 1 - gr.pos[s] : gr.pos[s];
            part[s] = offset[s] < tables_ * kLetters ? offset[s] / kLetters : -1;
            if (part[s] >= 0 && std::find(parts.begin(), parts.end(), part[s]) == parts.end()) parts.push_back(part[s]);
        }
        if (parts.empty()) {
            constant += *std::max_element(v, v + used);
            continue;
        }
        // Split into one function per table by successive maxima: each table takes the largest
        // value left for its letters, the rest keeps what stays below that (never positive).
        // Their sum is never below the group's value, and equals it when the group's value is
        // itself a sum over the tables' positions. Of the two orders of taking the tables, the
        // one whose functions are lower on average.
        struct Piece {
            int table;
            std::vector<int> slots;
            std::vector<std::int64_t> top;  // by the letters of the slots, the first lowest
        };
        auto split = [&](const std::vector<int>& order) {
            std::vector<Piece> pieces;
            std::vector<std::int64_t> rest(v, v + used);
            for (std::size_t i = 0; i < order.size(); ++i) {
                Piece pc{order[i], {}, {}};
                for (int s = 0; s < gr.size; ++s)
                    if (part[s] == pc.table) pc.slots.push_back(s);
                auto keyOf = [&](std::size_t k) {
                    std::size_t key = 0;
                    for (std::size_t j = 0; j < pc.slots.size(); ++j) key |= ((k >> (2 * pc.slots[j])) & 3) << (2 * j);
                    return key;
                };
                pc.top.assign(std::size_t{1} << (2 * pc.slots.size()), std::numeric_limits<std::int64_t>::min());
                for (std::size_t k = 0; k < used; ++k) pc.top[keyOf(k)] = std::max(pc.top[keyOf(k)], rest[k]);
                if (i + 1 < order.size())
                    for (std::size_t k = 0; k < used; ++k) rest[k] -= pc.top[keyOf(k)];
                pieces.push_back(std::move(pc));
            }
            return pieces;
        };
        auto mean = [](const std::vector<Piece>& pieces) {
            double m = 0.0;
            for (const Piece& pc : pieces) {
                double sum = 0.0;
                for (std::int64_t x : pc.top) sum += static_cast<double>(x);
                m += sum / static_cast<double>(pc.top.size());
            }
            return m;
        };
        std::vector<Piece> pieces = split(parts);
        if (parts.size() > 1) {
            std::vector<Piece> other = split(std::vector<int>(parts.rbegin(), parts.rend()));
            if (mean(other) < mean(pieces)) pieces = std::move(other);
        }
        for (const Piece& pc : pieces) {
            const int t = pc.table;
            std::int64_t* row = sums.data() + static_cast<std::size_t>(t) * kEntries;
            for (std::size_t c = 0; c < kEntries; ++c) {
                std::size_t key = 0;
                for (std::size_t j = 0; j < pc.slots.size(); ++j) {
                    std::size_t letter = (c >> (2 * (offset[pc.slots[j]] - t * kLetters))) & 3;
                    if (complemented) letter = 3 - letter;
                    key |= letter << (2 * j);
                }
                row[c] += pc.top[key];
            }
        }
    }
    // Table 0 carries the tops of the later tables, the groups past them and the need; the later
    // tables carry what their entries fall short of their top.
    std::vector<std::int64_t> top(tables_);
    for (int t = 0; t < tables_; ++t) {
        const std::int64_t* row = sums.data() + static_cast<std::size_t>(t) * kEntries;
        top[t] = *std::max_element(row, row + kEntries);
    }
    std::int64_t lift = constant - bounds.packedNeed();
    for (int t = 1; t < tables_; ++t) lift += top[t];
    const std::int64_t high = top[0] + lift;
    int shift = 0;
    while (shiftUp(high, shift) > kHigh) ++shift;
    std::vector<std::int8_t> out(static_cast<std::size_t>(tables_) * kEntries);
    for (int t = 0; t < tables_; ++t) {
        const std::int64_t* row = sums.data() + static_cast<std::size_t>(t) * kEntries;
        const std::int64_t add = t == 0 ? lift : -top[t];
        for (std::size_t c = 0; c < kEntries; ++c)
            out[static_cast<std::size_t>(t) * kEntries + c] =
                static_cast<std::int8_t>(std::max(shiftUp(row[c] + add, shift), kLow));
    }
    return out;
}

std::size_t SharedScreen::screen(const PackedWindows& pw, std::size_t count, std::uint32_t* masks,
                                std::uint16_t* passed) const {
    const std::int8_t* values = alignedValues();
    const std::uint32_t usedLanes = used_ >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << used_) - 1;
    switch (tables_) {
        case 1: return screenAll<1>(vectors_, values, pw, count, otherMask_, usedLanes, firstTwo_, masks, passed);
        case 2: return screenAll<2>(vectors_, values, pw, count, otherMask_, usedLanes, firstTwo_, masks, passed);
        case 3: return screenAll<3>(vectors_, values, pw, count, otherMask_, usedLanes, firstTwo_, masks, passed);
        default: return screenAll<4>(vectors_, values, pw, count, otherMask_, usedLanes, firstTwo_, masks, passed);
    }
}
