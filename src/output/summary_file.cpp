/*
 * Reduces score histograms to ten upper-tail lines per block, collects the blocks in memory and
 * sends them to the result file in close.
 */
#include "output/summary_file.h"

#include "output/result_file.h"

std::vector<SummaryQuantile> summaryQuantiles(const histogram& scores) {
    std::vector<SummaryQuantile> lines;
    for (int m = 1; m <= 10; ++m) {
        // Multiplying afresh keeps rounding errors from building up across the steps; m = 4 gives
        // 0.1.
        const double p = m * 0.025;
        int count = 0;
        const double q = scores.qUP(p, count);
        lines.push_back({p, q, count});
    }
    return lines;
}

SummaryFile::SummaryFile(const std::string& path) : file_(path) {}

void SummaryFile::addBlock(const std::string& motif, int order, const histogram& scores) {
    text_ << "\n-----------" << motif << ": score Quartile of " << order << " order--------\n";
    for (const SummaryQuantile& line : summaryQuantiles(scores))
        text_ << line.fraction << '\t' << line.value << '\t' << line.count << '\n';
}

void SummaryFile::close() {
    file_.out() << text_.view();
    file_.close();
}
