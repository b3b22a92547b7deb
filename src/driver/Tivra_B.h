// The run driver: command line, settings, training of every motif, scanning pass.
#pragma once

// Runs the whole program and returns its exit status. The command line's own faults are
// reported here; the failures of the run itself arrive as a RunError, which main reports.
int Tivra_B(int argc, char** argv);

#include <vector>

#include "run/motif_record.h"
#include "run/settings.h"

// Trains every motif file of the settings' motif directory in directory order, printing the
// count line and a progress line per motif; the run's training, shared by the step train.
std::vector<MotifRecord> trainEveryMotif(const RunSettings& settings, const CutoffOverrides& overrides);
