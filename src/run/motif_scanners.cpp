#include "run/motif_scanners.h"

namespace {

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

std::deque<MotifScanner> buildScanners(const RunSettings& settings, const std::vector<MotifRecord>& records) {
    std::deque<MotifScanner> scanners;
    for (const MotifRecord& record : records) scanners.emplace_back(record.model, record.background, scanSetupOf(settings, record));
    return scanners;
}

std::size_t mostWindowsIn(const std::deque<MotifScanner>& scanners, std::size_t len) {
    std::size_t windows = 0;
    for (const MotifScanner& s : scanners) windows = std::max(windows, s.windowsIn(len));
    return windows;
}

std::vector<const WindowScanner*> scannerPointers(const std::deque<MotifScanner>& scanners) {
    std::vector<const WindowScanner*> out;
    for (const MotifScanner& s : scanners) out.push_back(&s);
    return out;
}
