// The motif model's written reports: the model report (print_Model) and the evaluation of
// random position orders (ScoreRandOrder).
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "base/run_error.h"
#include "model/motif_mcmc.h"
#include "model/report_sections.h"

namespace {

const char* ordinalSuffix(int k)
{
    switch (k) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

// Indices outside the matrix or past the end of a row give 1.0, the value of a pair with no sign
// of dependence. An empty matrix therefore makes every pair look independent, and paraNum lists
// nothing.
double pvalueAt(const contingency& dep, int a, int b)
{
    if (a < 0 || b < 0 || static_cast<std::size_t>(a) >= dep.pvalMatrix.size()) return 1.0;
    const std::vector<double>& row = dep.pvalMatrix[a];
    return static_cast<std::size_t>(b) < row.size() ? row[b] : 1.0;
}

// "1) About Training data": the site count, the width and the lower triangle of the p-values.
void writeTrainingData(std::ostream& out, const motif_mcmc& m)
{
    out << "1) About Training data" << std::endl;
    out << "\tThe number of motifs in the training set: " << m.numSites << std::endl;
    out << "\tMotif length: " << m.motifLen << std::endl;
    out << "\tThe p-values of pairwise Chi-square tests of motif positions: " << std::endl;
    const std::size_t R = m.dependence.pvalMatrix.size();
    out << "\t";
    for (std::size_t u = 0; u < R; ++u) out << "\t" << u;
    out << std::endl;
    // The stream belongs to the caller, so its precision is saved here and put back after the
    // table, where the scientific flag is cleared too. In between, a p-value of 0.01234 prints as
    // 1.23e-02.
    const std::streamsize precision = out.precision();
    out.setf(std::ios_base::scientific, std::ios_base::floatfield);
    out.precision(2);
    for (std::size_t u = 0; u < R; ++u) {
        out << "\t" << u;
        // Stopping before u leaves out the diagonal and the mirrored pairs, so row 0 holds only
        // its label.
        for (std::size_t v = 0; v < u; ++v)
            out << "\t" << pvalueAt(m.dependence, static_cast<int>(u), static_cast<int>(v));
        out << std::endl;
    }
    out.unsetf(std::ios_base::scientific);
    out.precision(precision);
}

// One "L" or "C" line of ScoreRandOrder: the log-likelihoods of orders 1 .. K.
void writeSums(std::ostream& out, char structure, const std::vector<double>& sums, int K)
{
    out << structure;
    // The sums are indexed by order, so K+1 entries are needed; entry 0 is not written.
    for (int m = 1; m <= K; ++m) out << "\t" << sums[m];
    out << std::endl;
}

// Keeps, per order, the best sum seen so far and the position order that gave it.
void keepBest(const std::vector<double>& sums, const std::vector<int>& order, std::vector<double>& best,
              std::vector<std::vector<int>>& bestOrder)
{
    // The strict comparison keeps the earlier position order on a tie, and a sum that is not a
    // number never replaces a best one. Both best lists need at least as many entries as the sums.
    for (std::size_t m = 1; m < sums.size(); ++m)
        if (sums[m] > best[m]) {
            best[m] = sums[m];
            bestOrder[m] = order;
        }
}

}  // namespace

// Writes the positions in chain order, each followed in brackets by those of its k predecessors
// whose p-value with it is below 0.05, and returns how many predecessors were listed. Earlier text
// in `out` is discarded.
int motif_mcmc::paraNum(std::vector<int>& order, std::string& out, int k, bool /*linear*/)
{
    out.clear();
    int listed = 0;
    const std::size_t S = order.size();
    for (std::size_t i = 0; i < S; ++i) {
        out += "\t";
        out += std::to_string(order[i]);
        std::string deps;
        for (int t = k; t >= 1; --t) {
            // Predecessors are taken farthest first, and the first positions look back to the end
            // of the order. With order {4, 0, 2} and k = 2, position 4 reads indices -2 and -1,
            // which are positions 0 and 2, and prints as 4(0,2) when both pass the test.
            const int e = order[ringIndex(static_cast<long long>(i) - t, S)];
            // Once k reaches the number of positions, the walk round the ring meets the position
            // itself, which must not be listed as its own predecessor.
            if (e != order[i] && pvalueAt(dependence, order[i], e) < 0.05) {
                if (!deps.empty()) deps += ",";
                deps += std::to_string(e);
                ++listed;
            }
        }
        if (!deps.empty()) out += "(" + deps + ")";
    }
    return listed;
}

void motif_mcmc::print_Model(std::ostream& out)
{
    writeReportSeparator(out);
    writeTrainingData(out, *this);

    writeReportSeparator(out);
    out << "2) The optimized position order for Markov models of different orders" << std::endl;
    out << "\tThe arrangement of independent positions:\t";
    for (int p : indepPositions) out << p << "\t";
    out << std::endl;
    out << "\tThe arrangement of dependent positions:\n";
    // Order 0 has no arrangement to show, and the size test keeps the loop within the stored
    // models when there are fewer than maxOrder + 1.
    for (int k = 1; k <= maxOrder && static_cast<std::size_t>(k) < models.size(); ++k) {
        out << "\t\t" << k << ordinalSuffix(k) << "\tArrangement:\t";
        for (int p : models[k].positionOrder) out << p << "\t";
        out << std::endl;
        std::string deps;
        // Only the text is used here; it starts with its own tab, so the label below needs no
        // separator.
        paraNum(models[k].positionOrder, deps, k, true);
        out << "\t\t\tDependence:" << deps << std::endl;
    }

    writeReportSeparator(out);
    writeModelSelection(out, *this);
    writeReportSeparator(out);
    out << std::endl;
}

// Uses the model's own position order and working tables as scratch space, so scoring the model
// gives the trained results again only after the restore at the end.
void motif_mcmc::ScoreRandOrder(std::vector<std::string>& sites, int n, std::string fileName)
{
    std::ofstream out(fileName);
    // Thrown before the model is touched, so a file that can't be opened leaves the trained tables
    // as they were.
    if (!out) throw RunError("can't open file:" + fileName + "\n");
    const int K = maxOrder;
    std::vector<double> sumL, sumC;

    // The sorted order first, then n-1 random rearrangements of it, one after the other.
    std::sort(positionOrder.begin(), positionOrder.end());
    // The tables depend on the position order, so they must be counted again after every change to
    // it and before evaluate reads them.
    cal_prob(sites);
    evaluate(sites, sumL, sumC);
    // Starting from the sorted order's results gives every order 1 .. K a valid entry even when n
    // is 1 or less and the loop below does not run.
    std::vector<double> bestL = sumL, bestC = sumC;
    std::vector<std::vector<int>> bestOrderL(K + 1, positionOrder), bestOrderC(K + 1, positionOrder);
    writeSums(out, 'L', sumL, K);
    writeSums(out, 'C', sumC, K);

    srandom(static_cast<unsigned>(time(nullptr)));
    const int S = static_cast<int>(positionOrder.size());
    for (int rep = 1; rep < n; ++rep) {
        // With no positions the remainder by S would be undefined, and with one there is nothing
        // to swap.
        if (S > 1)
            for (int swaps = 0; swaps < S - 1; ++swaps) {
                const int a = rand() % S;
                const int b = rand() % S;
                // Both indices may be equal, which leaves the order unchanged. The swaps continue
                // from the previous arrangement, not from the sorted one.
                std::swap(positionOrder[a], positionOrder[b]);
            }
        cal_prob(sites);
        evaluate(sites, sumL, sumC);
        writeSums(out, 'L', sumL, K);
        keepBest(sumL, positionOrder, bestL, bestOrderL);
        writeSums(out, 'C', sumC, K);
        keepBest(sumC, positionOrder, bestC, bestOrderC);
    }

    out << "The best position range different order Markov models from " << n
        << " random permutation" << std::endl;
    // Linear and Circle keep separate bests, so the two structures may name different position
    // orders at the same Markov order.
    for (int m = 1; m <= K; ++m) {
        out << m << ordinalSuffix(m) << " (Linear)\t" << bestL[m] << std::endl;
        for (int p : bestOrderL[m]) out << "\t" << p;
        out << std::endl;
        out << m << ordinalSuffix(m) << " (Circle)\t" << bestC[m] << std::endl;
        for (int p : bestOrderC[m]) out << "\t" << p;
        out << std::endl;
    }
    out << std::endl;

    // Back to the trained tables.
    if (loadedOrder >= 0 && static_cast<std::size_t>(loadedOrder) < models.size())
        loadWorkingFrom(models[loadedOrder]);
    // The compiled chains still belong to the last arrangement tried; without this, scoring would
    // go on using them although the maps are restored.
    recompile();
    out.close();
}
