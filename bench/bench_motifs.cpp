// Many motifs on a genome: the whole program with 16 JASPAR motifs, next to a plain compiled
// weight-matrix loop (bench_pwm) over the same 16 matrices.
//
// Normally started by bench/run_benchmarks.sh; by hand:
//   build/bench/bench_motifs path/to/Tivra path/to/bench_pwm PFM_DIR [Mbp] [work directory]
//
// Inputs (fixed seeds), written to the work directory (default /dev/shm/tivra_bench_motifs when
// /dev/shm has 8 GB free, else /tmp/tivra_bench_motifs; removed afterwards unless
// TIVRA_BENCH_KEEP is set):
//   genome.fa  Mbp million random upper-case letters in records of 5 Mbp (">seqN chrN",
//              60-letter lines), one planted site about every 20 kb, the 16 motifs in turn,
//              on a random strand;
//   bg.fa      a 2 Mbp random background of its own;
//   motifs0/   16 motifs, 300 sites each sampled from the count matrices of PFM_DIR (each
//              column's counts plus 0.25, seed 1000 + k for matrix k);
//   motifs3/   the same with a planted dependent block: four neighbouring positions in the
//              middle of every site take one of two letter blocks, drawn from the columns once,
//              so that Markov order 3 has something to learn.
// Each motif's cutoff is fixed (a settings line `name value`) at p = 1e-4 of its own order-0
// log-odds matrix (site counts plus 0.25 per letter against a uniform background) under
// uniform letters; the weight-matrix loop uses the same matrices and thresholds.
// Rows: the loop over the 16 matrices; the program at order 0 (MaxMcOrder 0) and at order 3
// (model 1, MaxMcOrder 3), two readings, log-ratio scores, --positions none, 1 and 2 threads;
// the whole program, training included. Then two 1-thread runs started at once: on a machine
// whose processors slow each other down (shared caches, memory, a host's other guests), the
// work they get done together is the bound for what 2 threads of one run can reach. Every
// figure is the fastest of three runs: wall and CPU time, peak memory, hits, motif·Mbp per
// second of wall time and the speed as a multiple of the loop's over the same matrices.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "program_run.h"
#include "synthetic_genome.h"

namespace {

namespace fs = std::filesystem;
using bench::RunStats;

constexpr int kMotifs = 16;
constexpr int kSites = 300;
constexpr std::size_t kRecord = 5000000;
constexpr std::size_t kBackground = 2000000;
constexpr std::size_t kPlantEvery = 20000;
using bench::kBases;

using Columns = std::vector<std::array<double, 4>>;  // per position: A, C, G, T counts

Columns readPfm(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<double> row;
        std::size_t at = 0;
        while (at < line.size()) {
            std::size_t used = 0;
            try {
                row.push_back(std::stod(line.substr(at), &used));
            } catch (...) {
                break;
            }
            at += used;
        }
        if (!row.empty()) rows.push_back(row);
    }
    Columns cols;
    if (rows.size() != 4) return cols;
    for (std::size_t j = 0; j < rows[0].size(); ++j) cols.push_back({rows[0][j], rows[1][j], rows[2][j], rows[3][j]});
    return cols;
}

char drawLetter(const std::array<double, 4>& col, std::mt19937_64& rng) {
    std::discrete_distribution<int> pick({col[0] + 0.25, col[1] + 0.25, col[2] + 0.25, col[3] + 0.25});
    return kBases[pick(rng)];
}

struct Motif {
    std::string name;
    std::vector<std::string> sites;
    double cutoff = 0;
};

// The sites of matrix k; with `block`, four middle positions take one of two blocks of letters.
std::vector<std::string> sampleSites(const Columns& cols, int k, bool block) {
    std::mt19937_64 rng(1000 + static_cast<unsigned>(k));
    const int w = static_cast<int>(cols.size());
    const int from = std::max(0, w / 2 - 2), to = std::min(w, from + 4);
    std::string blocks[2];
    for (std::string& b : blocks)
        for (int j = from; j < to; ++j) b += drawLetter(cols[j], rng);
    std::vector<std::string> sites;
    for (int s = 0; s < kSites; ++s) {
        std::string site;
        for (int j = 0; j < w; ++j) site += drawLetter(cols[j], rng);
        if (block) site.replace(from, to - from, blocks[rng() & 1]);
        sites.push_back(site);
    }
    return sites;
}

// The lowest score of the order-0 log-odds matrix of `sites` (as bench_pwm builds it) whose
// chance under uniform letters is at most 1e-4, on a grid of 1e-3 (scores rounded down).
double cutoffAtPvalue(const std::vector<std::string>& sites) {
    const int w = static_cast<int>(sites[0].size());
    std::vector<std::array<long long, 4>> grid(w);
    for (int j = 0; j < w; ++j) {
        double counts[4] = {0, 0, 0, 0};
        for (const std::string& s : sites) counts[std::string(kBases).find(s[j])] += 1;
        for (int c = 0; c < 4; ++c)
            grid[j][c] = static_cast<long long>(
                std::floor(std::log((counts[c] + 0.25) / (static_cast<double>(sites.size()) + 1) / 0.25) * 1000));
    }
    std::map<long long, double> mass{{0, 1.0}};
    for (int j = 0; j < w; ++j) {
        std::map<long long, double> next;
        for (const auto& [score, p] : mass)
            for (int c = 0; c < 4; ++c) next[score + grid[j][c]] += p / 4;
        mass.swap(next);
    }
    double tail = 0;
    long long cut = mass.rbegin()->first;
    for (auto it = mass.rbegin(); it != mass.rend(); ++it) {
        if (tail + it->second > 1e-4) break;
        tail += it->second;
        cut = it->first;
    }
    return static_cast<double>(cut) / 1000.0;
}

void writeFasta(std::ofstream& out, const std::string& seq, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += 60) {
        out.write(seq.data() + at, static_cast<std::streamsize>(std::min<std::size_t>(60, to - at)));
        out.put('\n');
    }
}

std::string reverseComplement(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

void randomLetters(std::string& seq, std::mt19937_64& rng) {
    for (std::size_t k = 0; k < seq.size(); k += 32) {
        std::uint64_t bits = rng();
        for (std::size_t b = 0; b < 32 && k + b < seq.size(); ++b, bits >>= 2) seq[k + b] = kBases[bits & 3];
    }
}

// Writes the motif folder `sub` and the settings file `conf` with the fixed cutoffs.
void writeMotifs(const std::string& dir, const std::string& sub, const std::vector<Motif>& motifs,
                 const std::string& conf, const std::string& orderLines) {
    fs::create_directories(dir + "/" + sub);
    // The same settings for a second run at once, writing elsewhere.
    std::ofstream settings(dir + "/" + conf), side(dir + "/side_" + conf);
    const std::string common = "motifDir " + sub + "\nbgseqFile bg.fa\nLogRatio 1\nWAY 2\n" + orderLines;
    settings << common << "outDir out\noutFile hits.txt\n";
    side << common << "outDir side\noutFile side_hits.txt\n";
    for (const Motif& m : motifs) {
        std::ofstream out(dir + "/" + sub + "/" + m.name + ".mf");
        out << ">" << m.name << "\n";
        for (const std::string& s : m.sites) out << s << "\n";
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", m.cutoff);
        settings << m.name << " " << text << "\n";
        side << m.name << " " << text << "\n";
    }
}

std::vector<std::string> makeInputs(const std::string& dir, const std::string& pfmDir, long long mbp,
                                    std::vector<Motif> (&sets)[2]) {
    std::vector<std::string> pfms;
    for (const auto& e : fs::directory_iterator(pfmDir))
        if (e.path().extension() == ".pfm") pfms.push_back(e.path().string());
    std::sort(pfms.begin(), pfms.end());
    if (pfms.size() < kMotifs) {
        std::fprintf(stderr, "%s holds fewer than %d .pfm files\n", pfmDir.c_str(), kMotifs);
        std::exit(1);
    }
    for (int k = 0; k < kMotifs; ++k) {
        const Columns cols = readPfm(pfms[k]);
        if (cols.size() < 6) {
            std::fprintf(stderr, "can not read the count matrix %s\n", pfms[k].c_str());
            std::exit(1);
        }
        for (int b = 0; b < 2; ++b) {
            Motif m;
            m.name = fs::path(pfms[k]).stem().string();
            m.sites = sampleSites(cols, k, b == 1);
            m.cutoff = cutoffAtPvalue(m.sites);
            sets[b].push_back(m);
        }
    }
    fs::create_directories(dir + "/out");
    writeMotifs(dir, "motifs0", sets[0], "order0.conf", "MaxMcOrder 0\n");
    writeMotifs(dir, "motifs3", sets[1], "order3.conf", "MaxMcOrder 3\nmodel 1\n");
    std::vector<std::string> loopArgs[2];
    for (int b = 0; b < 2; ++b)
        for (const Motif& m : sets[b]) {
            char text[64];
            std::snprintf(text, sizeof text, "%.3f", m.cutoff);
            loopArgs[b].push_back((b == 0 ? "motifs0/" : "motifs3/") + m.name + ".mf=" + text);
        }

    std::mt19937_64 rng(20261215);
    std::string seq(kBackground, 'A');
    randomLetters(seq, rng);
    {
        std::ofstream bg(dir + "/bg.fa", std::ios::binary);
        bg << ">bg background\n";
        writeFasta(bg, seq, 0, seq.size());
    }
    seq.assign(static_cast<std::size_t>(mbp) * 1000000, 'A');
    randomLetters(seq, rng);
    std::size_t planted = 0;
    for (std::size_t at = 1000; at + 40 < seq.size(); at += kPlantEvery, ++planted) {
        const std::vector<std::string>& sites = sets[planted & 1][(planted / 2) % kMotifs].sites;
        std::string site = sites[rng() % sites.size()];
        if (rng() & 1) site = reverseComplement(site);
        seq.replace(at, site.size(), site);
    }
    std::ofstream genome(dir + "/genome.fa", std::ios::binary);
    for (std::size_t at = 0, r = 0; at < seq.size(); at += kRecord, ++r) {
        genome << ">seq" << r << " chr" << r + 1 << "\n";
        writeFasta(genome, seq, at, std::min(seq.size(), at + kRecord));
    }
    genome.close();
    if (!genome) {
        std::fprintf(stderr, "can not write the genome to %s\n", dir.c_str());
        std::exit(1);
    }
    std::vector<std::string> both = loopArgs[0];
    both.push_back("|");
    both.insert(both.end(), loopArgs[1].begin(), loopArgs[1].end());
    return both;
}

// One run of `args` into a fresh output folder, on processor `cpu` alone when it is 0 or more;
// a failed run ends the benchmark.
RunStats runOnce(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                 const std::string& out, int cpu = -1) {
    RunStats r;
    fs::remove_all(dir + "/out");
    fs::create_directories(dir + "/out");
    if (!bench::runProgram(binary, dir, args, out, r, cpu)) {
        std::fprintf(stderr, "the run of %s in %s failed; see run.err there\n", binary.c_str(), dir.c_str());
        std::exit(1);
    }
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The processors of a virtual machine need not run at the same speed, and their speeds change
// from minute to minute: a run of 2 threads can be at most 1 + fast/slow times as fast as a run
// of 1 thread on the faster processor. Round after round, a 1-thread run on processor 0 alone,
// one on processor 1 alone and a 2-thread run; the medians of the rounds.
void pinnedRounds(const std::string& binary, const std::string& dir, const std::string& conf,
                  const std::string& order) {
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) return;
    constexpr int kRounds = 5;
    const std::vector<std::string> one = {"--quiet", "--positions", "none", "--threads", "1", "genome.fa", conf};
    std::vector<std::string> two = one;
    two[4] = "2";
    std::vector<double> t0, t1, t2, speedUp, bound;
    for (int r = 0; r < kRounds; ++r) {
        t0.push_back(runOnce(binary, dir, one, "run.out", 0).seconds);
        t1.push_back(runOnce(binary, dir, one, "run.out", 1).seconds);
        t2.push_back(runOnce(binary, dir, two, "run.out").seconds);
        const double fast = std::min(t0.back(), t1.back()), slow = std::max(t0.back(), t1.back());
        speedUp.push_back(fast / t2.back());
        bound.push_back(1 + fast / slow);
    }
    std::printf("%s: 1 thread on processor 0 alone %.2f s, on processor 1 alone %.2f s, 2 threads %.2f s; "
                "2 threads %.2f times as fast as 1 on the faster, where the processors' speeds allow %.2f "
                "(medians of %d rounds)\n",
                order.c_str(), median(t0), median(t1), median(t2), median(speedUp), median(bound), kRounds);
    std::fflush(stdout);
}

RunStats bestOf(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                const std::string& out) {
    return bench::fastestOfThree([&] { return runOnce(binary, dir, args, out); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_motifs path/to/Tivra path/to/bench_pwm PFM_DIR [Mbp] [work directory]\n");
        return 1;
    }
    const std::string binary = fs::absolute(argv[1]).string();
    const std::string pwm = fs::absolute(argv[2]).string();
    const std::string pfmDir = argv[3];
    const long long mbp = argc > 4 ? std::atoll(argv[4]) : 100;
    const std::string dir = argc > 5 ? argv[5] : bench::workDirectory("tivra_bench_motifs");
    if (mbp < 1) {
        std::fprintf(stderr, "the genome size must be at least 1 Mbp\n");
        return 1;
    }
    std::printf("writing %lld Mbp of inputs to %s\n", mbp, dir.c_str());
    std::vector<Motif> sets[2];
    const std::vector<std::string> loopArgs = makeInputs(dir, pfmDir, mbp, sets);
    const auto split = std::find(loopArgs.begin(), loopArgs.end(), "|");

    const double work = static_cast<double>(kMotifs) * static_cast<double>(mbp);
    std::printf("%-36s %8s %8s %9s %10s %12s %8s\n", "run (16 motifs)", "wall s", "cpu s", "peak MB", "hits",
                "motif*Mbp/s", "x loop");
    auto row = [&](const std::string& label, const RunStats& r, long long hits, double loopSeconds) {
        std::printf("%-36s %8.2f %8.2f %9.1f %10lld %12.1f %8.2f\n", label.c_str(), r.seconds, r.cpuSeconds,
                    r.peakMb, hits, work / r.seconds, loopSeconds / r.seconds);
        std::fflush(stdout);
    };
    for (int b = 0; b < 2; ++b) {
        std::vector<std::string> args(b == 0 ? loopArgs.begin() : split + 1, b == 0 ? split : loopArgs.end());
        args.push_back("genome.fa");
        const RunStats loop = bestOf(pwm, dir, args, "pwm_hits.txt");
        const std::string order = b == 0 ? "order 0" : "order 3 Linear";
        row(order + ": weight-matrix loop", loop, bench::countLines(dir + "/pwm_hits.txt"), loop.seconds);
        double one = 0;
        for (const char* threads : {"1", "2"}) {
            const RunStats r = bestOf(binary, dir,
                                      {"--quiet", "--positions", "none", "--threads", threads, "genome.fa",
                                       b == 0 ? "order0.conf" : "order3.conf"},
                                      "run.out");
            row(order + ", " + threads + (threads[0] == '1' ? " thread" : " threads"), r,
                bench::countLines(dir + "/hits.txt"), loop.seconds);
            if (threads[0] == '1') one = r.seconds;
            else std::printf("%s: 2 threads %.2f times as fast as 1 thread\n", order.c_str(), one / r.seconds);
        }
        // Two independent one-thread runs side by side: what this machine's two processors give
        // when nothing is shared, the bound for two threads of one run.
        const std::string conf = b == 0 ? "order0.conf" : "order3.conf";
        const std::vector<std::string> pairArgs[2] = {
            {"--quiet", "--positions", "none", "--threads", "1", "genome.fa", conf},
            {"--quiet", "--positions", "none", "--threads", "1", "genome.fa", "side_" + conf}};
        const std::string pairOut[2] = {"run.out", "side_run.out"};
        const RunStats pair = bench::fastestOfThree([&] {
            RunStats r;
            for (const char* sub : {"/out", "/side"}) {
                fs::remove_all(dir + sub);
                fs::create_directories(dir + sub);
            }
            if (!bench::runTwoAtOnce(binary, dir, pairArgs, pairOut, r)) {
                std::fprintf(stderr, "the runs of %s in %s failed; see run.err and run2.err there\n", binary.c_str(),
                             dir.c_str());
                std::exit(1);
            }
            return r;
        });
        std::printf("%s: two 1-thread runs at once in %.2f s, %.2f times the work of one in its time "
                    "(the bound for 2 threads here)\n",
                    order.c_str(), pair.seconds, 2 * one / pair.seconds);
        pinnedRounds(binary, dir, conf, order);
    }
    if (!std::getenv("TIVRA_BENCH_KEEP")) fs::remove_all(dir);
    return 0;
}
