// Throughput of readSeqFile::next_seq(name, seq), the call that reads whole genomes.
//
// Build and run:
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTIVRA_TESTS=OFF
//   cmake --build build/bench --target bench_fasta
//   build/bench/bench_fasta              # writes a synthetic 100 Mbp FASTA to /tmp, reads it
//   build/bench/bench_fasta genome.fa    # reads the given file instead
// The synthetic file (fixed seed: the same bytes every run) has 25 records of 4 Mbp in
// 60-letter lines and is removed afterwards. The first pass warms the page cache; the best
// of three timed passes is reported.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "seqio/readSeqFile.h"

namespace {

std::string makeSynthetic() {
    char tmpl[] = "/tmp/tivra_bench_fasta_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) {
        std::cerr << "can not create a temporary file\n";
        std::exit(1);
    }
    close(fd);
    std::ofstream out(tmpl, std::ios::binary);
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    const char letters[4] = {'A', 'C', 'G', 'T'};
    const int records = 25;
    const long perRecord = 4000000;
    std::string line(61, '\n');
    for (int r = 0; r < records; ++r) {
        out << ">chr" << r << " synthetic " << r * perRecord << "\n";
        for (long done = 0; done < perRecord; done += 60) {
            for (int k = 0; k < 60; ++k) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                line[k] = letters[state & 3];
            }
            out.write(line.data(), 61);
        }
    }
    out.close();
    if (!out) {
        std::cerr << "can not write " << tmpl << "\n";
        std::exit(1);
    }
    return tmpl;
}

}  // namespace

int main(int argc, char** argv) {
    const bool synthetic = argc < 2;
    const std::string path = synthetic ? makeSynthetic() : argv[1];

    std::ifstream probe(path, std::ios::binary | std::ios::ate);
    const double bytes = static_cast<double>(probe.tellg());
    probe.close();

    double best = 1e300;
    uint64_t letters = 0, records = 0;
    for (int pass = 0; pass < 4; ++pass) {
        auto t0 = std::chrono::steady_clock::now();
        readSeqFile reader(path.c_str());
        std::string name, seq;
        letters = records = 0;
        while (reader.next_seq(name, seq)) {
            ++records;
            letters += seq.size();
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (pass > 0 && s < best) best = s;
    }
    if (synthetic) std::remove(path.c_str());

    std::printf("%s: %llu records, %llu letters, %.1f MB in %.3f s: %.0f MB/s\n",
                synthetic ? "synthetic" : path.c_str(), static_cast<unsigned long long>(records),
                static_cast<unsigned long long>(letters), bytes / 1e6, best, bytes / 1e6 / best);
    return 0;
}
