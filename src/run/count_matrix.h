// Motifs given as count matrices rather than sites: JASPAR files (".jaspar", ".pfm") and MEME
// motif files (".meme"). Each matrix holds, for every motif position, how often the letters
// a, c, g and t were seen there.
#pragma once
#include <string>
#include <vector>

#include "model/motif_mcmc.h"

// One matrix as read: its name and its columns, one per motif position, with the line of the
// file it starts on (the header, or its first row without one).
struct CountMatrix {
    std::string name;
    std::vector<ColumnCounts> columns;
    long line = 0;
};

// The number of sites a MEME matrix of probabilities stands for when it does not say (nsites=).
inline constexpr double kMemeDefaultSites = 20.0;

// Whether the file's name ends in one of the count matrix endings (".jaspar", ".pfm", ".meme").
bool isCountMatrixFile(const std::string& path);

// Reads every matrix of the file at path, in file order.
//  - ".jaspar" and ".pfm": four rows of counts, A, C, G and T, each written as plain numbers or
//    as "A [ 1 2 3 ]" (the letter names the row, so labelled rows may come in any order). A
//    header line ">ID name" before the rows names the matrix by ID, and starts the next matrix
//    of a file holding several; a file without one holds one matrix, named by the file name
//    without its ending.
//  - ".meme": the MEME motif format; every "MOTIF id [alt]" is one matrix named id, made of the
//    rows of four probabilities under its "letter-probability matrix:" line, times its nsites=
//    (kMemeDefaultSites when absent).
// A fault (a file not readable, a row missing or of another length than the others, a count that
// is no number or negative, a column without any count, a matrix of width 0, a MEME motif without
// a matrix, a file holding no matrix) throws a RunError naming the file and the line. The names
// are not checked here.
std::vector<CountMatrix> readCountMatrices(const std::string& path);
