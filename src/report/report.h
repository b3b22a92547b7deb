// The HTML report of a run: one self-contained page per motif (inline SVG figures and CSS, no
// script, nothing fetched) and an index page linking them. Built from plain MotifReportData;
// this library knows nothing about how the numbers were computed.
#pragma once
#include "report/report_data.h"

#include <string>
#include <vector>

// The page of one motif. `indexLink` is the relative link back to the index.
std::string motifPage(const MotifReportData& motif, const std::string& indexLink = "index.html");

// The index: what the run used, then one row per motif in the given order, each linking to its
// page.
std::string indexPage(const std::vector<MotifReportData>& motifs, const RunDescription& run);

// The file name of each motif's page, in the given order: the name + ".html", made unique
// against "index.html" and each other (a motif named "index" gets "index_2.html").
std::vector<std::string> motifPageFiles(const std::vector<MotifReportData>& motifs);

// Writes DIR/index.html and one page per motif, creating DIR (and its parents) when missing.
// Every file is written under a temporary name and renamed when complete, so a failure never
// leaves a half-written page. Failures throw RunError naming the path.
void writeReport(const std::string& dir, const std::vector<MotifReportData>& motifs, const RunDescription& run);

// Fails with RunError naming `dir` when it cannot hold the report: a path that exists but is
// not a directory, a directory that cannot be created, or one that is not writable. Creates
// the directory. Meant to be called before any work whose result the report would show.
void prepareReportDir(const std::string& dir);
