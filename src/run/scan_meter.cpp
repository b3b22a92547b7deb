/*
 * Turns the share of the current record that is scanned into letters and file bytes for the whole
 * run. When motifs go one by one, each counts equally: half of motif 1 out of 4 gives (1 + 0.5) /
 * 4 = 0.375.
 */
#include "run/scan_meter.h"

void ScanMeter::scanned(std::size_t motif, double share) {
    if (progress_ == nullptr || motifs_ == 0) return;
    show((static_cast<double>(motif) + share) / static_cast<double>(motifs_));
}

void ScanMeter::scannedTogether(double share) {
    if (progress_ != nullptr) show(share);
}

void ScanMeter::show(double recordShare) {
    ScanProgress p;
    p.letters = lettersBefore_ + recordShare * static_cast<double>(stream_.length());
    const double start = static_cast<double>(stream_.recordStart());
    p.fileBytes = start + recordShare * (static_cast<double>(stream_.recordEnd()) - start);
    p.fileSize = stream_.fileSize();
    p.compressed = stream_.compressed();
    progress_->scanning(p);
}

void ScanMeter::recordDone() {
    if (progress_ == nullptr) return;
    scanned(motifs_, 0.0);  // the whole record
    // This must follow the last report, because show() adds the record's own letters to the sum.
    lettersBefore_ += static_cast<double>(stream_.length());
}
