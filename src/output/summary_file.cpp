#include "output/summary_file.h"

#include "output/result_file.h"

SummaryFile::SummaryFile(const std::string& path) : path_(path), out_(openResultFile(path)) {}

void SummaryFile::addBlock(const std::string& motif, int order, const histogram& scores) {
    text_ << "\n-----------" << motif << ": score Quartile of " << order << " order--------\n";
    for (int m = 1; m <= 10; ++m) {
        const double p = m * 0.025;
        int count = 0;
        const double q = scores.qUP(p, count);
        text_ << p << '\t' << q << '\t' << count << '\n';
    }
}

void SummaryFile::close() {
    out_ << text_.view();
    closeResultFile(out_, path_);
}
