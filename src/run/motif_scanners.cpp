/*
 * Turns trained records and the run's settings into scanners, then answers window counts and hands
 * out pointers over the finished deque. Record order is kept throughout, so one index means the
 * same motif in the records, the scanners and the pointers.
 */
#include "run/motif_scanners.h"

#include <optional>
#include <utility>

#include "run/worker_pool.h"

namespace {

// Any character other than '1', 'A', '4' and 'C' gives Two, with no error.
ScanWay wayOf(char w) {
    if (w == '1' || w == 'A') return ScanWay::One;
    if (w == '4' || w == 'C') return ScanWay::Four;
    return ScanWay::Two;
}

}  // namespace

ScanSetup scanSetupOf(const RunSettings& settings, const MotifRecord& record) {
    ScanSetup setup;
    setup.way = wayOf(settings.WAY);
    setup.linear = record.linear;
    setup.logRatio = settings.logRatioScoring();
    setup.order = record.scanOrder;
    setup.cutoff = record.cutoff;
    setup.acgtOnly = settings.acgtOnly;
    return setup;
}

std::string noMemoryToScan(const std::string& seqFile) {
    return "not enough memory to scan the file: " + seqFile + "\n";
}

std::deque<MotifScanner> buildScanners(const RunSettings& settings, const std::vector<MotifRecord>& records,
                                       WorkerPool& pool, const std::string& seqFile) {
    // Laying out a scanner's tables takes about a millisecond, before any letter is scanned:
    // side by side on the pool's threads. A scanner keeps no pointer into itself, so it moves
    // into place afterwards.
    std::vector<std::optional<MotifScanner>> built(records.size());
    // Each task fills only its own slot i, so the order in which the threads finish does not
    // matter.
    runIndexed(pool, records.size(), [&](std::size_t i) {
        built[i].emplace(records[i].model, records[i].background, scanSetupOf(settings, records[i]));
    }, noMemoryToScan(seqFile));
    std::deque<MotifScanner> scanners;
    // Every slot must be filled by now: dereferencing an empty optional is undefined.
    for (std::optional<MotifScanner>& scanner : built) scanners.push_back(std::move(*scanner));
    return scanners;
}

// Counts of 91 and 95 give 95; no scanners give 0.
std::size_t mostWindowsIn(const std::deque<MotifScanner>& scanners, std::size_t len) {
    std::size_t windows = 0;
    for (const MotifScanner& s : scanners) windows = std::max(windows, s.windowsIn(len));
    return windows;
}

// The pointers own nothing and lead into the caller's deque, which must outlive them.
std::vector<const WindowScanner*> scannerPointers(const std::deque<MotifScanner>& scanners) {
    std::vector<const WindowScanner*> out;
    for (const MotifScanner& s : scanners) out.push_back(&s);
    return out;
}
