// Scanning speed and memory on a synthetic genome.
//
// Build and run (size in Mbp, default 100):
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTIVRA_TESTS=OFF
//   cmake --build build/bench --target bench_scan
//   build/bench/bench_scan [Mbp]
//
// A random upper-case genome (fixed seed) gets planted sites of two motifs of width 15 on both
// strands. Each motif is trained from 300 generated sites with four pairs of co-varying
// positions, so Markov orders up to 3 exist; the background is trained on the first 2 Mbp of the
// genome. The scanner is built once for the whole genome (timed), then every motif is scanned
// with log-ratio scores in each direction mode (1, 2, 4 ways), each structure and orders 0 and 3.
// The cutoff is the 10% quantile of the training sites' own scores, at least 2.
// Per scenario: throughput in Mbp of forward sequence per second, the process's peak resident
// memory so far (ru_maxrss) and the number of hits.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "synthetic_genome.h"
#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "scan/mc_scan_B.h"

namespace {

long peakRssMb() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long mbp = argc > 1 ? std::max(1L, std::atol(argv[1])) : 100L;
    const std::size_t size = static_cast<std::size_t>(mbp) * 1000000;
    bench::SyntheticGenome synth;
    if (!synth.build(size)) {
        std::fprintf(stderr, "cannot create a temporary directory\n");
        return 1;
    }
    std::mt19937_64& rng = synth.rng;
    const std::string& genome = synth.genome;
    const std::vector<bench::MotifPlan>& plans = synth.plans;
    const std::size_t planted = synth.planted;
    const std::string& bgFile = synth.bgFile;
    const char* dir = synth.dir.c_str();

    std::printf("genome %ld Mbp, %zu planted sites\n", mbp, planted);

    auto t0 = std::chrono::steady_clock::now();
    mc_scan scanner(genome);
    auto t1 = std::chrono::steady_clock::now();
    std::printf("build readings: %.3f s (%.1f Mbp/s), peak RSS %ld MB\n", seconds(t0, t1),
                mbp / seconds(t0, t1), peakRssMb());

    std::printf("%-7s %-5s %-7s %-5s %10s %10s %12s\n", "motif", "way", "struct", "order", "Mbp/s",
                "peakMB", "hits");
    std::vector<cisMotif> hits;
    for (int m = 0; m < 2; ++m) {
        std::vector<std::string> sites;
        for (int k = 0; k < 300; ++k) sites.push_back(bench::makeSite(plans[m], rng));
        motif_mcmc model(sites, 3, 0.05);
        for (int order : {0, 3}) {
            if (order > model.maxOrder) {
                std::printf("motif %d: order %d above the model's maximum %d\n", m, order, model.maxOrder);
                continue;
            }
            motif_bg bg(order, model.prior + 0.1, model.indepPositions, model.positionOrder, bgFile);
            for (bool linear : {true, false}) {
                std::vector<double> siteScores, a, b;
                for (const std::string& site : sites) {
                    if (linear) {
                        model.score_mcmLinear(order, a, site, 0);
                        bg.score_mcmLinear(order, b, site, 0);
                    } else {
                        model.score_mcmCircle(order, a, site, 0);
                        bg.score_mcmCircle(order, b, site, 0);
                    }
                    siteScores.push_back(a[order] - b[order]);
                }
                std::sort(siteScores.begin(), siteScores.end());
                const double cutoff = std::max(2.0, siteScores[siteScores.size() / 10]);
                for (int way : {1, 2, 4}) {
                    hits.clear();
                    scanner.scanEnabled = true;
                    scanner.order = order;
                    scanner.cutoff = cutoff;
                    auto s0 = std::chrono::steady_clock::now();
                    if (way == 1)
                        linear ? scanner.scanLgRatioL(hits, model, bg) : scanner.scanLgRatioC(hits, model, bg);
                    else if (way == 2)
                        linear ? scanner.scan2WayLgRatioL(hits, model, bg) : scanner.scan2WayLgRatioC(hits, model, bg);
                    else
                        linear ? scanner.scan4WayLgRatioL(hits, model, bg) : scanner.scan4WayLgRatioC(hits, model, bg);
                    auto s1 = std::chrono::steady_clock::now();
                    std::printf("%-7d %-5d %-7s %-5d %10.2f %10ld %12zu\n", m, way, linear ? "Linear" : "Circle",
                                order, mbp / seconds(s0, s1), peakRssMb(), hits.size());
                    std::fflush(stdout);
                }
            }
        }
    }
    std::remove(bgFile.c_str());
    rmdir(dir);
    return 0;
}
