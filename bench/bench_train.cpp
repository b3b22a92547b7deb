// Training time and peak memory of the motif model.
//
// Build and run:
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench --target bench_train
//   ./build/bench/bench_train            (N = 1,000, 10,000 and 100,000)
//   ./build/bench/bench_train 50000      (any list of N)
//
// Sites of width 20 over a c g t with strong pairwise dependencies (every odd position copies
// the one before it in 85% of the sites, every position 4j+2 copies position 4j in 50%), drawn
// from a fixed seed, trained at maximum Markov order 3 with prior 0.05. Each N runs in its own
// child process so that the peak resident size (ru_maxrss) belongs to that N alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "model/motif_mcmc.h"

namespace {

std::vector<std::string> makeSites(int n)
{
    std::mt19937 rng(20240611u);
    const char letters[] = "acgt";
    std::vector<std::string> sites;
    sites.reserve(n);
    for (int s = 0; s < n; ++s) {
        std::string x(20, 'a');
        for (int p = 0; p < 20; ++p) {
            const unsigned r = rng() % 100;
            if (p % 2 == 1 && r < 85) x[p] = x[p - 1];
            else if (p % 4 == 2 && r < 50) x[p] = x[p - 2];
            else x[p] = letters[rng() % 4];
        }
        sites.push_back(x);
    }
    return sites;
}

void runOne(int n)
{
    std::vector<std::string> sites = makeSites(n);
    const auto t0 = std::chrono::steady_clock::now();
    motif_mcmc model(sites, 3, 0.05);
    const auto t1 = std::chrono::steady_clock::now();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("N=%-7d  time %8.3f s  peak RSS %8.1f MB  (S=%d, K=%d, AIC order %d %s)\n", n,
                std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss / 1024.0,
                model.depCount, model.maxOrder, model.aicOrder,
                model.aicIsLinear ? "Linear" : "Circle");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 10000, 100000};
    for (int n : sizes) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            runOne(n);
            std::_Exit(0);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "run for N=%d failed\n", n);
            return 1;
        }
    }
    return 0;
}
