// The order and structure an information criterion picks, shared by the motif and background models.
#pragma once
#include <cstddef>
#include <vector>

// Smallest value of each structure's list (a later order wins only when strictly smaller); the
// Circle structure is chosen only when its minimum is strictly below the Linear one.
inline void chooseByCriterion(const std::vector<double>& linear, const std::vector<double>& circle,
                              int& order, bool& isLinear)
{
    std::size_t bestLin = 0, bestCir = 0;
    for (std::size_t k = 1; k < linear.size(); ++k)
        if (linear[k] < linear[bestLin]) bestLin = k;
    for (std::size_t k = 1; k < circle.size(); ++k)
        if (circle[k] < circle[bestCir]) bestCir = k;
    if (circle[bestCir] < linear[bestLin]) {
        order = static_cast<int>(bestCir);
        isLinear = false;
    } else {
        order = static_cast<int>(bestLin);
        isLinear = true;
    }
}
