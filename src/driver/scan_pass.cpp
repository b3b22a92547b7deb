#include "driver/scan_pass.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "cutoff/histogram.h"
#include "driver/output_file.h"
#include "scan/mc_scan_B.h"
#include "seqio/readSeqFile.h"

namespace {

enum class Way { One, Two, Four };

Way wayOf(char w) {
    if (w == '1' || w == 'A') return Way::One;
    if (w == '4' || w == 'C') return Way::Four;
    return Way::Two;
}

// Label: first header word, replaced by the second when there is one; offset: the third word
// read as a decimal integer, 0 when it is missing or not a number.
void labelAndOffset(const std::string& header, std::string& label, long long& offset) {
    std::istringstream in(header);
    label.clear();
    int number = 0;
    in >> label;
    if (!in.eof()) in >> label;
    if (!in.eof()) in >> number;
    offset = number;
}

int runScan(mc_scan& scanner, Way way, bool linear, bool logRatio, std::vector<cisMotif>& hits,
            const motif_mcmc& model, const motif_bg& bg) {
    switch (way) {
        case Way::One:
            if (linear) return logRatio ? scanner.scanLgRatioL(hits, model, bg) : scanner.scanLgProbL(hits, model);
            return logRatio ? scanner.scanLgRatioC(hits, model, bg) : scanner.scanLgProbC(hits, model);
        case Way::Four:
            if (linear) return logRatio ? scanner.scan4WayLgRatioL(hits, model, bg) : scanner.scan4WayLgProbL(hits, model);
            return logRatio ? scanner.scan4WayLgRatioC(hits, model, bg) : scanner.scan4WayLgProbC(hits, model);
        case Way::Two:
            break;
    }
    if (linear) return logRatio ? scanner.scan2WayLgRatioL(hits, model, bg) : scanner.scan2WayLgProbL(hits, model);
    return logRatio ? scanner.scan2WayLgRatioC(hits, model, bg) : scanner.scan2WayLgProbC(hits, model);
}

void writeHistogram(const histogram& h, const std::string& path) {
    std::ofstream out(path);
    if (!out) {
        std::cerr << "can't open file:" << path << std::endl;
        std::exit(1);
    }
    h.print(out);
    closeOutputOrDie(out, path);
}

}  // namespace

void runScanningPass(const RunSettings& settings, const TrainedMotifs& trained, const std::string& seqFile) {
    readSeqFile reader(seqFile.c_str());

    std::ofstream hitFile(settings.outFile);
    if (!hitFile) {
        std::cerr << "can not open file:" << settings.outFile << std::endl;
        std::exit(1);
    }

    const size_t n = trained.motifNames.size();
    // Score histograms per motif and order; one position histogram per motif serves every
    // order, since all orders of a motif receive the same coordinates.
    std::vector<std::vector<histogram>> scoreHist(n);
    std::vector<histogram> posHist;
    posHist.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        scoreHist[i].assign(trained.scanOrders[i] + 1, histogram(settings.hisInterval));
        posHist.emplace_back(1.0);
    }

    const Way way = wayOf(settings.WAY);
    const bool logRatio = settings.logRatioScoring();
    std::string header, seq, label;
    std::vector<cisMotif> hits;
    while (reader.next_seq(header, seq)) {
        long long offset = 0;
        labelAndOffset(header, label, offset);
        const size_t len = seq.size();
        mc_scan scanner(std::move(seq));
        for (size_t i = 0; i < n; ++i) {
            const bool linear = settings.model == 0 ? bool(trained.linearFlags[i]) : trained.linearStructure;
            const int k = trained.scanOrders[i];
            scanner.scanEnabled = true;
            scanner.order = k;
            scanner.cutoff = trained.motifCutoffs[i];
            runScan(scanner, way, linear, logRatio, hits, trained.motifModels[i], trained.bgModels[i]);
            for (const cisMotif& hit : hits) {
                if (hit.scores.empty()) continue;
                const long long coord = hit.pos + offset;
                hitFile << label << '\t' << len << '\t' << trained.motifNames[i] << '\t' << hit.direction
                        << '\t' << coord << '\t' << hit.scores[k] << '\n';
                for (size_t j = 0; j < hit.scores.size(); ++j) scoreHist[i][j].add_w_none(hit.scores[j]);
                posHist[i].add_w_none(static_cast<double>(coord));
            }
            hits.clear();
        }
    }
    closeOutputOrDie(hitFile, settings.outFile);

    const std::string summaryPath = settings.outDir + "/summary.txt";
    std::ofstream summary(summaryPath);
    if (!summary) {
        std::cerr << "can't open file:" << summaryPath << std::endl;
        std::exit(1);
    }
    for (size_t i = 0; i < n; ++i) {
        const std::string& name = trained.motifNames[i];
        for (int j = 0; j <= trained.scanOrders[i]; ++j) {
            const std::string base = settings.outDir + "/" + name + "_mc" + std::to_string(j);
            writeHistogram(scoreHist[i][j], base + ".txt");
            writeHistogram(posHist[i], base + ".loc");
            summary << "\n-----------" << name << ": score Quartile of " << j << " order--------\n";
            for (int m = 1; m <= 10; ++m) {
                const double p = m * 0.025;
                int count = 0;
                const double q = scoreHist[i][j].qUP(p, count);
                summary << p << '\t' << q << '\t' << count << '\n';
            }
        }
    }
    closeOutputOrDie(summary, summaryPath);
}
