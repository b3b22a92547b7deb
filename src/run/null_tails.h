// The null tail of a trained motif (pvalue/null_tail.h): how surprising its scores are, for the
// p-values of its hits (--pvalues) and for a cutoff chosen by p-value (maxPvalue).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "pvalue/null_tail.h"
#include "run/motif_record.h"
#include "run/settings.h"

// The tail of the record's deciding score (its scan order and structure, the settings' score
// kind) for every score at or above `lowest` (-infinity: every score). A tail that cannot be
// computed throws a RunError naming the motif and why.
NullTail motifNullTail(const RunSettings& settings, const MotifRecord& record, double lowest);

// One tail per record, in record order, each from the record's cutoff up, built on up to
// `threads` threads; a refusal is that of the first refused record, as on one thread.
std::vector<NullTail> hitNullTails(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                   unsigned threads);

// The lowest score of the record's deciding score whose p-value is at most p (0 < p <= 1),
// which may lie below the minimum cutoff of the score kind. When given, bestPvalue receives the
// p-value of the best window; when it is above p, no window reaches p.
double cutoffAtPvalue(const RunSettings& settings, const MotifRecord& record, double p, double* bestPvalue = nullptr);

// The p-value of a motif's cutoff, or why it has none.
struct CutoffPvalue {
    std::optional<double> value;
    std::string missing;  // a short reason, when there is no value
};

// The p-value of the record's cutoff, for the report: a motif whose table cannot be built gets
// the engine's reason in place of a value rather than a failure, since a report must not cost
// the run its results.
CutoffPvalue cutoffPvalue(const RunSettings& settings, const MotifRecord& record);
