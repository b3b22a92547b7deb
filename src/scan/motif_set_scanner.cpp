#include "scan/motif_set_scanner.h"

#include <algorithm>
#include <memory>

#include "scan/packed_windows.h"

MotifSetScanner::MotifSetScanner(std::vector<const WindowScanner*> scanners) : scanners_(std::move(scanners)) {
    for (std::size_t m = 0; m < scanners_.size(); ++m)
        (scanners_[m]->sharesPackedWindows() ? shared_ : alone_).push_back(m);
}

void MotifSetScanner::scan(const char* seq, std::size_t len, std::size_t first, std::size_t last,
                           std::vector<std::vector<cisMotif>>& hits) const {
    if (hits.size() < scanners_.size()) hits.resize(scanners_.size());
    for (std::size_t m : alone_) scanners_[m]->scan(seq, len, first, last, hits[m]);
    if (shared_.empty() || first >= last || first >= len) return;
    last = std::min(last, len);
    // About 40 KB: kept off the stack of the pool's threads.
    const auto pw = std::make_unique<PackedWindows>();
    for (std::size_t b0 = first; b0 < last; b0 += PackedWindows::kCapacity) {
        pw->pack(seq, len, b0, std::min(PackedWindows::kCapacity, last - b0));
        for (std::size_t m : shared_) scanners_[m]->scanPacked(seq, len, *pw, hits[m]);
    }
}
