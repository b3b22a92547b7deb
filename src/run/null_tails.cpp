#include "run/null_tails.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/run_error.h"
#include "model/window_score.h"
#include "run/worker_pool.h"

NullTail motifNullTail(const RunSettings& settings, const MotifRecord& record, double lowest) {
    const WindowScore score(record.model, settings.logRatioScoring() ? &record.background : nullptr,
                            record.scanOrder, record.linear);
    try {
        return NullTail::build(score, record.background, lowest);
    } catch (const RunError& e) {
        // The engine says why of "this motif"; the run knows which one it is.
        std::string text = e.what();
        const std::string::size_type at = text.find("this motif");
        if (at != std::string::npos)
            text.replace(at, 10, "motif " + record.name + " (" + record.motifFile + ")");
        throw RunError(text, e.exitStatus());
    }
}

std::vector<NullTail> hitNullTails(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                   unsigned threads) {
    std::vector<NullTail> tails(records.size());
    runIndexed(threads, records.size(),
               [&](std::size_t i) { tails[i] = motifNullTail(settings, records[i], records[i].cutoff); },
               "not enough memory to build the p-value tables of the hits\n");
    return tails;
}

namespace {

// The cutoff first found on a table over more scores than the hits need, on a grid of its own.
double cutoffOnWiderTable(const RunSettings& settings, const MotifRecord& record, double p, double& bestPvalue) {
    // The tail from the minimum cutoff up is finer than one over every score, and a cutoff below
    // the minimum is raised to it anyway; only then is the cutoff found on the whole tail, for
    // the message that tells how far it was raised.
    const double minimum = settings.logRatioScoring() ? settings.minLogRatio : settings.minLogProb;
    constexpr double kEveryScore = -std::numeric_limits<double>::infinity();
    if (std::isfinite(minimum)) {
        const NullTail fromMinimum = motifNullTail(settings, record, minimum);
        if (fromMinimum.pvalue(minimum) > p) {
            bestPvalue = fromMinimum.bestPvalue();
            return scoreAtPvalue(fromMinimum, p);
        }
    }
    const NullTail everyScore = motifNullTail(settings, record, kEveryScore);
    bestPvalue = everyScore.bestPvalue();
    return scoreAtPvalue(everyScore, p);
}

}  // namespace

double cutoffAtPvalue(const RunSettings& settings, const MotifRecord& record, double p, double* bestPvalue) {
    double best = 0.0;
    double cutoff = cutoffOnWiderTable(settings, record, p, best);
    if (bestPvalue) *bestPvalue = best;
    // The hits and the report read their p-values from the table built from the cutoff itself
    // (hitNullTails), on a finer grid than the wider table's: on that grid the cutoff must reach p
    // too, or a hit at the cutoff would print more than p. Where it does not, the cutoff moves up
    // to the lowest score that reaches p on that grid, and the table from there is asked again
    // (its grid is finer still, so this ends within a round or two). A cutoff the minimum will
    // replace keeps the table from the minimum, where the wider table has already found p reached.
    const double minimum = settings.logRatioScoring() ? settings.minLogRatio : settings.minLogProb;
    while (!(cutoff < minimum)) {
        const NullTail hits = motifNullTail(settings, record, cutoff);
        if (hits.pvalue(cutoff) <= p) break;
        cutoff = scoreAtPvalue(hits, p);
    }
    return cutoff;
}

CutoffPvalue cutoffPvalue(const RunSettings& settings, const MotifRecord& record) {
    CutoffPvalue p;
    try {
        // The table the hit p-values are read from (hitNullTails), so that both give the same.
        p.value = motifNullTail(settings, record, record.cutoff).pvalue(record.cutoff);
    } catch (const RunError& e) {
        // The message names the motif, then says why; the motif's page needs only the why.
        std::string why = e.what();
        const std::string named = "(" + record.motifFile + "): ";
        const std::string::size_type at = why.find(named);
        if (at != std::string::npos) why.erase(0, at + named.size());
        while (!why.empty() && why.back() == '\n') why.pop_back();
        p.missing = "the p-value table cannot be built: " + why;
    }
    return p;
}
