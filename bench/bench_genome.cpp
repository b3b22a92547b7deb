// The whole program on a genome-sized file, next to a plain compiled weight-matrix loop over
// the same file (bench_pwm).
//
// Normally started by bench/run_benchmarks.sh; by hand:
//   build/bench/bench_genome path/to/Tivra path/to/bench_pwm [Mbp] [work directory]
//
// Inputs (fixed seed, see synthetic_genome.h), written to the work directory (default
// /dev/shm/tivra_bench_genome when /dev/shm has 8 GB free, else /tmp/tivra_bench_genome;
// removed afterwards unless TIVRA_BENCH_KEEP is set): genome.fa, Mbp million upper-case
// letters in records of 25 Mbp (">seqN chrN", 60-letter lines) with planted sites; bg.fa, its
// first 2 Mbp; motifs/TGA.mf, 300 sites of one width-15 motif.
// Rows: the program with one motif, two readings (WAY 2), log-ratio scores at the calibrated
// cutoff, at scan order 0 and at order 3 (Linear), with --positions full and none, one thread;
// then order 0 with --positions none on two threads. A program without --positions runs the
// full rows only. Every figure is the fastest of three runs: wall and CPU time, peak resident
// memory (ru_maxrss), hits, the rate in genome Mbp per second of wall time, and the speed as a
// multiple of the weight-matrix loop's (its wall time over the row's).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "synthetic_genome.h"

namespace {

namespace fs = std::filesystem;

using bench::RunStats;
using bench::countLines;

// Runs binary with args in dir on an empty outDir, standard output to `out` (relative to dir),
// standard error to run.err; the run must end with status 0 unless `mayFail`. Returns false
// when it failed.
bool runOnce(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
             const std::string& out, RunStats& stats, bool mayFail = false) {
    fs::remove_all(dir + "/out");
    fs::create_directories(dir + "/out");
    if (bench::runProgram(binary, dir, args, out, stats)) return true;
    if (mayFail) return false;
    std::fprintf(stderr, "the run of %s in %s failed; see run.err there\n", binary.c_str(), dir.c_str());
    std::exit(1);
}

RunStats bestOf(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                const std::string& out) {
    return bench::fastestOfThree([&] {
        RunStats r;
        runOnce(binary, dir, args, out, r);
        return r;
    });
}

void writeFasta(std::ofstream& out, const std::string& seq, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += 60) {
        out.write(seq.data() + at, static_cast<std::streamsize>(std::min<std::size_t>(60, to - at)));
        out.put('\n');
    }
}

void makeInputs(const std::string& dir, long long mbp) {
    bench::SyntheticGenome g;
    if (!g.build(static_cast<std::size_t>(mbp) * 1000000)) {
        std::fprintf(stderr, "can not make a temporary directory\n");
        std::exit(1);
    }
    fs::remove_all(g.dir);  // its background file is written below, next to the genome
    fs::create_directories(dir + "/motifs");
    {
        std::ofstream bg(dir + "/bg.fa", std::ios::binary);
        bg << ">bg background\n";
        writeFasta(bg, g.genome, 0, std::min<std::size_t>(g.genome.size(), 2000000));
    }
    {
        std::ofstream motif(dir + "/motifs/TGA.mf");
        motif << ">TGA synthetic\n";
        for (int k = 0; k < 300; ++k) motif << bench::makeSite(g.plans[0], g.rng) << "\n";
    }
    std::ofstream genome(dir + "/genome.fa", std::ios::binary);
    const std::size_t perRecord = 25000000;
    for (std::size_t at = 0, r = 0; at < g.genome.size(); at += perRecord, ++r) {
        genome << ">seq" << r << " chr" << r + 1 << "\n";
        writeFasta(genome, g.genome, at, std::min(g.genome.size(), at + perRecord));
    }
    genome.close();
    if (!genome) {
        std::fprintf(stderr, "can not write the genome to %s\n", dir.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_genome path/to/Tivra path/to/bench_pwm [Mbp] [work directory]\n");
        return 1;
    }
    const std::string binary = fs::absolute(argv[1]).string();
    const std::string pwm = fs::absolute(argv[2]).string();
    const long long mbp = argc > 3 ? std::atoll(argv[3]) : 100;
    std::string dir = bench::workDirectory("tivra_bench_genome");
    if (argc > 4) dir = argv[4];
    if (mbp < 1) {
        std::fprintf(stderr, "the genome size must be at least 1 Mbp\n");
        return 1;
    }
    std::printf("writing %lld Mbp of inputs to %s\n", mbp, dir.c_str());
    makeInputs(dir, mbp);

    RunStats probe;
    const bool positions = runOnce(binary, dir, {"--positions", "none", "--help"}, "help.txt", probe, true);
    if (!positions) std::printf("this program has no --positions option: the rows with --positions none are left out\n");

    const RunStats loop = bestOf(pwm, dir, {"motifs/TGA.mf", "genome.fa"}, "pwm_hits.txt");
    const long long loopHits = countLines(dir + "/pwm_hits.txt");

    std::printf("%-44s %8s %8s %9s %10s %8s %8s\n", "run", "wall s", "cpu s", "peak MB", "hits", "Mbp/s", "x loop");
    auto row = [&](const std::string& label, const RunStats& r, long long hits) {
        std::printf("%-44s %8.2f %8.2f %9.1f %10lld %8.1f %8.2f\n", label.c_str(), r.seconds, r.cpuSeconds, r.peakMb,
                    hits, mbp / r.seconds, loop.seconds / r.seconds);
        std::fflush(stdout);
    };
    row("weight-matrix loop (bench_pwm)", loop, loopHits);

    struct Order {
        const char* label;
        const char* conf;
    };
    const Order orders[] = {{"order 0", "MaxMcOrder 0\n"}, {"order 3 Linear", "MaxMcOrder 3\nmodel 1\n"}};
    double oneThread = 0;
    for (const Order& o : orders) {
        std::ofstream conf(dir + "/bench.conf");
        conf << "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 1\nWAY 2\n" << o.conf;
        conf.close();
        for (const char* mode : {"full", "none"}) {
            if (!positions && std::string(mode) == "none") continue;
            std::vector<std::string> args = {"--threads", "1", "genome.fa", "bench.conf"};
            if (positions) args.insert(args.begin(), {"--positions", mode});
            const RunStats r = bestOf(binary, dir, args, "run.out");
            row(std::string(o.label) + ", --positions " + mode + ", 1 thread", r, countLines(dir + "/hits.txt"));
            if (o.conf == orders[0].conf && (!positions || std::string(mode) == "none")) oneThread = r.seconds;
        }
    }
    {
        std::ofstream conf(dir + "/bench.conf");
        conf << "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 1\nWAY 2\nMaxMcOrder 0\n";
        conf.close();
        std::vector<std::string> args = {"--threads", "2", "genome.fa", "bench.conf"};
        if (positions) args.insert(args.begin(), {"--positions", "none"});
        const RunStats r = bestOf(binary, dir, args, "run.out");
        row(std::string("order 0, --positions ") + (positions ? "none" : "full") + ", 2 threads", r,
            countLines(dir + "/hits.txt"));
        std::printf("2 threads: %.2f times as fast as 1 thread\n", oneThread / r.seconds);
    }
    if (!std::getenv("TIVRA_BENCH_KEEP")) fs::remove_all(dir);
    return 0;
}
