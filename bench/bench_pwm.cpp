// The baseline of the genome benchmark: a plain compiled weight-matrix scan, what a user would
// otherwise write in an afternoon. It reads the FASTA file with the program's reader, builds a
// log-odds matrix from the aligned sites of a motif file (counts plus a pseudocount of 0.25
// per letter against a uniform background), takes the lowest score of a training site as the
// threshold, scores both strands of every window and prints every window that reaches it:
//   bench_pwm motif.mf genome.fa > hits.txt
//   bench_pwm a.mf=7.5 b.mf=9.25 ... genome.fa > hits.txt
// A threshold after `=` replaces the lowest training-site score. With several motif files each
// record is scanned with one matrix after the other. One line per hit: record header, position,
// strand (+ or -), score; with several matrices the matrix's index (from 0) comes first. A window holding a letter
// other than A, C, G, T (any case) is not scored.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "seqio/readSeqFile.h"

namespace {

// Letter codes 0..3 for ACGT; 4 for anything else.
struct Codes {
    unsigned char of[256];
    Codes() {
        for (unsigned char& c : of) c = 4;
        of['A'] = of['a'] = 0;
        of['C'] = of['c'] = 1;
        of['G'] = of['g'] = 2;
        of['T'] = of['t'] = 3;
    }
};
const Codes kCodes;

// Scores of the forward reading; the reverse complement reads the same table from the other end
// with complemented codes. Code 4 scores far below any threshold.
struct Matrix {
    int width = 0;
    std::vector<double> score;  // score[j * 5 + code]
};

bool readMatrix(const std::string& path, Matrix& m, double& threshold) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return false;  // the name line
    std::vector<std::string> sites;
    while (std::getline(in, line))
        if (!line.empty()) sites.push_back(line);
    if (sites.empty()) return false;
    m.width = static_cast<int>(sites[0].size());
    std::vector<double> counts(static_cast<std::size_t>(m.width) * 4, 0.0);
    for (const std::string& s : sites)
        for (int j = 0; j < m.width; ++j) {
            const unsigned char c = kCodes.of[static_cast<unsigned char>(s[j])];
            if (c < 4) counts[j * 4 + c] += 1;
        }
    m.score.assign(static_cast<std::size_t>(m.width) * 5, -1e9);
    for (int j = 0; j < m.width; ++j) {
        double total = 0;
        for (int c = 0; c < 4; ++c) total += counts[j * 4 + c];
        for (int c = 0; c < 4; ++c) m.score[j * 5 + c] = std::log((counts[j * 4 + c] + 0.25) / (total + 1) / 0.25);
    }
    threshold = 1e300;
    for (const std::string& s : sites) {
        double sum = 0;
        for (int j = 0; j < m.width; ++j) sum += m.score[j * 5 + kCodes.of[static_cast<unsigned char>(s[j])]];
        threshold = std::min(threshold, sum);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_pwm motif.mf[=threshold] [motif.mf[=threshold] ...] genome.fa\n");
        return 1;
    }
    std::vector<Matrix> matrices;
    std::vector<double> thresholds;
    for (int a = 1; a + 1 < argc; ++a) {
        std::string path = argv[a];
        const std::size_t eq = path.rfind('=');
        Matrix m;
        double threshold = 0;
        if (!readMatrix(path.substr(0, eq), m, threshold)) {
            std::fprintf(stderr, "can not read the motif file %s\n", path.substr(0, eq).c_str());
            return 1;
        }
        if (eq != std::string::npos) threshold = std::atof(path.c_str() + eq + 1);
        matrices.push_back(m);
        thresholds.push_back(threshold);
    }
    const bool several = matrices.size() > 1;
    readSeqFile reader(argv[argc - 1]);
    std::string header, seq;
    std::vector<unsigned char> codes;
    long long hits = 0;
    while (reader.next_seq(header, seq)) {
        codes.resize(seq.size());
        for (std::size_t i = 0; i < seq.size(); ++i) codes[i] = kCodes.of[static_cast<unsigned char>(seq[i])];
        // One matrix at a time over the whole record, as a loop written for one matrix runs.
        for (std::size_t k = 0; k < matrices.size(); ++k) {
            const int w = matrices[k].width;
            const double* table = matrices[k].score.data();
            const double threshold = thresholds[k];
            const std::size_t n = seq.size() >= static_cast<std::size_t>(w) ? seq.size() - w + 1 : 0;
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned char* x = codes.data() + i;
                double forward = 0, reverse = 0;
                for (int j = 0; j < w; ++j) {
                    forward += table[j * 5 + x[j]];
                    const unsigned char c = x[w - 1 - j];
                    reverse += table[j * 5 + (c < 4 ? 3 - c : 4)];
                }
                if (several && (forward >= threshold || reverse >= threshold)) std::printf("%zu\t", k);
                if (forward >= threshold) {
                    std::printf("%s\t%zu\t+\t%g\n", header.c_str(), i, forward);
                    ++hits;
                }
                if (reverse >= threshold) {
                    if (several && forward >= threshold) std::printf("%zu\t", k);
                    std::printf("%s\t%zu\t-\t%g\n", header.c_str(), i, reverse);
                    ++hits;
                }
            }
        }
    }
    if (reader.failed()) {
        std::fprintf(stderr, "can't read file:%s\n", argv[argc - 1]);
        return 1;
    }
    if (several) std::fprintf(stderr, "%lld hits\n", hits);
    else std::fprintf(stderr, "%lld hits, threshold %g\n", hits, thresholds[0]);
    return 0;
}
