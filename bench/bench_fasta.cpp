// Throughput of readSeqFile::next_seq(name, seq), the call that reads whole genomes.
//
// Build and run:
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTIVRA_TESTS=OFF
//   cmake --build build/bench --target bench_fasta
//   build/bench/bench_fasta                     # writes a synthetic 100 Mbp FASTA to /tmp, reads it
//   build/bench/bench_fasta genome.fa ...       # reads the given files instead, one row each
//   build/bench/bench_fasta --write out.fa [Mbp]  # only writes the synthetic FASTA (default 100 Mbp)
// The given files may be compressed (gzip, BGZF), so each row gives the rate in MB of sequence
// letters per second as well as in MB of the file. The synthetic file (fixed seed: the same
// bytes every run) has records of 4 Mbp in 60-letter lines and is removed afterwards. The
// first pass warms the page cache; the best of three timed passes is reported.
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

bool writeSynthetic(const std::string& path, long records) {
    std::ofstream out(path, std::ios::binary);
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    const char letters[4] = {'A', 'C', 'G', 'T'};
    const long perRecord = 4000000;
    std::string line(61, '\n');
    for (long r = 0; r < records; ++r) {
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
    return bool(out);
}

std::string makeSynthetic() {
    char tmpl[] = "/tmp/tivra_bench_fasta_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) {
        std::cerr << "can not create a temporary file\n";
        std::exit(1);
    }
    close(fd);
    if (!writeSynthetic(tmpl, 25)) {
        std::cerr << "can not write " << tmpl << "\n";
        std::exit(1);
    }
    return tmpl;
}

// Reads the file four times and prints the best of the last three passes.
void benchRead(const std::string& path, const std::string& label) {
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
        if (reader.failed()) {
            std::cerr << "can't read file:" << path << "\n";
            std::exit(1);
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (pass > 0 && s < best) best = s;
    }
    std::printf("%s: %llu records, %llu letters, %.1f MB in %.3f s: %.0f MB/s of file, %.0f MB/s of sequence\n",
                label.c_str(), static_cast<unsigned long long>(records), static_cast<unsigned long long>(letters),
                bytes / 1e6, best, bytes / 1e6 / best, static_cast<double>(letters) / 1e6 / best);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--write") {
        const long mbp = argc >= 4 ? std::atol(argv[3]) : 100;
        if (!writeSynthetic(argv[2], mbp >= 4 ? mbp / 4 : 1)) {
            std::cerr << "can not write " << argv[2] << "\n";
            return 1;
        }
        return 0;
    }
    if (argc < 2) {
        const std::string path = makeSynthetic();
        benchRead(path, "synthetic");
        std::remove(path.c_str());
        return 0;
    }
    for (int i = 1; i < argc; ++i) benchRead(argv[i], argv[i]);
    return 0;
}
