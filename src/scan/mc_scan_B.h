// One sequence held in four readings, scanned window by window with a motif model.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "model/motif_bg.h"
#include "model/motif_mcmc.h"
#include "scan/cis_motif.h"

// Holds one sequence as four strings with the scan settings beside them, and declares scans that
// take a motif model and a caller's hit list. The scans with Ratio in their names take a
// background model as well. Models come in as const references, while hits is a non-const one. The
// settings are public with in-class defaults, so code holding the object can change them between
// calls.
class mc_scan {
public:
    // Looking up an absent letter with operator[] inserts it with a zero char; find and at leave
    // the map unchanged.
    std::map<char, char> complementOf;
    bool strandsReady = false;
    bool scanEnabled = false;
    int order = 0;
    double cutoff = 0.0;
    bool acgtOnly = false;  // windows holding a letter other than a, c, g, t are skipped
    int motifLen = 0;
    std::string fwdSeq;
    std::string revCompSeq;
    std::string revSeq;
    std::string compSeq;
    int seqLen = 0;

    explicit mc_scan(std::string seq);

    int scanLgProbL(std::vector<cisMotif>& hits, const motif_mcmc& model);
    int scanLgProbC(std::vector<cisMotif>& hits, const motif_mcmc& model);
    int scanLgRatioL(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg);
    int scanLgRatioC(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg);
    int scan2WayLgProbL(std::vector<cisMotif>& hits, const motif_mcmc& model);
    int scan2WayLgProbC(std::vector<cisMotif>& hits, const motif_mcmc& model);
    int scan2WayLgRatioL(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg);
    int scan2WayLgRatioC(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg);
    int scan4WayLgProbL(std::vector<cisMotif>& hits, const motif_mcmc& model);
    int scan4WayLgProbC(std::vector<cisMotif>& hits, const motif_mcmc& model);
    int scan4WayLgRatioL(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg);
    int scan4WayLgRatioC(std::vector<cisMotif>& hits, const motif_mcmc& model, const motif_bg& bg);

    // The parameter order hides the field of the same name here, so the field needs this->order.
    int scan_seq_2way(const motif_mcmc& model, int order, std::vector<cisMotif>& hits);
    int scan_seq_4way(const motif_mcmc& model, int order, std::vector<cisMotif>& hits);
};
