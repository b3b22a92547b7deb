// The synthetic genome of the scanning benchmarks: random upper-case bases (fixed seed) with
// planted sites of two width-15 motifs on both strands, and its first 2 Mbp as background file.
#pragma once
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Where a whole-program benchmark puts its inputs and results: in memory when /dev/shm has
// 8 GB free, so that gigabytes of result files are not timed at the pace of the disk's
// write-back; under /tmp otherwise.
inline std::string workDirectory(const std::string& name) {
    std::error_code ec;
    const std::filesystem::space_info shm = std::filesystem::space("/dev/shm", ec);
    if (!ec && shm.available > std::uintmax_t(8) << 30) return "/dev/shm/" + name;
    return "/tmp/" + name;
}

inline const char kBases[] = "ACGT";

struct MotifPlan {
    std::string consensus;                                        // upper case, width 15
    std::vector<std::pair<int, int>> pairs;                       // co-varying positions
    std::vector<std::pair<std::string, std::string>> haplotypes;  // two letter pairs per pair
};

inline std::string makeSite(const MotifPlan& plan, std::mt19937_64& rng) {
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

inline std::string reverseComplement(const std::string& s) {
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

struct SyntheticGenome {
    std::mt19937_64 rng{20240611};
    std::vector<MotifPlan> plans = {
        {"TGACGTCATGCAGTA", {{1, 6}, {3, 10}, {8, 13}, {4, 12}},
         {{"GC", "AT"}, {"CG", "TA"}, {"GT", "CA"}, {"GA", "TC"}}},
        {"CCATTAGGCAATGGC", {{0, 9}, {2, 5}, {7, 14}, {11, 12}},
         {{"CA", "GT"}, {"AT", "GC"}, {"GC", "TA"}, {"TG", "AC"}}},
    };
    std::string genome;
    std::size_t planted = 0;
    std::string dir;     // temporary directory holding the background file
    std::string bgFile;

    // Builds a genome of `size` bases; returns false when the temporary directory cannot be made.
    bool build(std::size_t size) {
        genome.assign(size, 'A');
        for (std::size_t k = 0; k < size; k += 32) {
            std::uint64_t bits = rng();
            for (std::size_t b = 0; b < 32 && k + b < size; ++b, bits >>= 2) genome[k + b] = kBases[bits & 3];
        }
        // One site about every 10 kbp, the two motifs in turn, on a random strand, outside the
        // part used as background.
        const std::size_t bgSize = std::min<std::size_t>(size, 2000000);
        for (std::size_t at = bgSize + 1000; at + 40 < size; at += 10000, ++planted) {
            std::string site = makeSite(plans[planted & 1], rng);
            if (rng() & 1) site = reverseComplement(site);
            genome.replace(at, site.size(), site);
        }
        char dirTemplate[] = "/tmp/tivra_bench_XXXXXX";
        if (mkdtemp(dirTemplate) == nullptr) return false;
        dir = dirTemplate;
        bgFile = dir + "/background.fa";
        std::ofstream out(bgFile);
        out << ">background\n";
        for (std::size_t k = 0; k < bgSize; k += 60) out << genome.substr(k, 60) << '\n';
        return true;
    }
};

}  // namespace bench
