// Pairwise chi-square dependence of motif positions and the position order built from it.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "dependence/matrix.h"

class contingency {
public:
    matrix<double> pvalMatrix;  // L x L p-values of all position pairs, diagonal 0
    int joinOrder = 0;          // Markov order the joining respects
    bool pvalReady = false;     // set by every successful chiSquare(sites)

    contingency();

    // Pearson's test of two letter columns; returns the upper-tail p-value. Columns of unequal
    // length give 1.0 and a note to `notes` (when given) for the caller to print.
    double chiSquare(std::vector<char>& a, std::vector<char>& b, int& df, double& x,
                     std::ostream* notes = nullptr);
    // Fills pvalMatrix from aligned sites; false with fewer than two sites, with an empty first
    // site, or when a site is shorter than the first one (nothing is changed then).
    bool chiSquare(std::vector<std::string>& sites);

    bool optimized_k_order(std::vector<std::string>& sites, std::vector<int>& order, int k);
    bool optimized_k_order(std::vector<int>& order, int k);
    bool optimized_order(std::vector<std::string>& sites, std::vector<int>& order);
    std::vector<int> join_node(std::vector<int> A, std::vector<int> B);

private:
    // Neighbour joining over the dependent positions of pvalMatrix. With byMarkovOrder the groups
    // are concatenated by join_node, otherwise by branch lengths. False (order untouched) when
    // fewer than two positions are dependent.
    bool joinPositions(std::vector<int>& order, bool byMarkovOrder);
};
