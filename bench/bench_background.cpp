// Training speed and peak memory of the background model on a genome-sized file.
//
// Run:
//   cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release && cmake --build build/rel --target bench_background
//   ./build/rel/bench_background [fasta]
//
// Without an argument a synthetic 100 Mbp FASTA (fixed seed: four records of 25 Mbp in 60-letter
// lines, mostly a/c/g/t with upper-case stretches and runs of N) is written once to
// /tmp/tivra_bench_background_100M.fa and reused afterwards. A motif of width 20 with 8
// dependent positions is trained at Markov orders 0 and 3, each in its own child process so that
// the peak resident size (ru_maxrss) belongs to that training alone.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "model/motif_bg.h"

namespace {

constexpr long long kRecordLen = 25'000'000;
constexpr int kRecords = 4;

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > kRecordLen * kRecords;
}

void generate(const std::string& path) {
    std::mt19937_64 rng(12345);
    std::ofstream out(path, std::ios::binary);
    const char lower[] = "acgt";
    const char upper[] = "ACGT";
    std::string line;
    for (int r = 0; r < kRecords; ++r) {
        out << ">chr" << r + 1 << " synthetic\n";
        bool upperRun = false;
        long long nRun = 0;
        for (long long j = 0; j < kRecordLen; ++j) {
            const std::uint64_t x = rng();
            if (nRun > 0) {
                line += 'N';
                --nRun;
            } else {
                if ((x >> 32) % 5000 == 0) upperRun = !upperRun;
                if ((x >> 44) % 200000 == 0) nRun = 100 + static_cast<long long>((x >> 20) % 2000);
                line += upperRun ? upper[x & 3] : lower[x & 3];
            }
            if (line.size() == 60) {
                out << line << '\n';
                line.clear();
            }
        }
        if (!line.empty()) out << line << '\n';
        line.clear();
    }
}

void train(const std::string& file, int order) {
    // Width 20: 12 independent positions, 8 dependent ones in a scrambled order.
    const std::vector<int> dependent = {3, 17, 8, 1, 12, 19, 6, 10};
    std::vector<int> independent;
    for (int p = 0; p < 20; ++p) {
        bool dep = false;
        for (int d : dependent) dep = dep || d == p;
        if (!dep) independent.push_back(p);
    }
    const auto t0 = std::chrono::steady_clock::now();
    motif_bg bg(order, 0.6, independent, dependent, file);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
                       ru.ru_stime.tv_usec / 1e6;
    const double mbp = bg.numWindows / 1e6;  // one window per base, less 19 per record
    std::printf("order %d: %d windows, %.2f s wall (%.1f Mbp/s), %.2f s CPU (%.1f Mbp/s), peak %.1f MB, "
                "linearLL[%d] = %.6g\n",
                order, bg.numWindows, secs, mbp / secs, cpu, mbp / cpu, ru.ru_maxrss / 1024.0, bg.maxOrder,
                bg.linearLL.back());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string file = argc > 1 ? argv[1] : "/tmp/tivra_bench_background_100M.fa";
    if (argc <= 1 && !exists(file)) {
        std::printf("writing %s\n", file.c_str());
        std::fflush(stdout);
        generate(file);
    }
    for (int order : {0, 3}) {
        const pid_t pid = fork();
        if (pid == 0) {
            train(file, order);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "training at order %d failed\n", order);
            return 1;
        }
    }
    return 0;
}
