#include "dependence/contingency.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <iterator>
#include <map>
#include <utility>

#include "base/alphabet.h"

#define MATHLIB_STANDALONE
#include <Rmath.h>

namespace {

constexpr char kBlank = ' ';
// Pairs with a p-value below this are dependent; exactly this value is not.
constexpr double kDependent = 0.05;


// Expected-count numerator: the product of two marginal totals, formed in 64 bits so that
// site sets of 100,000 and more do not wrap it into negative expected counts.
inline std::int64_t marginProduct(int rowTotal, int colTotal) {
    return static_cast<std::int64_t>(rowTotal) * colTotal;
}

// One term of Pearson's sum; both forms of the test go through here so they give the same doubles.
inline double pearsonTerm(int observed, int rowTotal, int colTotal, int n) {
    const double expected = static_cast<double>(marginProduct(rowTotal, colTotal)) / n;
    const double diff = observed - expected;
    return diff * diff / expected;
}

}  // namespace

contingency::contingency() : pvalMatrix(0, 0) {}

double contingency::chiSquare(std::vector<char>& a, std::vector<char>& b, int& df, double& x,
                              std::ostream* notes) {
    df = 0;
    x = 0;
    if (a.size() != b.size()) {
        if (notes) *notes << "error: two vector length is not equal\n";
        return 1.0;
    }

    std::map<char, int> rowTotal;
    std::map<char, int> colTotal;
    std::map<std::pair<char, char>, int> pairCount;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == kBlank || b[i] == kBlank) continue;
        const char r = alphabet::lowerCase(a[i]);
        const char c = alphabet::lowerCase(b[i]);
        ++pairCount[{r, c}];
        ++rowTotal[r];
        ++colTotal[c];
        ++n;
    }

    df = (static_cast<int>(rowTotal.size()) - 1) * (static_cast<int>(colTotal.size()) - 1);
    if (df < 1) return 1.0;

    for (const auto& [r, rt] : rowTotal) {
        for (const auto& [c, ct] : colTotal) {
            const auto it = pairCount.find({r, c});
            const int observed = it == pairCount.end() ? 0 : it->second;
            x += pearsonTerm(observed, rt, ct, n);
        }
    }
    return pchisq(x, df, 0, 0);
}

// Same test as the two-column form for every position pair, without building per-pair maps:
// each column's letters are replaced once by their rank in letter order (the blank gets the rank
// after the last letter), the pair counts go into one flat table, and the sum is then taken over
// the table rows and columns in rank order, which is the letter order of the maps above.
bool contingency::chiSquare(std::vector<std::string>& sites) {
    if (sites.size() < 2) return false;
    const std::size_t L = sites[0].size();
    if (L == 0) return false;
    for (const std::string& s : sites) {
        if (s.size() < L) return false;
    }
    const std::size_t N = sites.size();

    std::vector<unsigned char> codes(L * N);  // column after column
    std::vector<int> letters(L);              // distinct letters per column; also the blank's code
    for (std::size_t i = 0; i < L; ++i) {
        bool seen[256] = {};
        for (std::size_t s = 0; s < N; ++s) {
            const char ch = sites[s][i];
            if (ch != kBlank) seen[static_cast<unsigned char>(alphabet::lowerCase(ch))] = true;
        }
        unsigned char rank[256] = {};
        int k = 0;
        for (int v = CHAR_MIN; v <= CHAR_MAX; ++v) {  // increasing `char` value, as std::map orders
            const unsigned char byte = static_cast<unsigned char>(v);
            if (seen[byte]) rank[byte] = static_cast<unsigned char>(k++);
        }
        rank[static_cast<unsigned char>(kBlank)] = static_cast<unsigned char>(k);
        letters[i] = k;
        unsigned char* col = &codes[i * N];
        for (std::size_t s = 0; s < N; ++s) col[s] = rank[static_cast<unsigned char>(alphabet::lowerCase(sites[s][i]))];
    }

    pvalMatrix.resize(L);
    for (std::size_t i = 0; i < L; ++i) pvalMatrix[i].resize(L, 0.0);

    std::vector<int> table;
    std::vector<int> rowTotal;
    std::vector<int> colTotal;
    for (std::size_t i = 0; i + 1 < L; ++i) {
        const int rows = letters[i];
        const unsigned char* ci = &codes[i * N];
        for (std::size_t j = i + 1; j < L; ++j) {
            const int cols = letters[j];
            const int stride = cols + 1;
            table.assign(static_cast<std::size_t>(rows + 1) * stride, 0);
            const unsigned char* cj = &codes[j * N];
            for (std::size_t s = 0; s < N; ++s) ++table[ci[s] * stride + cj[s]];

            // Margins over the pairs without a blank (the blank's row and column are left out).
            rowTotal.assign(rows, 0);
            colTotal.assign(cols, 0);
            int n = 0;
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < cols; ++c) {
                    const int count = table[r * stride + c];
                    rowTotal[r] += count;
                    colTotal[c] += count;
                    n += count;
                }
            }
            int usedRows = 0;
            int usedCols = 0;
            for (int r = 0; r < rows; ++r) usedRows += rowTotal[r] > 0;
            for (int c = 0; c < cols; ++c) usedCols += colTotal[c] > 0;

            double p = 1.0;
            const int df = (usedRows - 1) * (usedCols - 1);
            if (df >= 1) {
                double x = 0;
                for (int r = 0; r < rows; ++r) {
                    if (rowTotal[r] == 0) continue;
                    for (int c = 0; c < cols; ++c) {
                        if (colTotal[c] == 0) continue;
                        x += pearsonTerm(table[r * stride + c], rowTotal[r], colTotal[c], n);
                    }
                }
                p = pchisq(x, df, 0, 0);
            }
            pvalMatrix[i][j] = p;
            pvalMatrix[j][i] = p;
        }
    }
    pvalReady = true;
    return true;
}

bool contingency::optimized_k_order(std::vector<std::string>& sites, std::vector<int>& order, int k) {
    joinOrder = k;
    if (!chiSquare(sites)) return false;
    return joinPositions(order, true);
}

bool contingency::optimized_k_order(std::vector<int>& order, int k) {
    joinOrder = k;
    if (!pvalReady) return false;
    return joinPositions(order, true);
}

bool contingency::optimized_order(std::vector<std::string>& sites, std::vector<int>& order) {
    if (!pvalReady && !chiSquare(sites)) return false;
    return joinPositions(order, false);
}

bool contingency::joinPositions(std::vector<int>& order, bool byMarkovOrder) {
    using Key = std::pair<int, int>;
    const auto pairKey = [](int x, int y) { return x < y ? Key(x, y) : Key(y, x); };

    // Every position with at least one significant partner starts as a node of its own.
    std::map<int, std::vector<int>> nodes;
    const int L = static_cast<int>(pvalMatrix.size());
    for (int i = 0; i + 1 < L; ++i) {
        for (int j = i + 1; j < L; ++j) {
            if (pvalMatrix[i][j] < kDependent) {
                nodes.try_emplace(i, std::vector<int>{i});
                nodes.try_emplace(j, std::vector<int>{j});
            }
        }
    }
    if (nodes.size() < 2) return false;

    std::map<Key, double> dist;
    std::map<int, double> rowSum;
    for (const auto& node : nodes) rowSum[node.first] = 0.0;
    for (auto ia = nodes.begin(); ia != nodes.end(); ++ia) {
        for (auto ib = std::next(ia); ib != nodes.end(); ++ib) {
            const double d = pvalMatrix[ia->first][ib->first];
            dist[{ia->first, ib->first}] = d;
            rowSum[ia->first] += d;
            rowSum[ib->first] += d;
        }
    }

    while (nodes.size() > 2) {
        const double D = static_cast<double>(nodes.size() - 2);

        // The first pair (in key order) with the smallest Q is joined.
        double best = 9999999.0;
        int a = nodes.begin()->first;
        int b = std::next(nodes.begin())->first;
        for (auto ia = nodes.begin(); ia != nodes.end(); ++ia) {
            for (auto ib = std::next(ia); ib != nodes.end(); ++ib) {
                const double q = dist[{ia->first, ib->first}] - (rowSum[ia->first] + rowSum[ib->first]) / D;
                if (q < best) {
                    best = q;
                    a = ia->first;
                    b = ib->first;
                }
            }
        }

        const double dab = dist[{a, b}];
        std::vector<int> joined;
        if (byMarkovOrder) {
            joined = join_node(nodes[a], nodes[b]);
        } else {
            // The group farther from the new node goes first; b's group on equal branches.
            const double la = (dab + (rowSum[a] - rowSum[b]) / D) / 2;
            const double lb = dab - la;
            const std::vector<int>& first = la <= lb ? nodes[b] : nodes[a];
            const std::vector<int>& second = la <= lb ? nodes[a] : nodes[b];
            joined = first;
            joined.insert(joined.end(), second.begin(), second.end());
        }

        nodes.erase(a);
        nodes.erase(b);
        rowSum.erase(a);
        rowSum.erase(b);
        double mergedSum = 0.0;
        for (const auto& node : nodes) {
            const int c = node.first;
            const double viaBoth = dist[pairKey(c, a)] + dist[pairKey(c, b)];
            double& rc = rowSum[c];
            rc = rc - viaBoth;
            const double nd = (viaBoth - dab) / 2;
            dist[pairKey(c, b)] = nd;
            rc += nd;
            mergedSum += nd;
            dist.erase(pairKey(c, a));
        }
        rowSum[b] = mergedSum;
        dist.erase({a, b});
        nodes[b] = std::move(joined);
    }

    const std::vector<int>& f = nodes.begin()->second;
    const std::vector<int>& s = std::next(nodes.begin())->second;
    if (byMarkovOrder) {
        order = join_node(f, s);
    } else {
        std::vector<int> result = f;
        result.insert(result.end(), s.rbegin(), s.rend());
        order = std::move(result);
    }
    return true;
}

std::vector<int> contingency::join_node(std::vector<int> A, std::vector<int> B) {
    if (B.size() > A.size()) std::swap(A, B);
    const int a = static_cast<int>(A.size());
    const int b = static_cast<int>(B.size());
    const int K = joinOrder;
    const auto P = [this](int x, int y) { return pvalMatrix[x][y]; };

    std::vector<int> result;
    result.reserve(A.size() + B.size());
    const auto append = [&result](auto first, auto last) { result.insert(result.end(), first, last); };

    if (a <= 1) {
        append(A.begin(), A.end());
        append(B.begin(), B.end());
        return result;
    }

    if (b == 1 && a <= K) {
        // A single position goes to the end of A it depends on more strongly.
        const int x = B[0];
        const int h = a / 2;
        double front = 0;
        double back = 0;
        for (int i = 0; i < h; ++i) front += P(A[i], x);
        for (int i = a - h; i < a; ++i) back += P(A[i], x);
        if (front < back) {
            result.push_back(x);
            append(A.begin(), A.end());
        } else {
            append(A.begin(), A.end());
            result.push_back(x);
        }
        return result;
    }

    // Four ways to lay the lists side by side; for each, the p-values of the pairs that a chain of
    // order K would link across the junction are summed, and the smallest sum wins.
    const int W = a < K ? a : K;
    const int V = b < K ? b : K;
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (int j = 0; j < V; ++j) {
        for (int i = a - W + j; i < a; ++i) s1 += P(A[i], B[j]);
    }
    for (int j = 0; j < V; ++j) {
        for (int i = a - W + j; i < a; ++i) s2 += P(A[i], B[b - 1 - j]);
    }
    for (int j = 0; j < V; ++j) {
        for (int i = 0; i <= W - 1 - j; ++i) s3 += P(A[i], B[j]);
    }
    for (int j = 0; j < V; ++j) {
        for (int i = 0; i <= W - 1 - j; ++i) s4 += P(A[i], B[b - 1 - j]);
    }

    int arrangement = 1;
    double least = s1;
    if (s2 < least) { arrangement = 2; least = s2; }
    if (s3 < least) { arrangement = 3; least = s3; }
    if (s4 < least) { arrangement = 4; least = s4; }

    switch (arrangement) {
        case 1:  // A, B
            append(A.begin(), A.end());
            append(B.begin(), B.end());
            break;
        case 2:  // A, B reversed
            append(A.begin(), A.end());
            append(B.rbegin(), B.rend());
            break;
        case 3:  // B reversed, A
            append(B.rbegin(), B.rend());
            append(A.begin(), A.end());
            break;
        default:  // B, A
            append(B.begin(), B.end());
            append(A.begin(), A.end());
            break;
    }
    return result;
}
