// Per-motif training: the motif model, the scan order and structure, the background model, the
// cutoff and the optional report files.
#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "run/kept_background.h"
#include "run/motif_files.h"
#include "run/motif_record.h"
#include "run/settings.h"

// Trains the motif read from motifPath. The model lower-cases the sites in place. Writes the
// ".cutoff" and ".model" reports when the settings ask for them. Prints nothing itself: the
// models' warnings of a lowered maximum order go to `notes` when given, in the order they arise;
// the progress line and the warning of a raised cutoff are left to the caller. A cutoff that is not a
// finite number once raised to the minimum throws a RunError naming the motif. The background
// records come from `background` when given (read once for every motif of the run), else from
// the settings' file, read for this motif alone; messages name the background file of the
// settings. Up to `threads` threads share the background's log-likelihood sums.
MotifRecord trainMotif(const RunSettings& settings, const CutoffOverrides& overrides, MotifFile& motif,
                       const std::string& motifPath, std::ostream* notes = nullptr,
                       KeptBackground* background = nullptr, unsigned threads = 1);

// The same training with background records given in memory (every motif may share them);
// messages and reports name the background by the records' name.
MotifRecord trainMotif(const RunSettings& settings, const CutoffOverrides& overrides, MotifFile& motif,
                       const std::string& motifPath, const PackedBackground& background,
                       std::ostream* notes = nullptr);

// The p-value bound of a count matrix's cutoff when the settings give no maxPvalue: without
// sites there is nothing to calibrate it from.
inline constexpr double kMatrixMaxPvalue = 1e-4;

// The p-value the record's cutoff was chosen by: none under a fixed cutoff line, else maxPvalue
// when the settings give it, else kMatrixMaxPvalue for a count matrix, none for sites.
std::optional<double> cutoffPvalueBound(const RunSettings& settings, const MotifRecord& record);

// The note of a count matrix's cutoff, one line; empty for any other motif.
std::string matrixCutoffNote(const RunSettings& settings, const MotifRecord& record);

// The warning of a cutoff raised to the minimum of the score kind, two lines; empty when it was
// not raised.
std::string raisedCutoffWarning(const RunSettings& settings, const MotifRecord& record);

// The motif's result paths under the settings' outDir: the reports when the settings ask for
// them, and the score and position histogram files of every order 0..scanOrder.
void setResultPaths(const RunSettings& settings, MotifRecord& record);
