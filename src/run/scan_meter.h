// The scanning pass's progress, worked out from where the records lie in the file, for a
// RunProgress to show.
#pragma once
#include <cstddef>

#include "run/record_stream.h"
#include "run/run_progress.h"

class ScanMeter {
public:
    // progress may be null: then nothing is worked out.
    ScanMeter(RunProgress* progress, const RecordStream& stream, std::size_t motifs)
        : progress_(progress), stream_(stream), motifs_(motifs) {}

    // Motif `motif` (0-based, of the current record) has scanned `share` (0 to 1) of the record.
    void scanned(std::size_t motif, double share);

    // Every motif together has scanned `share` (0 to 1) of the record.
    void scannedTogether(double share);

    // The current record is done with; the next scanned() belongs to the next record.
    void recordDone();

private:
    void show(double recordShare);

    RunProgress* progress_;
    const RecordStream& stream_;
    const std::size_t motifs_;
    double lettersBefore_ = 0;  // letters of the records done with
};
