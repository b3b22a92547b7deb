#include "run/motif_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/alphabet.h"
#include "base/run_error.h"
#include "run/count_matrix.h"
#include "run/text_lines.h"

namespace {

bool hasSuffix(const std::string& entry, const char* suffix) {
    std::string::size_type dot = entry.rfind('.');
    return dot != std::string::npos && entry.compare(dot, std::string::npos, suffix) == 0;
}

bool hasMotifSuffix(const std::string& entry) {
    return hasSuffix(entry, ".mf") || hasSuffix(entry, ".sites") || isCountMatrixFile(entry);
}

// The endings of the motif files' names, read or not; a name holding one of them in any case
// but not ending in it was most likely meant as a motif file.
constexpr const char* kMotifEndings[] = {".mf", ".sites", ".jaspar", ".pfm", ".meme"};

bool endsIn(const std::string& name, const std::string& ending) {
    return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

bool looksLikeMotifFile(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = alphabet::lowerCase(c);
    bool holds = false;
    for (const char* ending : kMotifEndings) {
        if (endsIn(name, ending)) return false;
        holds = holds || lower.find(ending) != std::string::npos;
    }
    return holds;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file written on another system may end its lines in "\r\n"; the carriage return is not
// part of the name or the site.
void dropCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

[[noreturn]] void fail(const std::string& message) { throw RunError(message + "\n"); }

// A site file of JASPAR: FASTA records whose upper-case letters are the aligned site, between
// lower-case flanks of any length. Each record gives one site line, numbered by its header
// line; a record without upper-case letters gives none, as an empty line of a .mf file.
std::vector<std::pair<long, std::string>> readSitesRecords(std::istream& in) {
    std::vector<std::pair<long, std::string>> sites;
    std::string line;
    long lineNumber = 0;
    bool inRecord = false;
    while (std::getline(in, line)) {
        if (++lineNumber == 1) skipByteOrderMark(line);
        dropCarriageReturn(line);
        if (!line.empty() && line[0] == '>') {
            sites.emplace_back(lineNumber, std::string());
            inRecord = true;
            continue;
        }
        if (!inRecord) continue;  // text before the first record
        for (const char c : line)
            if (c >= 'A' && c <= 'Z') sites.back().second += c;
    }
    return sites;
}

// A .mf file: the name line, then one site per line.
std::vector<std::pair<long, std::string>> readSiteLines(std::istream& in, long lineNumber) {
    std::vector<std::pair<long, std::string>> sites;
    std::string line;
    while (std::getline(in, line)) {
        ++lineNumber;
        dropCarriageReturn(line);
        sites.emplace_back(lineNumber, line);
    }
    return sites;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A control character as C writes it in a string literal, so that the message stays on one line.
std::string escaped(unsigned char c) {
    switch (c) {
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    default: {
        static const char digits[] = "0123456789abcdef";
        return std::string("\\x") + digits[c >> 4] + digits[c & 15];
    }
    }
}

// The name with its control characters escaped.
std::string shownName(const std::string& name) {
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (isControl(byte))
            shown += escaped(byte);
        else
            shown += c;
    }
    return shown;
}

// Usable, and not taken by an earlier motif file (or an earlier motif of the same file).
void requireFreeName(const std::string& name, const std::string& path, const MotifNameOwners& owners) {
    requireUsableMotifName(name, "in file " + path);
    auto owner = owners.find(name);
    if (owner != owners.end())
        fail("Motif name \"" + name + "\" of file " + path + " is already used by file " + owner->second);
}

// At least one site, and wider than the maximum Markov order.
void requireSitesFor(const MotifFile& motif, int16_t maxMcOrder, const std::string& where) {
    if (motif.sites.empty()) fail("No training motifs found in " + where);
    if (maxMcOrder >= static_cast<long>(motif.sites.front().size()))
        fail("The specified Markov order is less or equal to the length of motif");
}

}  // namespace

void requireUsableMotifName(const std::string& name, const std::string& where) {
    std::string problem;
    const auto control =
        std::find_if(name.begin(), name.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
    if (name.find('/') != std::string::npos)
        problem = "contains '/'";
    else if (name.empty())
        problem = "is empty";
    else if (name == "." || name == "..")
        problem = "names a directory";
    else if (control != name.end())
        problem = "contains a control character (" + escaped(static_cast<unsigned char>(*control)) + ")";
    else if (name.size() > kMaxMotifNameBytes)
        problem =
            "is " + std::to_string(name.size()) + " bytes long (at most " + std::to_string(kMaxMotifNameBytes) + ")";
    else
        return;
    fail("Motif name \"" + shownName(name) + "\" " + where + " " + problem +
         " and cannot be used in output file names");
}

MotifFile motifFromSites(const std::string& name, const std::vector<std::string>& sites, int16_t maxMcOrder) {
    const std::string where = "the site list";
    requireUsableMotifName(name, "in " + where);
    MotifFile motif{name, {}};
    std::size_t number = 0;
    for (const std::string& site : sites) {
        ++number;
        if (site.empty()) continue;
        // Sites of a list have no file lines to be cut to the first one's width: a site of
        // another width is a list that was not aligned.
        if (!motif.sites.empty() && site.size() != motif.sites.front().size()) {
            const bool shorter = site.size() < motif.sites.front().size();
            fail("Site " + std::to_string(number) + " of " + where + " is " + (shorter ? "shorter" : "longer") +
                 " than the first site (" + std::to_string(site.size()) + (shorter ? " < " : " > ") +
                 std::to_string(motif.sites.front().size()) + " characters)");
        }
        motif.sites.push_back(site);
    }
    requireSitesFor(motif, maxMcOrder, where);
    return motif;
}

int read_dir(const std::string& dir, std::vector<std::string>& names, std::vector<std::string>* unread) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return -1;
    int count = 0;
    std::vector<std::string> lookalikes;
    while (const dirent* entry = readdir(d)) {
        std::string entryName = entry->d_name;
        if (hasMotifSuffix(entryName)) {
            names.push_back(entryName);
            ++count;
        } else if (unread && looksLikeMotifFile(entryName)) {
            lookalikes.push_back(entryName);
        }
    }
    if (closedir(d) != 0) return -1;
    if (unread) {
        std::sort(lookalikes.begin(), lookalikes.end());
        for (const std::string& name : lookalikes)
            if (isRegularFile(dir + "/" + name)) unread->push_back(name);
    }
    return count;
}

namespace {

// The name of the motif of the file open in `in` at its start, which is left after the name line
// (a .sites file has none: the motif is named by the file). A missing name line throws.
std::string readMotifName(std::istream& in, const std::string& path) {
    if (hasSuffix(path, ".sites")) {
        const std::string::size_type slash = path.rfind('/');
        std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        name.resize(name.size() - std::string(".sites").size());
        return name;
    }
    // Name line: its first character is a marker; the first word after it is the name.
    std::string line;
    if (std::getline(in, line)) {
        skipByteOrderMark(line);
        dropCarriageReturn(line);
    }
    if (line.empty()) fail("Motif file " + path + " has no name line (the file or its first line is empty)");
    std::istringstream words(line.substr(1));
    std::string name;
    words >> name;
    return name;
}

}  // namespace

std::vector<std::string> motifNamesIn(const std::string& path) {
    std::vector<std::string> names;
    try {
        if (isCountMatrixFile(path)) {
            for (const CountMatrix& matrix : readCountMatrices(path)) names.push_back(matrix.name);
        } else if (std::ifstream in(path); in.is_open()) {
            names.push_back(readMotifName(in, path));
        }
    } catch (const RunError&) {
        // The file's training says what is wrong with it.
    }
    return names;
}

MotifFile readMotifFile(const std::string& path, int16_t maxMcOrder, MotifNameOwners& owners) {
    std::ifstream in(path);
    if (!in.is_open()) fail("can't open file:" + path);
    const bool sitesFile = hasSuffix(path, ".sites");

    MotifFile motif;
    motif.name = readMotifName(in, path);

    requireFreeName(motif.name, path, owners);

    for (const auto& [lineNumber, line] : sitesFile ? readSitesRecords(in) : readSiteLines(in, 1)) {
        if (line.empty()) continue;
        // Sites are aligned from their first character: a shorter one would be scored past
        // its end.
        if (!motif.sites.empty() && line.size() < motif.sites.front().size())
            fail("Site on line " + std::to_string(lineNumber) + " of motif file " + path +
                 " is shorter than the first site (" + std::to_string(line.size()) + " < " +
                 std::to_string(motif.sites.front().size()) + " characters)");
        motif.sites.push_back(line);
    }
    in.close();

    requireSitesFor(motif, maxMcOrder, "file " + path);

    owners.emplace(motif.name, path);
    return motif;
}

std::vector<MotifFile> readMotifs(const std::string& path, int16_t maxMcOrder, MotifNameOwners& owners) {
    if (!isCountMatrixFile(path)) return {readMotifFile(path, maxMcOrder, owners)};
    std::vector<MotifFile> motifs;
    for (CountMatrix& matrix : readCountMatrices(path)) {
        requireFreeName(matrix.name, path, owners);
        owners.emplace(matrix.name, path);
        motifs.push_back(MotifFile{std::move(matrix.name), {}, std::move(matrix.columns)});
    }
    return motifs;
}
