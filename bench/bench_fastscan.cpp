// Speed of the window scanner on a synthetic genome, one thread.
//
// Build and run (size in Mbp, default 100; Mbp checked against the four-copy scanner, default 2):
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTIVRA_TESTS=OFF
//   cmake --build build/bench --target bench_fastscan
//   build/bench/bench_fastscan [Mbp] [checkMbp] [only]
// where `only` limits the run to scenarios of one order, structure and way, e.g. "3C4" (order 3,
// Circle, four ways), for profiling.
//
// The genome and the two motifs are those of bench_scan: a random upper-case genome (fixed seed)
// with planted sites of two width-15 motifs on both strands, each motif trained from 300 sites
// with four pairs of co-varying positions, the background trained on the first 2 Mbp. For each
// motif, orders 0 and 3, each structure and each direction mode the scanner is built with
// log-ratio scoring at the cutoff the training sites give (all sites covered, at least 2, as the
// run's defaults do) and scans the whole genome in chunks of 1 Mbp. Per scenario: Mbp of forward sequence per second,
// hits (processor time, best of five runs), the time to build the scanner, and the first part of the genome scanned by mc_scan for comparison (its Mbp/s, and
// whether both give the same hits).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cutoff/setCutOff_B.h"
#include "synthetic_genome.h"
#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "scan/mc_scan_B.h"
#include "scan/window_scanner.h"

namespace {

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Processor time of this thread: steadier than the clock on a machine shared with other work.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

bool sameHits(const std::vector<cisMotif>& a, const std::vector<cisMotif>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t h = 0; h < a.size(); ++h) {
        if (a[h].pos != b[h].pos || a[h].direction != b[h].direction || a[h].scores.size() != b[h].scores.size())
            return false;
        if (std::memcmp(a[h].scores.data(), b[h].scores.data(), a[h].scores.size() * sizeof(double)) != 0)
            return false;
    }
    return true;
}

void referenceScan(mc_scan& s, ScanWay way, bool linear, std::vector<cisMotif>& hits, const motif_mcmc& m,
                   const motif_bg& bg) {
    if (way == ScanWay::One) linear ? s.scanLgRatioL(hits, m, bg) : s.scanLgRatioC(hits, m, bg);
    else if (way == ScanWay::Two) linear ? s.scan2WayLgRatioL(hits, m, bg) : s.scan2WayLgRatioC(hits, m, bg);
    else linear ? s.scan4WayLgRatioL(hits, m, bg) : s.scan4WayLgRatioC(hits, m, bg);
}

}  // namespace

int main(int argc, char** argv) {
    const long mbp = argc > 1 ? std::max(1L, std::atol(argv[1])) : 100L;
    const long checkMbp = argc > 2 ? std::max(0L, std::atol(argv[2])) : 2L;
    const std::string only = argc > 3 ? argv[3] : "";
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

    const std::size_t checkSize = std::min(size, static_cast<std::size_t>(checkMbp) * 1000000);
    const std::string checkPart = genome.substr(0, checkSize);
    std::printf("genome %ld Mbp, %zu planted sites; mc_scan compared on the first %zu bp\n", mbp, planted,
                checkSize);
    std::printf("%-6s %-5s %-7s %-4s %9s %9s %10s %10s %8s %8s %s\n", "motif", "order", "struct", "way", "cutoff",
                "Mbp/s", "hits", "mc Mbp/s", "bounded", "build ms", "same");

    for (int m = 0; m < 2; ++m) {
        std::vector<std::string> sites;
        for (int k = 0; k < 300; ++k) sites.push_back(bench::makeSite(plans[m], rng));
        std::vector<std::string> training = sites;
        motif_mcmc model(training, 3, 0.05);
        for (int order : {0, 3}) {
            if (order > model.maxOrder) {
                std::printf("motif %d: order %d above the model's maximum %d\n", m, order, model.maxOrder);
                continue;
            }
            motif_bg bg(order, model.prior + 0.1, model.indepPositions, model.positionOrder, bgFile);
            std::vector<std::string> calSites = sites;
            setCutOff cal(calSites, model, bg, order, 1.0);
            for (bool linear : {true, false}) {
                const double cutoff = std::max(2.0, linear ? cal.cutLgRatioL[order] : cal.cutLgRatioC[order]);
                for (ScanWay way : {ScanWay::One, ScanWay::Two, ScanWay::Four}) {
                    const int w = way == ScanWay::One ? 1 : way == ScanWay::Two ? 2 : 4;
                    const std::string tag = std::to_string(order) + (linear ? "L" : "C") + std::to_string(w);
                    if (!only.empty() && only != tag) continue;
                    ScanSetup setup;
                    setup.way = way;
                    setup.linear = linear;
                    setup.logRatio = true;
                    setup.order = order;
                    setup.cutoff = cutoff;
                    const auto c0 = std::chrono::steady_clock::now();
                    WindowScanner scanner(model, bg, setup);
                    const double buildMs = 1000 * seconds(c0, std::chrono::steady_clock::now());
                    // Chunks of 1 Mbp of windows, their hits taken away after each chunk as a
                    // scanning pass does; the thread's processor time, best of five runs.
                    constexpr std::size_t kChunk = 1000000;
                    std::vector<cisMotif> hits;
                    std::size_t hitCount = 0;
                    double best = HUGE_VAL;
                    for (int rep = 0; rep < 5; ++rep) {
                        hitCount = 0;
                        const double s0 = threadSeconds();
                        for (std::size_t at = 0; at < genome.size(); at += kChunk) {
                            scanner.scan(genome.data(), genome.size(), at, at + kChunk, hits);
                            hitCount += hits.size();
                            hits.clear();
                        }
                        best = std::min(best, threadSeconds() - s0);
                    }

                    double before = 0.0;
                    const char* same = "-";
                    if (checkSize > 0) {
                        std::vector<cisMotif> want, got;
                        mc_scan ref(checkPart);
                        ref.scanEnabled = true;
                        ref.order = order;
                        ref.cutoff = cutoff;
                        auto r0 = std::chrono::steady_clock::now();
                        referenceScan(ref, way, linear, want, model, bg);
                        auto r1 = std::chrono::steady_clock::now();
                        before = checkSize / 1e6 / seconds(r0, r1);
                        scanner.scan(checkPart.data(), checkPart.size(), 0, checkPart.size(), got);
                        same = sameHits(want, got) ? "yes" : "NO";
                    }
                    std::printf("%-6d %-5d %-7s %-4d %9.4g %9.1f %10zu %10.2f %8s %8.2f %s\n", m, order,
                                linear ? "Linear" : "Circle", w, cutoff, mbp / best, hitCount, before,
                                scanner.bounded() ? "yes" : "no", buildMs, same);
                    std::fflush(stdout);
                }
            }
        }
    }
    std::remove(bgFile.c_str());
    rmdir(dir);
    return 0;
}
