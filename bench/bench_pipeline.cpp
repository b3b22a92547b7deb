// Whole-program benchmark: the built program run on a synthetic genome in every scanning
// scenario, next to a FASTA read-only pass over the same file.
//
// Normally started by bench/run_benchmarks.sh; by hand:
//   build/bench/bench_pipeline path/to/Tivra [Mbp] [work directory]
//
// Inputs (fixed seeds, so every run sees the same bytes), written to the work directory
// (default /dev/shm/tivra_bench_pipeline when /dev/shm has 8 GB free, else
// /tmp/tivra_bench_pipeline; removed afterwards unless TIVRA_BENCH_KEEP is set):
//   genome.fa  Mbp million upper-case letters in records of at most 25 Mbp, 60-letter lines,
//              with planted sites of every motif on both strands (one per motif per 20 kb);
//   bg.fa      a 2 Mbp background of its own;
//   motifs/    three motifs of widths 12, 16 and 20, 300 sites each, with co-varying position
//              pairs so that Markov orders up to 3 are supported.
// Scenarios: scan order 0, and orders 1, 2, 3 in the Linear and the Circle structure; two-way
// and four-way scanning; 1 and 2 threads. Log-ratio scores, cutoff calibrated on the training
// sites (testRate 1: the lowest training score, at least 2). All three motifs in every run.
//
// The position histogram files (".loc") go to /dev/null in the table (see runProgram); one
// line before it shows what storing them costs.
// Per scenario, every time the fastest of three runs: wall time of the run; its CPU time (all
// threads); the fixed cost, that is the wall time of the same run on baseline.fa, the last 20 kb
// of the first record at their own coordinates (training plus the result files, whose position
// histograms have one line per coordinate up to the largest hit); the scanning rate, genome Mbp
// per second of the run less the fixed cost, and with two threads its multiple of the
// one-thread rate; the peak resident memory of the program (ru_maxrss of the child); the number
// of hits; and the run time as a multiple of the FASTA read-only pass.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "seqio/readSeqFile.h"
#include "program_run.h"
#include "synthetic_genome.h"

namespace {

namespace fs = std::filesystem;

const char kBases[] = "ACGT";

// A motif: consensus plus co-varying pairs of positions, each pair drawn from two haplotypes.
struct MotifPlan {
    std::string name;
    std::string consensus;
    std::vector<std::pair<int, int>> pairs;
};

std::string makeSite(const MotifPlan& plan, std::mt19937_64& rng) {
    std::string site = plan.consensus;
    for (char& c : site)
        if (rng() % 100 < 15) c = kBases[rng() & 3];
    for (const auto& [a, b] : plan.pairs) {
        const bool first = rng() & 1;
        site[a] = first ? 'A' : 'G';
        site[b] = first ? 'C' : 'T';
    }
    return site;
}

std::string reverseComplement(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

std::vector<MotifPlan> motifPlans() {
    std::mt19937_64 rng(424242);
    std::vector<MotifPlan> plans;
    for (int width : {12, 16, 20}) {
        MotifPlan s;
        s.name = "W";
        s.name += std::to_string(width);
        for (int p = 0; p < width; ++p) s.consensus += kBases[rng() & 3];
        for (int p = 1; p + 2 < width && s.pairs.size() < 4; p += 3) s.pairs.emplace_back(p, p + 2);
        plans.push_back(s);
    }
    return plans;
}

void writeFastaLines(std::ofstream& out, const std::string& seq) {
    for (std::size_t at = 0; at < seq.size(); at += 60) {
        out.write(seq.data() + at, static_cast<std::streamsize>(std::min<std::size_t>(60, seq.size() - at)));
        out.put('\n');
    }
}

std::string randomSequence(std::size_t len, uint64_t& state) {
    std::string s(len, 'A');
    for (std::size_t k = 0; k < len; ++k) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        s[k] = kBases[state >> 62];
    }
    return s;
}

void makeInputs(const std::string& dir, long long mbp, const std::vector<MotifPlan>& plans) {
    fs::create_directories(dir + "/motifs");
    fs::create_directories(dir + "/out");
    std::mt19937_64 rng(777);
    for (const MotifPlan& s : plans) {
        std::ofstream out(dir + "/motifs/" + s.name + ".mf");
        out << ">" << s.name << " synthetic\n";
        for (int k = 0; k < 300; ++k) out << makeSite(s, rng) << "\n";
    }
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    {
        std::ofstream bg(dir + "/bg.fa", std::ios::binary);
        bg << ">bg background\n";
        writeFastaLines(bg, randomSequence(2'000'000, state));
    }
    std::ofstream genome(dir + "/genome.fa", std::ios::binary);
    const long long total = mbp * 1'000'000;
    const long long perRecord = 25'000'000;
    int record = 0;
    for (long long done = 0; done < total; done += perRecord, ++record) {
        const long long len = std::min(perRecord, total - done);
        std::string seq = randomSequence(static_cast<std::size_t>(len), state);
        for (long long at = 1000; at + 100 < len; at += 20000 / static_cast<long long>(plans.size())) {
            const MotifPlan& s = plans[(at / 1000) % plans.size()];
            std::string site = makeSite(s, rng);
            if (rng() & 1) site = reverseComplement(site);
            seq.replace(static_cast<std::size_t>(at), site.size(), site);
        }
        genome << ">seq" << record << " chr" << record + 1 << "\n";
        writeFastaLines(genome, seq);
        if (record == 0) {
            // The baseline: the last 20 kb of the first record at their own coordinates, so its
            // position histogram files are as long as the genome's.
            const std::size_t tail = std::min<std::size_t>(seq.size(), 20000);
            std::ofstream base(dir + "/baseline.fa", std::ios::binary);
            base << ">base chr1 " << seq.size() - tail << "\n";
            writeFastaLines(base, seq.substr(seq.size() - tail));
        }
    }
    genome.close();
    if (!genome) {
        std::fprintf(stderr, "can not write the genome to %s\n", dir.c_str());
        std::exit(1);
    }
}

double fastaPass(const std::string& path) {
    double best = 1e300;
    for (int pass = 0; pass < 3; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        readSeqFile reader(path.c_str());
        std::string name, seq;
        std::size_t letters = 0;
        while (reader.next_seq(name, seq)) letters += seq.size();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (pass > 0 && s < best) best = s;  // the first pass warms the page cache
        if (letters == 0) std::exit(1);
    }
    return best;
}

using bench::RunStats;
using bench::countLines;

// Position histogram files hold one line per coordinate up to the largest hit: hundreds of MB
// per motif and order, whose storing costs the kernel as much as the scan itself and varies
// from run to run. Unless `keepLoc` is set they are links to /dev/null, so that the program
// still formats every line but the times show the scanning.
std::vector<std::string> gMotifNames;
constexpr int kMaxOrder = 3;

RunStats runProgram(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                    bool keepLoc = false) {
    // Every run starts without result files, so none pays for truncating another's.
    fs::remove_all(dir + "/out");
    fs::create_directories(dir + "/out");
    if (!keepLoc)
        for (const std::string& name : gMotifNames)
            for (int j = 0; j <= kMaxOrder; ++j)
                fs::create_symlink("/dev/null", dir + "/out/" + name + "_mc" + std::to_string(j) + ".loc");
    fs::remove(dir + "/hits.txt");
    RunStats r;
    if (!bench::runProgram(binary, dir, args, "run.out", r)) {
        std::fprintf(stderr, "the run in %s failed; see run.err there\n", dir.c_str());
        std::exit(1);
    }
    return r;
}

RunStats bestOf(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                bool keepLoc = false) {
    return bench::fastestOfThree([&] { return runProgram(binary, dir, args, keepLoc); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pipeline path/to/Tivra [Mbp] [work directory]\n");
        return 1;
    }
    const std::string binary = fs::absolute(argv[1]).string();
    const long long mbp = argc > 2 ? std::atoll(argv[2]) : 100;
    std::string dir = bench::workDirectory("tivra_bench_pipeline");
    if (argc > 3) dir = argv[3];
    if (mbp < 1) {
        std::fprintf(stderr, "the genome size must be at least 1 Mbp\n");
        return 1;
    }
    const std::vector<MotifPlan> plans = motifPlans();
    std::printf("writing %lld Mbp of inputs to %s\n", mbp, dir.c_str());
    std::fflush(stdout);
    makeInputs(dir, mbp, plans);

    for (const MotifPlan& plan : plans) gMotifNames.push_back(plan.name);

    const double fasta = fastaPass(dir + "/genome.fa");
    std::printf("FASTA read-only pass: %.3f s, %.1f Mbp/s\n", fasta, mbp / fasta);
    {
        // What storing the position histogram files adds: order 0, two ways, one thread.
        std::ofstream conf(dir + "/bench.conf");
        conf << "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 1\nMaxMcOrder 0\nWAY 2\n";
        conf.close();
        const RunStats stored = bestOf(binary, dir, {"genome.fa", "bench.conf"}, true);
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(dir + "/out"))
            if (entry.path().extension() == ".loc") bytes += entry.file_size();
        const RunStats discarded = bestOf(binary, dir, {"genome.fa", "bench.conf"});
        std::printf("order 0, two ways, one thread: %.2f s with the position histogram files stored (%.0f MB in "
                    "%s), %.2f s with them sent to /dev/null as in the table below\n\n",
                    stored.seconds, bytes / 1e6, dir.c_str(), discarded.seconds);
    }
    std::printf("%-14s %-4s %-7s %8s %8s %8s %10s %6s %9s %10s %8s\n", "scan model", "way", "threads", "run s",
                "cpu s", "fixed s", "scan Mbp/s", "x 1thr", "peak MB", "hits", "x FASTA");
    std::fflush(stdout);

    struct Model {
        const char* label;
        int order;
        int model;  // 1 Linear, 2 Circle
    };
    const std::vector<Model> models = {{"order 0", 0, 1},        {"order 1 Linear", 1, 1}, {"order 1 Circle", 1, 2},
                                       {"order 2 Linear", 2, 1}, {"order 2 Circle", 2, 2}, {"order 3 Linear", 3, 1},
                                       {"order 3 Circle", 3, 2}};
    for (const Model& m : models) {
        for (const char* way : {"2", "4"}) {
            std::ofstream conf(dir + "/bench.conf");
            conf << "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 1\n"
                 << "MaxMcOrder " << m.order << "\nmodel " << m.model << "\nWAY " << way << "\n";
            conf.close();
            const RunStats fixed = bestOf(binary, dir, {"baseline.fa", "bench.conf"});
            double singleRate = 0;
            for (int threads : {1, 2}) {
                const RunStats r =
                    bestOf(binary, dir, {"--threads", std::to_string(threads), "genome.fa", "bench.conf"});
                const long long hits = countLines(dir + "/hits.txt");
                const double scan = r.seconds - fixed.seconds;
                const double rate = scan > 0 ? mbp / scan : 0.0;
                if (threads == 1) singleRate = rate;
                std::printf("%-14s %-4s %-7d %8.2f %8.2f %8.2f %10.1f %6.2f %9.1f %10lld %8.1f\n", m.label, way,
                            threads, r.seconds, r.cpuSeconds, fixed.seconds, rate,
                            singleRate > 0 ? rate / singleRate : 0.0, r.peakMb, hits, r.seconds / fasta);
                std::fflush(stdout);
            }
        }
    }
    if (!std::getenv("TIVRA_BENCH_KEEP")) fs::remove_all(dir);
    return 0;
}
