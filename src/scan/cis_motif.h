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

// Appends the hit at window `pos` of the reading `direction`, with its `count` scores. Made in
// place in the list: a hit built aside and moved in is written twice, once per hit of a scan.
inline void appendHit(std::vector<cisMotif>& hits, std::size_t pos, const double* scores, std::size_t count,
                      int16_t direction) {
    cisMotif& hit = hits.emplace_back();
    hit.pos = static_cast<int32_t>(pos);
    hit.scores.assign(scores, count);
    hit.direction = direction;
}
