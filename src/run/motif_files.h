// Training motif files: finding them in the motif directory and reading one of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

#include "model/motif_mcmc.h"
#include <string>
#include <vector>

// Appends to names, in the order the directory lists them, the entries of dir whose name ends
// in ".mf", ".sites", ".jaspar", ".pfm" or ".meme" (the part from the last '.' on, compared exactly). Returns their number, or -1 when
// the directory cannot be opened or closed. When `unread` is given, it receives, in byte order,
// the names of the regular files (links followed) that are not read although they look like
// motif files: the name holds .mf, .sites, .jaspar, .pfm or .meme in any case without ending
// in one of them (JUNDCOPY.MF, c.mf.txt, x.pfm.gz).
int read_dir(const std::string& dir, std::vector<std::string>& names, std::vector<std::string>* unread = nullptr);

// The names of the motifs a motif file gives, read as their training reads them, without the
// sites; none when the file cannot be read (its training says why).
std::vector<std::string> motifNamesIn(const std::string& path);

// Motif names already taken in this run, each with the file that gave it.
using MotifNameOwners = std::map<std::string, std::string>;

// A motif's name is one component of its result file names (name + "_mc" + order + ".txt", ".loc",
// ".cutoff", ".model") and a field of the tab-separated hit lines. Names longer than this leave
// too little of the 255 bytes a file name may hold on common file systems for those endings.
constexpr std::size_t kMaxMotifNameBytes = 200;

// Throws a RunError unless name can name the motif's result files and hit lines: not empty,
// not "." or "..", without '/' or a control character (bytes 0-31 and 127), at most
// kMaxMotifNameBytes long. `where` follows the quoted name in the message ("in file x.mf",
// "in the model bundle m.bundle"); control characters of the name are shown escaped (\n, \x01).
// Every path that trains, saves or loads a motif checks its name here.
void requireUsableMotifName(const std::string& name, const std::string& where);

// One training motif as read from its file: its sites, or the columns of its count matrix.
struct MotifFile {
    std::string name;
    std::vector<std::string> sites;  // non-empty lines after the name line, in file order
    std::vector<ColumnCounts> columns{};  // a count matrix's (run/count_matrix.h); empty for sites
};

// Reads the training motif file at path and checks it. A ".sites" file (JASPAR sites: FASTA
// records, the site in upper case between lower-case flanks) gives the motif named by the file
// name without ".sites", one site per record made of its upper-case letters. Every fault (file not readable, no
// name line, a name unusable in output paths or already taken, no site, a site shorter than
// the first one, a maximum Markov order not below the site length) throws a RunError naming
// the file. On success the name is added to owners.
MotifFile readMotifFile(const std::string& path, int16_t maxMcOrder, MotifNameOwners& owners);

// Every motif of the file at path: the one motif of a ".mf" or ".sites" file (readMotifFile),
// or the count matrices of a ".jaspar", ".pfm" or ".meme" file (run/count_matrix.h), each
// named as it says. The names are checked as readMotifFile checks them, in file order, and
// added to owners; the maximum Markov order does not apply to a matrix, which is of order 0.
std::vector<MotifFile> readMotifs(const std::string& path, int16_t maxMcOrder, MotifNameOwners& owners);

// A training motif given as a list of sites rather than a file: the same checks, with the
// sites aligned to one width (a site shorter or longer than the first is refused). Empty
// sites are skipped, as the empty lines of a motif file are. Every fault throws a RunError
// naming "the site list".
MotifFile motifFromSites(const std::string& name, const std::vector<std::string>& sites, int16_t maxMcOrder);
