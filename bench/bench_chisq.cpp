// Times the p-value matrix of a large aligned site set: 100,000 random sites of width 20
// (fixed seed), the size the motif model trains on at most.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dependence/contingency.h"

int main() {
    const int count = 100000, width = 20, repeats = 5;
    std::mt19937 rng(20240611);
    const char letters[] = "acgt";
    std::vector<std::string> sites(count, std::string(width, 'a'));
    for (std::string& s : sites) {
        for (char& ch : s) ch = letters[rng() % 4];
        if (rng() % 3 == 0) s[7] = s[3];  // one dependent pair, as real motifs have some
    }

    std::vector<double> seconds;
    double check = 0;
    for (int r = 0; r < repeats; ++r) {
        contingency c;
        const auto t0 = std::chrono::steady_clock::now();
        c.chiSquare(sites);
        const auto t1 = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
        check += c.pvalMatrix[3][7];
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("chiSquare(sites): %d sites x %d positions (%d pairs): best %.1f ms, median %.1f ms"
                " (check %g)\n",
                count, width, width * (width - 1) / 2, seconds.front() * 1e3, seconds[repeats / 2] * 1e3,
                check);
    return 0;
}
