// The run driver: settings, training of every motif, scanning pass.
#pragma once

// Runs the whole program; returns the exit status of a normal end.
int Tivra_B(int argc, char** argv);
