// The steps of a run split for many machines: train (models into a bundle), scan (with the
// bundle, the whole file or one shard of it), merge (the shards' partial results into the
// result files of the one-process run).
#pragma once
#include "driver/command_line.h"

// Runs the step the command line names and returns the exit status; command-line faults are
// reported here, failures of the run arrive as a RunError as for the one-process run.
int runStep(const CommandLine& line);
