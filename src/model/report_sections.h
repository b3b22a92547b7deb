// Sections that the motif model's and the background's reports share.
#pragma once
#include <ostream>
#include <string>
#include <vector>

// A blank line, then a line of 84 dashes.
inline void writeReportSeparator(std::ostream& out) { out << '\n' << std::string(84, '-') << std::endl; }

// "3) Model Selection": the order and structure AIC and BIC choose, then the log-likelihood,
// AIC and BIC of every order in both structures. `Model` is motif_mcmc or motif_bg.
template <class Model>
void writeModelSelection(std::ostream& out, const Model& m) {
    const auto values = [&out](const char* label, const std::vector<double>& list) {
        out << label;
        for (double v : list) out << v << "\t";
        out << std::endl;
    };
    out << "3) Model Selection" << std::endl;
    out << "\tAIC selection" << std::endl;
    out << "\t\tMarkov order: " << m.aicOrder << std::endl;
    if (m.aicIsLinear) out << "\t\tMarkov structure: Linear" << std::endl;
    else out << "\t\tMarkov structure: Circle" << std::endl;
    out << "\n\tBIC selection" << std::endl;
    out << "\t\tMarkov order: " << m.bicOrder << std::endl;
    // An empty line follows the Circle structure only, as it always has.
    if (m.bicIsLinear) out << "\t\tMarkov structure: Linear" << std::endl;
    else out << "\t\tMarkov structure: Circle" << std::endl << std::endl;

    out << "\n\tLog likelihood of models" << std::endl;
    values("\t\tlinear:\t", m.linearLL);
    values("\t\tcircle:\t", m.circleLL);
    out << "\n\tAkaike information criterion (AIC)" << std::endl;
    values("\t\tlinear:\t", m.aicLinear);
    values("\t\tcircle:\t", m.aicCircle);
    out << "\n\tBayesian information criterion (BIC)" << std::endl;
    values("\t\tlinear:\t", m.bicLinear);
    values("\t\tcircle:\t", m.bicCircle);
}
