// Scanning a stretch of a record with many motifs at once: the letters of each short stretch of
// windows are packed once, a shared screen sets aside the windows no motif's reading can
// reach the cutoff in, and each motif's scanner looks only at the windows left for it, while
// the stretch is in cache, in place of each motif walking the record on its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/for_each_index.h"
#include "scan/shared_screen.h"
#include "scan/window_scanner.h"

class MotifSetScanner {
public:
    // The scanners must outlive this one and stay unchanged. The shared screens' tables are
    // worked out through forEach.
    explicit MotifSetScanner(std::vector<const WindowScanner*> scanners, const ForEachIndex& forEach = forEachInTurn);

    std::size_t motifs() const { return scanners_.size(); }

    // The shared screens sum their tables without the processor's vector instructions; for tests.
    void avoidVectorScreen() {
        for (Bank& b : banks_) b.screen.avoidVectors();
    }

    // Scans windows [first, last) of the record seq[0 .. len) with every scanner, each within
    // its own scannable range; motif m's hits are appended to hits[m] in window order, the same
    // hits its scanner's scan() appends for that range. Safe to call from several threads at
    // once with their own hit lists.
    void scan(const char* seq, std::size_t len, std::size_t first, std::size_t last,
              std::vector<std::vector<cisMotif>>& hits) const;

private:
    std::vector<const WindowScanner*> scanners_;
    // The scanners that read packed windows, in groups that share one screen, each member with
    // its first lane there.
    struct Bank {
        SharedScreen screen;
        std::vector<std::size_t> motifs;
        std::vector<int> lanes;
        std::uint8_t owner[SharedScreen::kLanes] = {};  // per lane: the member it belongs to
        std::uint32_t ownLanes[SharedScreen::kLanes] = {};  // per member: its lanes
    };
    std::size_t widestBank_ = 0;  // the most members of a bank
    std::vector<Bank> banks_;
    std::vector<std::size_t> alone_;   // the others, each scanning the range on its own
};
