// The one-process run: command line, settings, training of every motif, scanning pass.
#pragma once

// Runs the whole program and returns its exit status. The command line's own faults are
// reported here; the failures of the run itself arrive as a RunError, which main reports.
int Tivra_B(int argc, char** argv);
