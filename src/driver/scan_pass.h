// The scanning pass: every record of the sequence file against every trained motif.
#pragma once
#include <string>

#include "driver/settings.h"
#include "driver/trained_motifs.h"

// Scans seqFile, writes the hit file, the histogram files and summary.txt. Ends the process
// with status 1 when a file cannot be opened or written.
void runScanningPass(const RunSettings& settings, const TrainedMotifs& trained, const std::string& seqFile);
