// One look-up per table for the readings of many motifs at once. A packed window's first
// letters, taken six at a time, index tables whose entries hold one byte per reading of every
// motif: its share of an upper bound of that reading's packed group sum (BoundTables).
// Summed over the tables, a lane below zero means that reading cannot reach its motif's cutoff,
// so one vector sum and one compare set aside most windows for every motif together, before any
// motif looks at them on its own.
//
// Every group of a motif's packed tables is charged to the shared tables holding its positions
// (counted where the reading puts them in the window), split by successive maxima: each table
// takes the largest value the group can still reach with that table's letters; groups wholly
// past the shared tables count their largest value. Values are shifted to a common scale with rounding up, and the lowest clamped
// up, so that a lane's sum is never below what it stands for: the screen only ever lets through
// more windows than the motifs' own bounds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/for_each_index.h"
#include "scan/bound_tables.h"
#include "scan/packed_windows.h"

class SharedScreen {
public:
    static constexpr int kLanes = 32;         // readings screened together
    static constexpr int kTableLetters = 6;   // window letters indexing one table
    static constexpr int kMaxTables = 4;
    static constexpr std::size_t kEntries = std::size_t{1} << (2 * kTableLetters);

    // A motif taking part: its bound tables (packed), width, and readings (1: forward; 2: and
    // its reverse complement; 4: and the reverse and the complement, in the scanners' order).
    struct Member {
        const BoundTables* bounds = nullptr;
        int width = 0;
        int readings = 0;
    };

    // The members' readings take lanes one after another, member 0 from lane 0; at most kLanes
    // lanes in all. The lanes' tables are worked out through forEach, one task a lane.
    SharedScreen(const std::vector<Member>& members, const ForEachIndex& forEach);

    // Sums the tables without the processor's vector instructions (used when it lacks them);
    // for tests.
    void avoidVectors() { vectors_ = false; }

    // The first lane of member m.
    int lane(std::size_t m) const { return lanes_[m]; }
    // Lanes in use.
    int lanesUsed() const { return used_; }

    // Screens the windows w < count of the stretch and lists in passed[0 ..) (increasing, the
    // count returned) those where some lane may reach its cutoff; masks[w] of a listed window
    // has bit l set when the reading of lane l may (the others' masks are left undefined). A
    // window holding a letter other than a, c, g or t among the first letters any member reads
    // is listed with every lane. Safe to call from several threads at once.
    std::size_t screen(const PackedWindows& pw, std::size_t count, std::uint32_t* masks, std::uint16_t* passed) const;

private:
    std::vector<std::int8_t> laneValues(const BoundTables& bounds, int width, int reading) const;
    void chooseSteps();
    const std::int8_t* alignedValues() const;

    bool vectors_ = false;  // the processor's 256-bit integer instructions sum the tables
    int tables_ = 1;
    bool firstTwo_ = true;  // two tables over every window first, the rest over those they keep
    int used_ = 0;
    std::uint32_t otherMask_ = 0;  // the letters of a window some member reads
    std::vector<int> lanes_;
    // Per table, per entry, kLanes values.
    std::vector<std::int8_t> values_;
};
