/*
 * Scores windows of text against one chain of positions, using log-values that are looked up in
 * flat arrays instead of maps. compile() turns the maps into these arrays and has to succeed
 * before any scoring call, since the kernels read its code table, rows and ring without checking
 * ready_. linear(), circle() and both() each hand the window to a kernel with the order fixed at
 * compile time or, failing that, to a general loop. All of them add the independent positions
 * first, then walk the ordered positions, extending a string one letter at a time. Scoring is
 * const and writes only to the caller's buffers.
 */
#include "model/mcmc_dense.h"

#include <algorithm>

// Returns to the state of a chain without keys: all bytes share code 0 and radix_ is 1, which is
// also the alphabet compile() builds when every map is empty.
void mcmc_dense::clear()
{
    ready_ = false;
    width_ = 0;
    depCount_ = 0;
    maxLen_ = 0;
    radix_ = 1;
    code_.fill(0);
    indepPos_.clear();
    indepVals_.clear();
    ring_.clear();
    lenOffset_.clear();
    stride_ = 0;
    values_.clear();
}

// Returns false for a position outside the width, for fewer than maxLen unseen values, or for
// tables that exceed kMaxValues. Table lists shorter than their position lists are accepted, and
// the missing tables count as empty, so their entries keep the unseen values.
bool mcmc_dense::compile(int width,
                         const std::vector<int>& indepPositions,
                         const std::vector<std::map<char, double>>& indepTables,
                         const std::vector<int>& positionOrder,
                         const std::vector<std::map<char, double>>& letterTables,
                         const std::vector<std::map<std::string, double>>& stringTables,
                         const std::vector<double>& unseenLogProb,
                         int maxLen)
{
    // Clearing before the checks means a failed call also drops the tables of an earlier
    // successful one.
    clear();
    if (width < 0 || maxLen < 1 || unseenLogProb.size() < static_cast<std::size_t>(maxLen))
        return false;
    for (int p : indepPositions)
        if (p < 0 || p >= width) return false;
    for (int p : positionOrder)
        if (p < 0 || p >= width) return false;

    const std::size_t S = positionOrder.size();
    const std::size_t U = indepPositions.size();

    // Letter codes: every byte of every key that scoring can reach.
    std::array<bool, 256> seen{};
    for (std::size_t u = 0; u < U && u < indepTables.size(); ++u)
        for (const auto& kv : indepTables[u]) seen[static_cast<unsigned char>(kv.first)] = true;
    for (std::size_t i = 0; i < S && i < letterTables.size(); ++i)
        for (const auto& kv : letterTables[i]) seen[static_cast<unsigned char>(kv.first)] = true;
    // Keys of other lengths give no codes, because the fill below skips them too; counting their
    // letters would only enlarge radix_ and with it every row.
    for (std::size_t i = 0; i < S && i < stringTables.size(); ++i)
        for (const auto& kv : stringTables[i])
            if (kv.first.size() >= 2 && kv.first.size() <= static_cast<std::size_t>(maxLen))
                for (char ch : kv.first) seen[static_cast<unsigned char>(ch)] = true;
    std::uint32_t nseen = 0;
    for (int b = 0; b < 256; ++b)
        if (seen[b]) code_[b] = static_cast<std::uint16_t>(nseen++);
    // All remaining bytes share the one code after the seen ones. With keys made of A, C, G and T
    // these get 0 to 3, every other byte gets 4, and radix_ is 5.
    for (int b = 0; b < 256; ++b)
        if (!seen[b]) code_[b] = static_cast<std::uint16_t>(nseen);
    radix_ = nseen + 1;

    // Sizes, refusing anything beyond the bound before it can overflow.
    lenOffset_.assign(maxLen, 0);
    std::size_t stride = 0;
    std::size_t block = 1;
    for (int l = 1; l <= maxLen; ++l) {
        // Dividing first keeps the product below from wrapping around. With radix 5 and maxLen 3
        // the blocks are 5, 25 and 125 values, the offsets 0, 5 and 30, and the stride 155.
        if (block > kMaxValues / radix_) return false;
        block *= radix_;
        lenOffset_[l - 1] = stride;
        stride += block;
        if (stride > kMaxValues) return false;
    }
    // This has to come before the next test, which multiplies S by stride.
    if (S > 0 && stride > kMaxValues / S) return false;
    if (S * stride + U * radix_ > kMaxValues) return false;
    stride_ = stride;

    values_.resize(S * stride_);
    for (std::size_t i = 0; i < S; ++i) {
        double* row = values_.data() + i * stride_;
        std::size_t blockLen = 1;
        // Each block starts out full of the unseen value of its length, so a string without a key,
        // or with an unseen letter, needs no branch when scoring.
        for (int l = 1; l <= maxLen; ++l) {
            blockLen *= radix_;
            std::fill(row + lenOffset_[l - 1], row + lenOffset_[l - 1] + blockLen,
                      unseenLogProb[l - 1]);
        }
        // Single letters start at offset 0, so the code alone is the index.
        if (i < letterTables.size())
            for (const auto& kv : letterTables[i])
                row[code_[static_cast<unsigned char>(kv.first)]] = kv.second;
        if (i < stringTables.size())
            for (const auto& kv : stringTables[i]) {
                const std::size_t l = kv.first.size();
                // Length 1 is left to letterTables; a one-letter key here must not overwrite its
                // value.
                if (l < 2 || l > static_cast<std::size_t>(maxLen)) continue;
                std::size_t c = 0;
                // The first letter is the most significant digit. With the codes above, CG gives 1
                // * 5 + 2 = 7 and lands at row[5 + 7].
                for (char ch : kv.first) c = c * radix_ + code_[static_cast<unsigned char>(ch)];
                row[lenOffset_[l - 1] + c] = kv.second;
            }
    }

    indepPos_ = indepPositions;
    // An independent position is scored as a string of length 1, hence the first unseen value.
    indepVals_.assign(U * radix_, unseenLogProb[0]);
    for (std::size_t u = 0; u < U && u < indepTables.size(); ++u)
        for (const auto& kv : indepTables[u])
            indepVals_[u * radix_ + code_[static_cast<unsigned char>(kv.first)]] = kv.second;

    // The ring repeats the order past its end so that a string starting at the last index can wrap
    // without a modulo in the scoring loops. For positions 4, 0, 2 and maxLen 3 it is 4, 0, 2, 4,
    // 0. An empty order gets an empty ring, which also avoids a modulo by zero.
    ring_.resize(S == 0 ? 0 : S + maxLen - 1);
    for (std::size_t j = 0; j < ring_.size(); ++j) ring_[j] = positionOrder[j % S];

    width_ = width;
    depCount_ = static_cast<int>(S);
    maxLen_ = maxLen;
    // Set last, so every early return leaves the object not ready, even where radix_ and
    // lenOffset_ have already changed.
    ready_ = true;
    return true;
}

// Sum over the independent positions, one block of radix_ values for each; 0 when there are none.
double mcmc_dense::indepPart(const unsigned char* x) const
{
    double I = 0.0;
    const double* tab = indepVals_.data();
    for (std::size_t u = 0; u < indepPos_.size(); ++u, tab += radix_)
        I += tab[code_[x[indepPos_[u]]]];
    return I;
}

// General loops: any order, the running sums kept in the caller's buffer.

void mcmc_dense::linearAny(const unsigned char* x, int order, double* out) const
{
    // Order m is the full string of m+1 letters at index 0, then for each later start the string
    // less its prefix of m letters, which is a conditional log-probability. For four positions and
    // order 1 that is v(01) + v(12) - v(1) + v(23) - v(2).
    const double I = indepPart(x);
    for (int m = 0; m <= order; ++m) out[m] = 0.0;
    const int S = depCount_;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        std::size_t c = code_[x[ring_[i]]];
        double v = row[c];
        out[0] += v;
        double prev = v;
        // Strings stop at the last index instead of wrapping. An order of S or more therefore
        // finds no string and ends as the independent part alone.
        const int top = std::min(order, S - 1 - i);
        for (int m = 1; m <= top; ++m) {
            // Appending a letter only shifts the number by one digit, so all orders come from one
            // pass: CG is 7, and CGA is 7 * 5 + 0 = 35, read at row[30 + 35].
            c = c * radix_ + code_[x[ring_[i + m]]];
            v = row[lenOffset_[m] + c];
            out[m] += v;
            // Kept as a separate subtraction: folding it into the addition above would change the
            // rounding and part this loop from linearFixed.
            if (i > 0) out[m] -= prev;
            prev = v;
        }
    }
    for (int m = 0; m <= order; ++m) out[m] = I + out[m];
}

// Every index starts a string of every length, wrapping through the ring. The prefixes to subtract
// at order m are then exactly the strings summed at order m-1, so one subtraction at the end
// replaces one per index.
void mcmc_dense::circleAny(const unsigned char* x, int order, double* out) const
{
    const double I = indepPart(x);
    for (int m = 0; m <= order; ++m) out[m] = 0.0;
    const int S = depCount_;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        std::size_t c = code_[x[ring_[i]]];
        out[0] += row[c];
        for (int m = 1; m <= order; ++m) {
            c = c * radix_ + code_[x[ring_[i + m]]];
            out[m] += row[lenOffset_[m] + c];
        }
    }
    // Downwards, so that out[m-1] still holds the sum of order m-1 when order m needs it.
    for (int m = order; m >= 1; --m) out[m] = I + out[m] - out[m - 1];
    out[0] = I + out[0];
}

void mcmc_dense::bothAny(const unsigned char* x, int order, double* outL, double* outC) const
{
    const double I = indepPart(x);
    for (int m = 0; m <= order; ++m) outL[m] = outC[m] = 0.0;
    const int S = depCount_;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        std::size_t c = code_[x[ring_[i]]];
        double v = row[c];
        outL[0] += v;
        outC[0] += v;
        double prev = v;
        const int top = std::min(order, S - 1 - i);
        // Runs to the full order because the circular sums need the wrapped strings; the test
        // against top keeps those out of the linear sums.
        for (int m = 1; m <= order; ++m) {
            c = c * radix_ + code_[x[ring_[i + m]]];
            v = row[lenOffset_[m] + c];
            outC[m] += v;
            if (m <= top) {
                outL[m] += v;
                if (i > 0) outL[m] -= prev;
            }
            prev = v;
        }
    }
    for (int m = 0; m <= order; ++m) outL[m] = I + outL[m];
    for (int m = order; m >= 1; --m) outC[m] = I + outC[m] - outC[m - 1];
    outC[0] = I + outC[0];
}

// Fixed-order kernels: N = order + 1 values. The letter codes of the chain are gathered once per
// window; the sums live in local arrays the compiler keeps in registers.

template <int N>
void mcmc_dense::linearFixed(const unsigned char* x, double* out) const
{
    const int S = depCount_;
    // The buffer holds S + N - 1 codes, so callers must ensure that this is at most kGather. N
    // must not exceed maxLen_ either, or the reads of ring_ and lenOffset_ run past their ends.
    std::uint32_t y[kGather];
    const int gathered = S == 0 ? 0 : S + N - 1;
    for (int j = 0; j < gathered; ++j) y[j] = code_[x[ring_[j]]];
    std::size_t off[N];
    for (int m = 0; m < N; ++m) off[m] = lenOffset_[m];
    const std::size_t R = radix_;
    const double I = indepPart(x);
    double acc[N];
    for (int m = 0; m < N; ++m) acc[m] = 0.0;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        std::size_t c = y[i];
        double v = row[c];
        acc[0] += v;
        double prev = v;
        const int top = S - 1 - i;
#pragma GCC unroll 8
        // The trip count stays constant and the end of the chain is tested inside, which lets the
        // loop unroll fully; linearAny shortens the loop instead.
        for (int m = 1; m < N; ++m) {
            if (m <= top) {
                c = c * R + y[i + m];
                v = row[off[m] + c];
                acc[m] += v;
                if (i > 0) acc[m] -= prev;
                prev = v;
            }
        }
    }
    for (int m = 0; m < N; ++m) out[m] = I + acc[m];
}

// Same sums as circleAny, under the same limits on S and N as linearFixed.
template <int N>
void mcmc_dense::circleFixed(const unsigned char* x, double* out) const
{
    const int S = depCount_;
    std::uint32_t y[kGather];
    const int gathered = S == 0 ? 0 : S + N - 1;
    for (int j = 0; j < gathered; ++j) y[j] = code_[x[ring_[j]]];
    std::size_t off[N];
    for (int m = 0; m < N; ++m) off[m] = lenOffset_[m];
    const std::size_t R = radix_;
    const double I = indepPart(x);
    double acc[N];
    for (int m = 0; m < N; ++m) acc[m] = 0.0;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        std::size_t c = y[i];
        acc[0] += row[c];
#pragma GCC unroll 8
        for (int m = 1; m < N; ++m) {
            c = c * R + y[i + m];
            acc[m] += row[off[m] + c];
        }
    }
    // acc is not modified here, so unlike in circleAny the direction of this loop does not affect
    // the result.
    for (int m = N - 1; m >= 1; --m) out[m] = I + acc[m] - acc[m - 1];
    out[0] = I + acc[0];
}

// Shares one look-up per string between the two structures; the linear sums take it only while the
// string has not wrapped.
template <int N>
void mcmc_dense::bothFixed(const unsigned char* x, double* outL, double* outC) const
{
    const int S = depCount_;
    std::uint32_t y[kGather];
    const int gathered = S == 0 ? 0 : S + N - 1;
    for (int j = 0; j < gathered; ++j) y[j] = code_[x[ring_[j]]];
    std::size_t off[N];
    for (int m = 0; m < N; ++m) off[m] = lenOffset_[m];
    const std::size_t R = radix_;
    const double I = indepPart(x);
    double accL[N], accC[N];
    for (int m = 0; m < N; ++m) accL[m] = accC[m] = 0.0;
    const double* row = values_.data();
    for (int i = 0; i < S; ++i, row += stride_) {
        std::size_t c = y[i];
        double v = row[c];
        accL[0] += v;
        accC[0] += v;
        double prev = v;
        const int top = S - 1 - i;
#pragma GCC unroll 8
        for (int m = 1; m < N; ++m) {
            c = c * R + y[i + m];
            v = row[off[m] + c];
            accC[m] += v;
            if (m <= top) {
                accL[m] += v;
                if (i > 0) accL[m] -= prev;
            }
            prev = v;
        }
    }
    for (int m = 0; m < N; ++m) outL[m] = I + accL[m];
    for (int m = N - 1; m >= 1; --m) outC[m] = I + accC[m] - accC[m - 1];
    outC[0] = I + accC[0];
}

// Dispatch on the order.

void mcmc_dense::linear(const char* xs, int order, double* out) const
{
    // Bytes index code_, so they must be unsigned: a plain char may be negative.
    const auto* x = reinterpret_cast<const unsigned char*>(xs);
    // depCount_ + order is the number of codes a kernel gathers. An order without a case below
    // falls through to the general loop, so raising kFixedOrders alone stays correct but gains no
    // speed.
    if (order < kFixedOrders && depCount_ + order <= kGather) {
        switch (order) {
        case 0: return linearFixed<1>(x, out);
        case 1: return linearFixed<2>(x, out);
        case 2: return linearFixed<3>(x, out);
        case 3: return linearFixed<4>(x, out);
        case 4: return linearFixed<5>(x, out);
        }
    }
    linearAny(x, order, out);
}

void mcmc_dense::circle(const char* xs, int order, double* out) const
{
    const auto* x = reinterpret_cast<const unsigned char*>(xs);
    if (order < kFixedOrders && depCount_ + order <= kGather) {
        switch (order) {
        case 0: return circleFixed<1>(x, out);
        case 1: return circleFixed<2>(x, out);
        case 2: return circleFixed<3>(x, out);
        case 3: return circleFixed<4>(x, out);
        case 4: return circleFixed<5>(x, out);
        }
    }
    circleAny(x, order, out);
}

// outL and outC must be distinct buffers, since both are written for every order.
void mcmc_dense::both(const char* xs, int order, double* outL, double* outC) const
{
    const auto* x = reinterpret_cast<const unsigned char*>(xs);
    if (order < kFixedOrders && depCount_ + order <= kGather) {
        switch (order) {
        case 0: return bothFixed<1>(x, outL, outC);
        case 1: return bothFixed<2>(x, outL, outC);
        case 2: return bothFixed<3>(x, outL, outC);
        case 3: return bothFixed<4>(x, outL, outC);
        case 4: return bothFixed<5>(x, outL, outC);
        }
    }
    bothAny(x, order, outL, outC);
}
