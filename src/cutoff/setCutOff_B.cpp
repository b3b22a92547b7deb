/*
 * Scores every site under the motif model and the background, and picks for each order a cutoff by
 * rank among the sorted scores. Both constructors go through build(), which fills four lists per
 * order (log probability and log ratio, circular and linear), sorts them and can write a report
 * line per site. setNewCutOff() picks again from those lists without scoring, so it needs them
 * still sorted. build() counts its rank from the highest score, setNewCutOff() from the lowest.
 */
#include "cutoff/setCutOff_B.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "base/run_error.h"
#include "model/window_score.h"

namespace {

// Ascending order; a NaN score (no meaningful value) sorts above every number so that the
// order stays strict and weak.
bool scoreLess(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// Ordered comparisons with NaN are false, so no score counts as at or above such a cutoff.
const double kNoScore = std::numeric_limits<double>::quiet_NaN();

// Element idx of a sorted list, clamped into the list; a list without any score has no cutoff.
double pick(const std::vector<double>& sorted, uint64_t idx) {
    if (sorted.empty()) return kNoScore;
    if (idx >= sorted.size()) idx = sorted.size() - 1;
    return sorted[idx];
}

// Number of leading entries the scoring call really filled.
std::size_t filled(int result, const std::vector<double>& v) {
    // A zero or negative result counts as no scores, and a result larger than the vector is cut to
    // its size, so indexing by this number stays in bounds.
    std::size_t n = result > 0 ? static_cast<std::size_t>(result) : 0;
    return std::min(n, v.size());
}

[[noreturn]] void failWrite(const std::string& fileName) {
    throw RunError("can not write file:" + fileName + "\n");
}

}  // namespace

setCutOff::setCutOff(std::vector<std::string>& sites, motif_mcmc& model, motif_bg& bg, int order_, double rate_) {
    build(sites, model, bg, order_, rate_, nullptr);
}

setCutOff::setCutOff(std::vector<std::string>& sites, motif_mcmc& model, motif_bg& bg, int order_, double rate_,
                     std::string fileName) {
    build(sites, model, bg, order_, rate_, &fileName);
}

void setCutOff::build(std::vector<std::string>& sites, const motif_mcmc& model, const motif_bg& bg, int order_,
                      double rate_, const std::string* reportFile) {
    std::ofstream out;
    const bool report = reportFile != nullptr;
    const std::string fileName = report ? *reportFile : std::string();
    if (report) {
        // Opened before any scoring, so that a path that cannot be written fails before the long
        // work.
        out.open(fileName, std::ios::out | std::ios::trunc);
        if (!out.is_open()) throw RunError("can not open file:" + fileName + "\n");
    }

    order = order_;
    // A negative order gives empty lists, and the loops over the orders below then do nothing.
    const std::size_t orders = order >= 0 ? static_cast<std::size_t>(order) + 1 : 0;
    siteLgRatioC.assign(orders, {});
    siteLgProbC.assign(orders, {});
    siteLgRatioL.assign(orders, {});
    siteLgProbL.assign(orders, {});

    // A rate above 1 becomes 1, and so does NaN, since NaN <= 1 is false. Negative rates pass
    // through and end at t = 1 below.
    const double r = rate_ <= 1 ? rate_ : 1.0;
    siteCount = sites.size();

    // Kept across sites to reuse their storage, and cleared for each one so that filled() never
    // counts entries of the site before.
    std::vector<double> cP, cB, lP, lB, cR, lR;
    for (const std::string& s : sites) {
        cP.clear();
        cB.clear();
        lP.clear();
        lB.clear();
        const int rcP = model.score_mcmCircle(order, cP, s, 0);
        const int rcB = bg.score_mcmCircle(order, cB, s, 0);
        const int rlP = model.score_mcmLinear(order, lP, s, 0);
        const int rlB = bg.score_mcmLinear(order, lB, s, 0);
        // Only orders that all four calls scored are used. With counts 3, 3, 2 and 3 the site adds
        // to orders 0 and 1 alone, so the four lists of an order always have the same length.
        std::size_t n = std::min({filled(rcP, cP), filled(rcB, cB), filled(rlP, lP), filled(rlB, lB)});
        n = std::min(n, orders);
        cR.resize(n);
        lR.resize(n);
        formLogRatio(cP.data(), cB.data(), static_cast<int>(n), cR.data());
        formLogRatio(lP.data(), lB.data(), static_cast<int>(n), lR.data());
        for (std::size_t k = 0; k < n; ++k) {
            siteLgProbC[k].push_back(cP[k]);
            siteLgRatioC[k].push_back(cR[k]);
            siteLgProbL[k].push_back(lP[k]);
            siteLgRatioL[k].push_back(lR[k]);
        }
        if (report) {
            out << s;
            for (std::size_t k = 0; k < n; ++k) out << '\t' << lP[k] << '\t' << lR[k] << '\t' << cP[k] << '\t' << cR[k];
            out << '\n';
            if (!out) failWrite(fileName);
        }
    }
    if (report) {
        // Closing flushes what is still buffered, so a full disk may show up only here; hence one
        // more check.
        out.close();
        if (!out) failWrite(fileName);
    }

    rate = r;
    // The t-th highest score: at least one site, at most all of them.
    const double want = std::ceil(static_cast<double>(siteCount) * r);
    // With 10 sites and a rate of 0.25, want is ceil(2.5) = 3, so a full list is cut at index 10 -
    // 3 = 7, its third highest score.
    uint64_t t;
    if (!(want >= 1))
        t = 1;
    else if (want >= static_cast<double>(siteCount))
        t = siteCount;
    else
        t = static_cast<uint64_t>(want);

    cutLgProbC.assign(orders, 0.0);
    cutLgRatioC.assign(orders, 0.0);
    cutLgProbL.assign(orders, 0.0);
    cutLgRatioL.assign(orders, 0.0);
    // Counted from the end of the scores actually there: a site shorter than the motif has none.
    auto fromTop = [t](std::vector<double>& v) {
        std::sort(v.begin(), v.end(), scoreLess);
        // When fewer than t sites have a score, the lowest one is taken; an empty list gives NaN
        // through pick().
        return pick(v, v.size() >= t ? v.size() - t : 0);
    };
    for (std::size_t k = 0; k < orders; ++k) {
        cutLgProbC[k] = fromTop(siteLgProbC[k]);
        cutLgRatioC[k] = fromTop(siteLgRatioC[k]);
        cutLgProbL[k] = fromTop(siteLgProbL[k]);
        cutLgRatioL[k] = fromTop(siteLgRatioL[k]);
    }
}

void setCutOff::setNewCutOff(double rate_) {
    // Stored as given, without the upper limit build() applies, and stored even when there are no
    // orders to pick for.
    rate = rate_;
    if (order < 0) return;
    // The result is an index from the low end: 10 sites and a rate of 0.25 give 3, the fourth
    // lowest score.
    const double want = std::ceil(rate_ * static_cast<double>(siteCount));
    // Negative and NaN fractions select the lowest score; pick() clamps the top end.
    uint64_t i = 0;
    // Converting a double beyond the range of uint64_t is undefined, so such values are caught
    // first. The limit itself rounds up to 2^64 as a double, so whatever is below it converts.
    if (want >= static_cast<double>(std::numeric_limits<uint64_t>::max()))
        i = std::numeric_limits<uint64_t>::max();
    else if (want > 0)
        i = static_cast<uint64_t>(want);
    // The smallest of the eight sizes bounds k, so no vector is indexed past its end even if their
    // lengths differ.
    const std::size_t orders = std::min({cutLgProbC.size(), cutLgRatioC.size(), cutLgProbL.size(),
                                         cutLgRatioL.size(), siteLgProbC.size(), siteLgRatioC.size(),
                                         siteLgProbL.size(), siteLgRatioL.size()});
    for (std::size_t k = 0; k < orders && k <= static_cast<std::size_t>(order); ++k) {
        cutLgProbC[k] = pick(siteLgProbC[k], i);
        cutLgRatioC[k] = pick(siteLgRatioC[k], i);
        cutLgProbL[k] = pick(siteLgProbL[k], i);
        cutLgRatioL[k] = pick(siteLgRatioL[k], i);
    }
}
