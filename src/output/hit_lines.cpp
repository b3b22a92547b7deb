/*
 * Turns hits into text lines and histogram counts in one pass. The reset call must come before the
 * first add, since it sets the tally, offset and prebuilt line start that each later hit uses.
 * Every hit with scores is first formatted into the output buffer, optionally passed to the BED
 * writer, and then counted.
 */
#include "output/hit_lines.h"

#include <charconv>
#include <cstring>

#include "base/run_error.h"
#include "output/number_text.h"

namespace {

std::string numberText(double value) {
    char text[kMaxDoubleText];
    return std::string(text, formatDouble(text, text + sizeof text, value));
}

}  // namespace

void HitLines::reset(const HitSource& source) {
    tally_ = &source.tally;
    // Only the addresses of the tally and the motif are kept, so both must outlive the adds that
    // follow.
    motif_ = &source.motif;
    order_ = source.order;
    offset_ = source.offset;
    // With label chr1, length 1000 and motif M, the prefix is "chr1<TAB>1000<TAB>M<TAB>".
    prefix_ = source.label;
    prefix_ += '\t';
    prefix_ += std::to_string(source.length);
    prefix_ += '\t';
    prefix_ += source.motif;
    prefix_ += '\t';
    bed_ = source.bed;
    pvalue_ = source.pvalue;
    if (bed_) bedSource_.reset(source.label, source.motif, source.width);
}

void HitLines::add(const std::vector<cisMotif>& hits) {
    for (const cisMotif& hit : hits) addOne(hit);
}

void HitLines::addOne(const cisMotif& hit) {
    if (hit.scores.empty()) return;
    const long long coord = hit.pos + offset_;
    // direction, coordinate, score, p-value and the separators fit in this bound.
    constexpr std::size_t kTail = 8 + 24 + 2 * kMaxDoubleText;
    char* p;
    // A prefix too long to share one reservation with the tail is written separately, and only the
    // tail is reserved.
    if (prefix_.size() + kTail <= BufferedOutput::kCapacity) {
        p = out_.reserve(prefix_.size() + kTail);
        std::memcpy(p, prefix_.data(), prefix_.size());
        p += prefix_.size();
    } else {
        out_.write(prefix_);
        p = out_.reserve(kTail);
    }
    char* const end = p + kTail;
    p = std::to_chars(p, end, static_cast<int>(hit.direction)).ptr;
    *p++ = '\t';
    p = std::to_chars(p, end, coord).ptr;
    *p++ = '\t';
    char* const score = p;
    p = formatDouble(p, end, hit.scores[order_]);
    // The BED line takes its score text from the hit line, still in the hit file's buffer.
    if (bed_) bed_->add(bedSource_, coord, hit.direction, score, static_cast<std::size_t>(p - score));
    if (pvalue_) {
        *p++ = '\t';
        p = formatDouble(p, end, pvalue_(hit.scores[order_]));
    }
    *p++ = '\n';
    // The score pointer handed to the BED writer refers to reserved space, so that call comes
    // before this commit.
    out_.commit(p);

    std::vector<histogram>& scores = tally_->scores;
    // Scores of all orders are counted, though only the one at order_ is printed.
    for (std::size_t j = 0; j < hit.scores.size(); ++j)
        if (!scores[j].addFinite(hit.scores[j]))
            noBin("score " + numberText(hit.scores[j]), "the histogram bin width hisInterval " + numberText(scores[j].interval) +
                                              " is too small for it");
    if (!tally_->positions.addFinite(static_cast<double>(coord)))
        noBin("coordinate " + std::to_string(coord), "position histograms count coordinates below 2^31 only");
}

void HitLines::noBin(const std::string& what, const std::string& why) const {
    throw RunError("Error: the hit " + what + " of motif " + *motif_ +
                   " has no histogram bin: " + why + "\n");
}
