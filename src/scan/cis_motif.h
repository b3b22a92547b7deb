// cisMotif: one hit of a motif in a sequence (not a motif): where it lies, which reading of the
// sequence it was found on and its score at every Markov order. The scanners produce hits and
// the writers consume them; neither side needs the other to know this type.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scan/score_list.h"

class cisMotif {
public:
    std::string spareText;
    int32_t pos = 0;
    ScoreList scores;  // one per Markov order 0..order
    int32_t spareInt = 0;
    int16_t direction = 0;  // 1 forward, 2 reverse complement, -1 reverse, -2 complement
};

// The direction of a hit found on each reading of a window, in the order the scans take the
// readings: a scan of one reading finds hits on the first only, of two on the first two (forward
// and reverse complement), of four on all of them.
inline constexpr int16_t kReadingDirections[4] = {1, 2, -1, -2};

// Whether a scan deciding between `readings` readings (1, 2 or 4) can give a hit `direction`.
inline bool directionOfReadings(int16_t direction, int readings) {
    for (int r = 0; r < readings && r < 4; ++r)
        if (kReadingDirections[r] == direction) return true;
    return false;
}

// Appends the hit at window `pos` of the reading `direction`, with its `count` scores. Made in
// place in the list: a hit built aside and moved in is written twice, once per hit of a scan.
inline void appendHit(std::vector<cisMotif>& hits, std::size_t pos, const double* scores, std::size_t count,
                      int16_t direction) {
    cisMotif& hit = hits.emplace_back();
    hit.pos = static_cast<int32_t>(pos);
    hit.scores.assign(scores, count);
    hit.direction = direction;
}
