// Cost and accuracy of the null tail table per motif: build time (wall clock, and processor time,
// which a loaded machine leaves fair), the grid's bytes and the peak resident size, the
// resolution, and how far a printed p-value may lie above the exact tail, for widths 10 to 30,
// Markov orders 0 to 3 and both structures, log-ratio scores.
//
// The exact tail at a score s lies between the table's p-value at s and its p-value at
// s + resolution (every window counted there reaches s), so their ratio bounds the ratio of the
// printed value to the exact one; it is shown at the lowest score (the cutoff) and at the score
// whose p-value is 1e-6.
//
// Run:
//   cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release && cmake --build build/rel --target bench_pvalue
//   ./build/rel/bench_pvalue            (every case; or: bench_pvalue WIDTH ORDER)
//
// Each motif is trained (fixed seed) on 300 sites drawn from a chain with long-range pairs, its
// background on 5000 windows of a weaker chain, over the same positions; the table is built for
// scores at or above the lowest training-site score (the default cutoff). Each case runs in its
// own child process so that the peak resident size belongs to that case alone; a refused case
// shows the message.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "model/window_score.h"
#include "pvalue/null_tail.h"

namespace {

std::vector<std::string> chainWindows(std::mt19937& rng, int width, int count, double keep) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::string bases = "acgt";
    std::vector<std::string> out;
    for (int s = 0; s < count; ++s) {
        std::string w(static_cast<std::size_t>(width), 'a');
        w[0] = bases[rng() % 4];
        for (int p = 1; p < width; ++p) {
            const double r = u(rng);
            w[p] = r < keep ? w[p - 1] : r < keep + 0.2 ? "tgca"[bases.find(w[p - 1])] : bases[rng() % 4];
        }
        for (int p = 0; p + 5 < width; p += 7)
            if (u(rng) < keep) w[p + 5] = "tgca"[bases.find(w[p])];
        out.push_back(w);
    }
    return out;
}

// User and system time of this process so far.
double processorSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

void runCase(int width, int order, bool linear) {
    std::mt19937 rng(static_cast<unsigned>(width * 10 + order));
    std::vector<std::string> sites = chainWindows(rng, width, 300, 0.5);
    std::vector<std::string> windows = chainWindows(rng, width, 5000, 0.1);
    std::ostringstream quiet;
    motif_mcmc motif(sites, 3, 0.1, &quiet);
    motif_bg bg;
    bg.initial(windows, order, 0.2, motif.indepPositions, motif.positionOrder, &quiet);
    const WindowScore score(motif, &bg, order, linear);
    std::vector<double> v(static_cast<std::size_t>(order) + 1), scratch(v.size());
    double lowest = 1e300;
    for (const std::string& s : sites) {
        score.score(s.data(), v.data(), scratch.data());
        lowest = std::min(lowest, v[order]);
    }
    std::printf("%5d %5d %-6s %9.3f ", width, order, linear ? "Linear" : "Circle", lowest);
    try {
        const double cpu0 = processorSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const NullTail tail = NullTail::build(score, bg, lowest);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = processorSeconds() - cpu0;
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        const double r = tail.resolution();
        // The bound on printed / exact at score s; "-" where no window is surely left.
        auto ratio = [&](double s) {
            const double sure = tail.pvalue(s + r);
            return sure > 0.0 ? tail.pvalue(s) / sure : std::nan("");
        };
        std::printf("%8.3f %7.3f %9.1f %9.1f %11.2e %14.7e %9.5f %9.5f\n", secs, cpu, tail.gridBytes() / 1048576.0,
                    ru.ru_maxrss / 1024.0, r, tail.pvalue(lowest), ratio(lowest), ratio(scoreAtPvalue(tail, 1e-6)));
    } catch (const RunError& e) {
        std::printf("refused: %s", e.what());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Optionally one width and order only: bench_pvalue WIDTH ORDER.
    std::vector<int> widths = {10, 15, 20, 25, 30}, orders = {0, 1, 2, 3};
    if (argc == 3) {
        widths = {std::atoi(argv[1])};
        orders = {std::atoi(argv[2])};
    }
    std::printf("width order struct    lowest  build_s   cpu_s   grid_MB   peak_MB  resolution      p(lowest) ratio@low ratio@1e-6\n");
    std::fflush(stdout);
    for (int width : widths)
        for (int order : orders)
            for (bool linear : {true, false}) {
                const pid_t pid = fork();
                if (pid == 0) {
                    runCase(width, order, linear);
                    _exit(0);
                }
                int status = 0;
                waitpid(pid, &status, 0);
            }
    return 0;
}
