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

// Model selection of the motif and background models: the four criterion lists get one entry
// per order of the log-likelihood lists, `fill(j)` sets entry j of each, then each criterion
// picks its order and structure. Nothing is picked without any order.
template <class Model, class Fill>
void selectByCriteria(Model& m, Fill fill)
{
    const std::size_t n = m.linearLL.size();
    m.bicLinear.resize(n);
    m.bicCircle.resize(n);
    m.aicLinear.resize(n);
    m.aicCircle.resize(n);
    if (n == 0) return;
    for (std::size_t j = 0; j < n; ++j) fill(j);
    chooseByCriterion(m.bicLinear, m.bicCircle, m.bicOrder, m.bicIsLinear);
    chooseByCriterion(m.aicLinear, m.aicCircle, m.aicOrder, m.aicIsLinear);
}
