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

#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "scan/mc_scan_B.h"

namespace {

const char kBases[] = "ACGT";

struct MotifPlan {
    std::string consensus;                        // upper case, width 15
    std::vector<std::pair<int, int>> pairs;       // co-varying positions
    std::vector<std::pair<std::string, std::string>> haplotypes;  // two letter pairs per pair
};

std::string makeSite(const MotifPlan& plan, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string site = plan.consensus;
    for (char& c : site)
        if (unit(rng) < 0.2) c = kBases[rng() & 3];
    for (std::size_t k = 0; k < plan.pairs.size(); ++k) {
        const std::string& h = (rng() & 1) ? plan.haplotypes[k].first : plan.haplotypes[k].second;
        site[plan.pairs[k].first] = h[0];
        site[plan.pairs[k].second] = h[1];
    }
    return site;
}

std::string reverseComplement(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) {
        switch (c) {
            case 'A': c = 'T'; break;
            case 'C': c = 'G'; break;
            case 'G': c = 'C'; break;
            case 'T': c = 'A'; break;
        }
    }
    return r;
}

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
    std::mt19937_64 rng(20240611);

    std::string genome(size, 'A');
    for (std::size_t k = 0; k < size; k += 32) {
        std::uint64_t bits = rng();
        for (std::size_t b = 0; b < 32 && k + b < size; ++b, bits >>= 2) genome[k + b] = kBases[bits & 3];
    }

    const MotifPlan plans[2] = {
        {"TGACGTCATGCAGTA", {{1, 6}, {3, 10}, {8, 13}, {4, 12}},
         {{"GC", "AT"}, {"CG", "TA"}, {"GT", "CA"}, {"GA", "TC"}}},
        {"CCATTAGGCAATGGC", {{0, 9}, {2, 5}, {7, 14}, {11, 12}},
         {{"CA", "GT"}, {"AT", "GC"}, {"GC", "TA"}, {"TG", "AC"}}},
    };

    // Plant one site of each motif about every 20 kbp, on a random strand, outside the part
    // used as background.
    const std::size_t bgSize = std::min<std::size_t>(size, 2000000);
    std::size_t planted = 0;
    for (std::size_t at = bgSize + 1000; at + 40 < size; at += 10000, ++planted) {
        std::string site = makeSite(plans[planted & 1], rng);
        if (rng() & 1) site = reverseComplement(site);
        genome.replace(at, site.size(), site);
    }

    char dirTemplate[] = "/tmp/tivra_bench_XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (dir == nullptr) {
        std::fprintf(stderr, "cannot create a temporary directory\n");
        return 1;
    }
    const std::string bgFile = std::string(dir) + "/background.fa";
    {
        std::ofstream out(bgFile);
        out << ">background\n";
        for (std::size_t k = 0; k < bgSize; k += 60) out << genome.substr(k, 60) << '\n';
    }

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
        for (int k = 0; k < 300; ++k) sites.push_back(makeSite(plans[m], rng));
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
