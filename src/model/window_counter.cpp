/*
 * Counts letters and letter strings at the motif positions, one record at a time. addRecord
 * rewrites the record's bytes as small codes, numbered by first appearance, then adds to a letter
 * array per independent position and to a string table per ordered index. Only strings of the full
 * length, order_ + 1, are counted; fillTables derives the shorter ones as sums and turns codes
 * back into letters. Flat keys are numbers in base codeCount_, so when a record brings new letters
 * growCodes has to rekey the earlier counts, or move them to hash maps for good, before that
 * record is counted.
 */
#include "model/window_counter.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/alphabet.h"

namespace {
// Upper bound on the flat count entries of all ordered indices together (4 bytes each).
constexpr std::size_t kDenseLimit = std::size_t{1} << 25;
// Interleaved copies of each flat count array.
constexpr std::size_t kCopies = 4;
// Windows of a record below which its strings are counted on one thread.
constexpr std::size_t kSharedWindows = std::size_t{1} << 15;
}  // namespace

WindowCounter::WindowCounter(std::size_t width, const std::vector<int>& indepPositions,
                             const std::vector<int>& positionOrder, int maxOrder, bool countTables)
    : width_(width),
      indep_(indepPositions),
      depCount_(static_cast<int>(positionOrder.size())),
      order_(maxOrder),
      countTables_(countTables && width > 0) {
    // 0xFF marks a byte that has no code yet; addRecord hands one out when it meets the mark.
    byteCode_.fill(0xFF);
    if (!countTables_) return;
    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    ring_.assign(static_cast<std::size_t>(depCount_) * K1, 0);
    // Row i lists the window offsets of the string at ordered index i, wrapping past the end: with
    // 4 positions and order 2, row 3 holds positionOrder[3], [0] and [1].
    for (int i = 0; i < depCount_; ++i)
        for (int t = 0; t <= order_; ++t) ring_[i * K1 + t] = positionOrder[(i + t) % depCount_];
    indepCounts_.assign(indep_.size() * 256, 0);
    // The arrays stay empty until the first letter arrives, because their size depends on the
    // number of codes; growCodes sizes them.
    denseCounts_.assign(static_cast<std::size_t>(depCount_), {});
}

// Length 10 at width 4 holds 7 windows. A record shorter than the width gives 0, tested first
// because the unsigned subtraction would wrap.
long long WindowCounter::windowsIn(std::size_t n, std::size_t width) {
    if (width == 0) return static_cast<long long>(n) + 1;
    return n >= width ? static_cast<long long>(n - width + 1) : 0;
}

// Copy c keeps the count of a key at c * denseSize_ + key. The copies differ only in which windows
// they took, so their sum is the full count. Valid only while the flat array of index i exists and
// denseSize_ still describes it.
std::vector<std::uint32_t> WindowCounter::mergedCounts(int i) const {
    const auto& counts = denseCounts_[i];
    std::vector<std::uint32_t> merged(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(denseSize_));
    for (std::size_t copy = 1; copy < kCopies; ++copy)
        for (std::size_t key = 0; key < denseSize_; ++key) merged[key] += counts[copy * denseSize_ + key];
    return merged;
}

// Carries the counts over to the new codeCount_. oldCount must be the base the stored keys were
// built with. It is 0 for the first letters ever seen; nothing is stored then, so no key is
// divided by it.
void WindowCounter::growCodes(int oldCount) {
    if (depCount_ == 0) return;
    const std::size_t C = static_cast<std::size_t>(codeCount_);
    // The budget is split over the copies and the ordered indices: 8 indices leave 2^25 / 4 / 8 =
    // 1048576 entries each. At order 5, 10 codes still fit (10^6), 11 do not (1771561).
    const std::size_t perIndex = kDenseLimit / kCopies / static_cast<std::size_t>(depCount_);
    std::size_t size = 1;
    bool fits = true;
    for (int t = 0; t <= order_ && fits; ++t) {
        // Dividing the limit tests the product before it is formed, so size cannot overflow.
        if (size > perIndex / C) fits = false;
        else size *= C;
    }
    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    const std::size_t oldC = static_cast<std::size_t>(oldCount);
    if (dense_ && fits) {
        std::vector<std::size_t> digits(K1);
        for (auto& counts : denseCounts_) {
            std::vector<std::uint32_t> grown(kCopies * size, 0);
            for (std::size_t copy = 0; copy < kCopies; ++copy)
                for (std::size_t key = 0; key < denseSize_; ++key) {
                    const std::uint32_t n = counts[copy * denseSize_ + key];
                    if (!n) continue;
                    std::size_t rest = key;
                    // The last letter is the lowest digit, so digits come off from the end. Going
                    // from 3 codes to 4, key 5 = 1 * 3 + 2 becomes 1 * 4 + 2 = 6.
                    for (std::size_t t = K1; t-- > 0;) {
                        digits[t] = rest % oldC;
                        rest /= oldC;
                    }
                    std::size_t to = 0;
                    for (std::size_t t = 0; t < K1; ++t) to = to * C + digits[t];
                    // Assignment is enough: codes are never renumbered, so different old keys stay
                    // different.
                    grown[copy * size + to] = n;
                }
            counts.swap(grown);
        }
        // Set only after the last array is converted, as the loops above read the old layout
        // through it.
        denseSize_ = size;
    } else if (dense_) {
        // A one-way switch: nothing sets dense_ back to true.
        dense_ = false;
        sparseCounts_.assign(static_cast<std::size_t>(depCount_), {});
        std::string key(K1, '\0');
        for (int i = 0; i < depCount_; ++i) {
            const std::vector<std::uint32_t> counts = mergedCounts(i);
            for (std::size_t k = 0; k < counts.size(); ++k) {
                if (!counts[k]) continue;
                std::size_t rest = k;
                for (std::size_t t = K1; t-- > 0;) {
                    // The key holds codes, not letters. A code above 127 may be negative as a
                    // char, which is why fillTables reads it back through unsigned char.
                    key[t] = static_cast<char>(rest % oldC);
                    rest /= oldC;
                }
                sparseCounts_[i][key] = counts[k];
            }
            // Swapping with an empty temporary gives the memory back, which clear() need not do.
            std::vector<std::uint32_t>().swap(denseCounts_[i]);
        }
        denseSize_ = 0;
    }
}

namespace {
// Flat counting of the window strings of one ordered index, the string length fixed at compile
// time for the usual small orders.
// Consecutive windows go to the four copies of the count array in turn, so that a run of equal
// strings does not wait on the previous increment.
template <int K1>
void countFixed(const std::uint8_t* r, std::size_t windows, const int* off, std::size_t C,
                std::uint32_t* counts, std::size_t size) {
    int o[K1];
    // Writes through counts cannot reach this local copy, so the offsets need not be read again
    // after each increment.
    for (int t = 0; t < K1; ++t) o[t] = off[t];
    auto key = [&](std::size_t s) {
        // The first letter is the highest digit: codes 2, 0, 1 with C = 4 give (2 * 4 + 0) * 4 + 1
        // = 33. growCodes and fillTables take keys apart in this same order.
        std::size_t k = r[s + o[0]];
        for (int t = 1; t < K1; ++t) k = k * C + r[s + o[t]];
        return k;
    };
    std::size_t s = 0;
    for (; s + 4 <= windows; s += 4) {
        ++counts[key(s)];
        ++counts[size + key(s + 1)];
        ++counts[2 * size + key(s + 2)];
        ++counts[3 * size + key(s + 3)];
    }
    // Up to three windows are left over and go to the first copy; of 10 windows, the last 2.
    for (; s < windows; ++s) ++counts[key(s)];
}
}  // namespace

namespace {
// Letter counts of r[0 .. n-1], in four interleaved tables so that runs of one letter do not
// wait on the previous increment.
std::array<std::uint64_t, 256> letterCounts(const std::uint8_t* r, std::size_t n) {
    std::vector<std::uint32_t> part(4 * 256, 0);
    std::array<std::uint64_t, 256> total{};
    std::size_t j = 0;
    constexpr std::size_t kFlush = std::size_t{1} << 30;  // keeps the 32-bit parts from wrapping
    while (j < n) {
        const std::size_t end = std::min(n, j + kFlush);
        for (; j + 4 <= end; j += 4) {
            ++part[r[j]];
            ++part[256 + r[j + 1]];
            ++part[512 + r[j + 2]];
            ++part[768 + r[j + 3]];
        }
        for (; j < end; ++j) ++part[r[j]];
        // Folds the parts into the 64-bit totals and clears them for the next stretch. The cast on
        // the first term makes the whole sum 64-bit.
        for (int c = 0; c < 256; ++c) {
            total[c] += std::uint64_t{part[c]} + part[256 + c] + part[512 + c] + part[768 + c];
            part[c] = part[256 + c] = part[512 + c] = part[768 + c] = 0;
        }
    }
    return total;
}
}  // namespace

void WindowCounter::addRecord(char* seq, std::size_t n, unsigned threads) {
    const long long w = windowsIn(n, width_);
    if (w == 0) return;
    windows_ += w;
    // Without tables the record's bytes are left as they were; only the number of windows has
    // changed.
    if (!countTables_) return;

    auto* r = reinterpret_cast<std::uint8_t*>(seq);
    const int before = codeCount_;
    for (std::size_t j = 0; j < n; ++j) {
        std::uint8_t c = byteCode_[r[j]];
        if (c == 0xFF) {
            // A letter not seen before: its code, for both of its cases.
            const unsigned char b = static_cast<unsigned char>(alphabet::kLowerCase[r[j]]);
            c = static_cast<std::uint8_t>(codeCount_++);
            letterOf_[c] = b;
            for (int raw = 0; raw < 256; ++raw)
                if (static_cast<unsigned char>(alphabet::kLowerCase[raw]) == b) byteCode_[raw] = c;
        }
        r[j] = c;
    }
    // Has to come before any string is counted: the keys below use the new base, and before the
    // first letter the flat arrays have no entries at all.
    if (codeCount_ != before) growCodes(before);

    const std::size_t windows = static_cast<std::size_t>(w);
    // The letter at window offset p over all windows is the stretch r[p .. p + windows - 1].
    // Every such stretch holds the core r[width-1 .. windows-1]; its letters are counted once.
    const bool haveCore = windows >= width_;
    std::array<std::uint64_t, 256> core{};
    // With n = 10 and width 4 there are 7 windows, and the core is r[3 .. 6], 7 - 4 + 1 = 4
    // letters.
    if (haveCore) core = letterCounts(r + width_ - 1, windows - width_ + 1);
    auto countStretch = [&](std::size_t p, std::uint32_t* counts) {
        // With fewer windows than the width, two stretches may share no letter, so each is counted
        // directly.
        if (!haveCore) {
            for (std::size_t s = 0; s < windows; ++s) ++counts[r[p + s]];
            return;
        }
        for (int c = 0; c < codeCount_; ++c) counts[c] += static_cast<std::uint32_t>(core[c]);
        // Adds what the stretch holds before and after the core. In the example above, p = 1
        // covers r[1 .. 7]: r[1] and r[2] here, r[7] in the next loop. This relies on p being
        // below width_.
        for (std::size_t j = p; j + 1 < width_; ++j) ++counts[r[j]];
        for (std::size_t j = windows; j < p + windows; ++j) ++counts[r[j]];
    };
    for (std::size_t u = 0; u < indep_.size(); ++u)
        countStretch(static_cast<std::size_t>(indep_[u]), &indepCounts_[u * 256]);

    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    const std::size_t C = static_cast<std::size_t>(codeCount_);
    // Each ordered index has counts of its own: threads can take the indices side by side.
    auto countIndex = [&](int i) {
        const int* off = &ring_[i * K1];
        // At order 0 a key is just the letter's code, so the shortcut for stretches applies. It
        // fills the first copy alone; the others stay zero and do not disturb mergedCounts.
        if (dense_ && K1 == 1) {
            countStretch(static_cast<std::size_t>(off[0]), denseCounts_[i].data());
        } else if (dense_) {
            std::uint32_t* counts = denseCounts_[i].data();
            switch (K1) {
                case 2: countFixed<2>(r, windows, off, C, counts, denseSize_); break;
                case 3: countFixed<3>(r, windows, off, C, counts, denseSize_); break;
                case 4: countFixed<4>(r, windows, off, C, counts, denseSize_); break;
                case 5: countFixed<5>(r, windows, off, C, counts, denseSize_); break;
                // Longer strings take their length at run time and also use only the first copy.
                default:
                    for (std::size_t s = 0; s < windows; ++s) {
                        std::size_t key = r[s + off[0]];
                        for (std::size_t t = 1; t < K1; ++t) key = key * C + r[s + off[t]];
                        ++counts[key];
                    }
            }
        } else {
            auto& counts = sparseCounts_[i];
            // One buffer serves all windows, in the form growCodes writes: K1 bytes, each a code.
            std::string key(K1, '\0');
            for (std::size_t s = 0; s < windows; ++s) {
                for (std::size_t t = 0; t < K1; ++t) key[t] = static_cast<char>(r[s + off[t]]);
                ++counts[key];
            }
        }
    };
    // Strings of one letter are counted from the record's letter counts, quickly; longer ones
    // window by window.
    const bool shared = threads > 1 && K1 > 1 && depCount_ > 1 && windows >= kSharedWindows;
    if (!shared) {
        for (int i = 0; i < depCount_; ++i) countIndex(i);
        return;
    }
    std::atomic<int> next{0};
    std::mutex failing;
    std::exception_ptr failure;
    auto work = [&] {
        // Each index is drawn once, whichever thread gets it. Relaxed order suffices, since the
        // counter passes on no other data and the joins make the counts visible to the caller.
        for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < depCount_;) {
            try {
                countIndex(i);
            } catch (...) {
                // An exception leaving a thread would end the program, so the first one is kept
                // for the caller and the thread goes on to the next index.
                const std::lock_guard<std::mutex> lock(failing);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    // The calling thread works too, so 8 threads over 3 indices start only 2 helpers.
    for (unsigned t = 1; t < threads && t < static_cast<unsigned>(depCount_); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the indices are counted all the same
        }
    }
    work();
    // The helpers use locals of this call by reference, so they must be finished before it returns
    // or throws.
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

void WindowCounter::fillTables(std::vector<std::map<char, double>>& indepTables,
                               std::vector<std::map<char, double>>& letterTables,
                               std::vector<std::map<std::string, double>>& stringTables) const {
    indepTables.assign(indep_.size(), {});
    letterTables.assign(static_cast<std::size_t>(depCount_), {});
    stringTables.assign(static_cast<std::size_t>(depCount_), {});
    // The lists already have their final lengths here, so a counter that saw no letters yields
    // empty maps.
    if (!countTables_ || codeCount_ == 0) return;
    const std::size_t C = static_cast<std::size_t>(codeCount_);
    const std::size_t K1 = static_cast<std::size_t>(order_) + 1;
    auto letter = [&](std::size_t code) { return static_cast<char>(letterOf_[code]); };

    for (std::size_t u = 0; u < indep_.size(); ++u)
        for (std::size_t c = 0; c < C; ++c)
            if (const std::uint32_t n = indepCounts_[u * 256 + c])
                indepTables[u].emplace(letter(c), static_cast<double>(n));

    std::string s;
    for (int i = 0; i < depCount_; ++i) {
        if (dense_) {
            // levels[m]: counts of the strings of length m+1, as sums over their extensions.
            std::vector<std::vector<std::uint32_t>> sums(K1 - 1);
            // The longest strings are read from top; sums holds only the shorter lengths and is
            // empty at order 0.
            const std::vector<std::uint32_t> top = mergedCounts(i);
            auto level = [&](std::size_t m) -> const std::vector<std::uint32_t>& {
                return m + 1 == K1 ? top : sums[m];
            };
            // Runs from long to short, because each level is summed from the one just above it.
            for (std::size_t m = K1 - 1; m >= 1; --m) {
                const auto& longer = level(m);
                auto& shorter = sums[m - 1];
                shorter.assign(longer.size() / C, 0);
                // The extensions of string q are the C neighbouring keys from q * C on: with C =
                // 4, string 6 sums keys 24 to 27.
                for (std::size_t q = 0; q < shorter.size(); ++q)
                    for (std::size_t d = 0; d < C; ++d) shorter[q] += longer[q * C + d];
            }
            const auto& letters = level(0);
            for (std::size_t c = 0; c < letters.size(); ++c)
                if (letters[c]) letterTables[i].emplace(letter(c), static_cast<double>(letters[c]));
            for (std::size_t m = 1; m < K1; ++m) {
                const auto& counts = level(m);
                s.assign(m + 1, '\0');
                for (std::size_t key = 0; key < counts.size(); ++key) {
                    // Skipping zeros keeps strings that never occur out of the maps.
                    if (!counts[key]) continue;
                    std::size_t rest = key;
                    for (std::size_t t = m + 1; t-- > 0;) {
                        s[t] = letter(rest % C);
                        rest /= C;
                    }
                    stringTables[i].emplace(s, static_cast<double>(counts[key]));
                }
            }
        } else {
            // Each full string adds its count to every one of its prefixes as s grows by a letter.
            // Different strings share prefixes, hence the += here, where the flat branch has its
            // sums ready and can emplace.
            for (const auto& kv : sparseCounts_[i]) {
                const double n = static_cast<double>(kv.second);
                s.assign(1, letter(static_cast<unsigned char>(kv.first[0])));
                letterTables[i][s[0]] += n;
                for (std::size_t m = 1; m < K1; ++m) {
                    s += letter(static_cast<unsigned char>(kv.first[m]));
                    stringTables[i][s] += n;
                }
            }
        }
    }
}

