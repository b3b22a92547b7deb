/*
 * Loads a motif file whole and turns its text into named columns of counts, refusing the file at
 * the first fault found. readCountMatrices picks one of two parsers by the file's ending, and both
 * walk the same MatrixFile by line number. The JASPAR parser gathers rows and turns them into
 * columns once the next header or the end of the file closes the matrix. The MEME parser opens a
 * matrix at each motif line and fills it straight from the probability rows below. The checks come
 * before the values are used, so the later steps can index without testing again.
 */
#include "run/count_matrix.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/run_error.h"
#include "run/text_lines.h"

namespace {

bool endsWith(const std::string& text, const std::string& ending) {
    // The size test must come first: for a text shorter than the ending the unsigned subtraction
    // would wrap and compare would throw.
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string trimmed(const std::string& text) {
    const std::string::size_type first = text.find_first_not_of(" \t\r\n\v\f");
    // A text of blanks alone gives an empty string, which readJaspar takes for a blank line.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> list;
    for (std::string word; in >> word;) list.push_back(word);
    return list;
}

// The file's lines, without carriage returns and the first line's byte-order mark.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    if (!in.is_open()) throw RunError("can't open file:" + path + "\n");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (lines.empty()) skipByteOrderMark(line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines are kept as well, so that entry n - 1 stays line n of the file and the
        // messages give the right number.
        lines.push_back(line);
    }
    return lines;
}

// Reads a matrix file's lines and says what is wrong with one of them.
class MatrixFile {
public:
    explicit MatrixFile(const std::string& path) : path_(path), lines_(readLines(path)) {}

    const std::string& path() const { return path_; }
    std::size_t lineCount() const { return lines_.size(); }
    // Line n (from 1), trimmed.
    std::string line(long n) const { return trimmed(lines_[static_cast<std::size_t>(n - 1)]); }

    // Callers rely on this not returning: finishJaspar, for one, uses a row's letter as an array
    // index straight after its check.
    [[noreturn]] void fail(long line, const std::string& problem) const {
        throw RunError("Motif file " + path_ + ", line " + std::to_string(line) + ": " + problem + "\n");
    }

    // A count: a finite number, not negative.
    double count(const std::string& word, long line) const {
        double value = 0.0;
        const char* end = word.data() + word.size();
        const auto [stop, error] = std::from_chars(word.data(), end, value);
        // from_chars stops at the first character it cannot use, so "12x" is caught by stop !=
        // end. It also accepts "nan" and "inf", which isfinite turns away. An empty word, as from
        // a MEME key without a value, gives an error code.
        if (error != std::errc() || stop != end || !std::isfinite(value))
            fail(line, "\"" + word + "\" is not a number");
        if (value < 0) fail(line, "the count " + word + " is negative");
        return value;
    }

    std::vector<double> counts(const std::string& text, long line) const {
        std::vector<double> values;
        for (const std::string& word : words(text)) values.push_back(count(word, line));
        return values;
    }

    // Every column must count something: a column of zeros gives no probabilities.
    void requireCountedColumns(const CountMatrix& matrix, long line) const {
        for (std::size_t u = 0; u < matrix.columns.size(); ++u) {
            const ColumnCounts& c = matrix.columns[u];
            if (!(c[0] + c[1] + c[2] + c[3] > 0))
                fail(line, "column " + std::to_string(u + 1) + " of matrix " + matrix.name + " holds no count");
        }
    }

private:
    std::string path_;
    std::vector<std::string> lines_;
};

// The index of a row label (A, C, G or T in any case), -1 for none.
int letterIndex(char c) {
    switch (c) {
        case 'A': case 'a': return 0;
        case 'C': case 'c': return 1;
        case 'G': case 'g': return 2;
        case 'T': case 't': return 3;
        default: return -1;
    }
}

// --- JASPAR ----------------------------------------------------------------------------------

struct JasparRow {
    long line = 0;
    int letter = -1;  // from the label; -1 without one
    std::vector<double> counts;
};

// One row: an optional label (the letter, perhaps followed by ':'), then the counts, perhaps
// between '[' and ']'.
JasparRow jasparRow(const MatrixFile& file, long n) {
    JasparRow row;
    row.line = n;
    std::string text = file.line(n);
    // A letter is a label when it stands alone or before something other than a letter or digit:
    // "A [ 1 2 ]" and "A: 1 2" are labelled, while "nan 1" goes on to the counts and is refused
    // there. Reading text[0] needs a line that is not blank, which readJaspar sees to.
    if (std::isalpha(static_cast<unsigned char>(text[0])) && (text.size() == 1 || !std::isalnum(static_cast<unsigned char>(text[1])))) {
        row.letter = letterIndex(text[0]);
        if (row.letter < 0) file.fail(n, "the row is labelled " + text.substr(0, 1) + ", not A, C, G or T");
        text = trimmed(text.substr(1));
        if (!text.empty() && text[0] == ':') text = trimmed(text.substr(1));
    }
    if (!text.empty() && text[0] == '[') {
        if (text.back() != ']') file.fail(n, "the row opens '[' without closing it with ']'");
        // A lone "[" has already failed above, since its last character is not ']', so the text
        // has at least two characters here and size() - 2 cannot wrap. "[]" leaves no counts,
        // which finishJaspar refuses as a width of 0.
        text = text.substr(1, text.size() - 2);
    }
    row.counts = file.counts(text, n);
    return row;
}

// The four rows read for one matrix, in A, C, G, T order.
void finishJaspar(const MatrixFile& file, CountMatrix& matrix, const std::vector<JasparRow>& rows,
                  std::vector<CountMatrix>& matrices) {
    if (rows.size() < 4)
        file.fail(matrix.line, "matrix " + matrix.name + " has " + std::to_string(rows.size()) +
                                   (rows.size() == 1 ? " row" : " rows") + " where A, C, G and T need four");
    // The first row decides for the whole matrix; mixing the two styles is refused, since the
    // place of an unlabelled row comes from its order alone.
    const bool labelled = rows[0].letter >= 0;
    std::array<const JasparRow*, 4> byLetter{};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if ((rows[r].letter >= 0) != labelled)
            file.fail(rows[r].line, "some rows of matrix " + matrix.name + " are labelled and some are not");
        const int letter = labelled ? rows[r].letter : static_cast<int>(r);
        // readJaspar lets no more than four rows through, so r stays within 0 to 3. Four rows
        // without a repeated letter must fill all four places, which is why byLetter is read below
        // without a test for null.
        if (byLetter[letter]) file.fail(rows[r].line, "a second row " + std::string(1, "ACGT"[letter]));
        byLetter[letter] = &rows[r];
    }
    const std::size_t width = rows[0].counts.size();
    if (width == 0) file.fail(rows[0].line, "the rows of matrix " + matrix.name + " hold no counts");
    for (const JasparRow& row : rows)
        if (row.counts.size() != width)
            file.fail(row.line, "the row holds " + std::to_string(row.counts.size()) + " counts where the row on line " +
                                    std::to_string(rows[0].line) + " holds " + std::to_string(width));
    matrix.columns.assign(width, ColumnCounts{});
    // Turns rows into columns: with A "1 2", C "3 4", G "5 6" and T "7 8", column 0 becomes 1, 3,
    // 5, 7 and column 1 becomes 2, 4, 6, 8.
    for (std::size_t u = 0; u < width; ++u)
        for (std::size_t l = 0; l < 4; ++l) matrix.columns[u][l] = byLetter[l]->counts[u];
    file.requireCountedColumns(matrix, matrix.line);
    matrices.push_back(std::move(matrix));
}

// The file name without its directory and its ending.
std::string fileStem(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string::size_type dot = name.rfind('.');
    // Cuts at the last dot only, so "sets/ctcf.v2.pfm" gives "ctcf.v2".
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// A matrix is closed by what follows it, not by its fourth row: the next header or the end of the
// file. A file that stops after three rows is therefore refused by the call after the loop.
std::vector<CountMatrix> readJaspar(const MatrixFile& file) {
    std::vector<CountMatrix> matrices;
    std::optional<CountMatrix> matrix;
    std::vector<JasparRow> rows;
    for (long n = 1; n <= static_cast<long>(file.lineCount()); ++n) {
        const std::string text = file.line(n);
        if (text.empty()) continue;
        if (text[0] == '>') {
            if (matrix) finishJaspar(file, *matrix, rows, matrices);
            const std::vector<std::string> header = words(text.substr(1));
            if (header.empty()) file.fail(n, "the header line names no matrix (\">ID name\")");
            // finishJaspar has moved the previous matrix away, so a new one is put in its place.
            // The rows must be emptied with it, or the next matrix would start with the old four.
            matrix = CountMatrix{header[0], {}, n};
            rows.clear();
            continue;
        }
        if (!matrix) {
            // A matrix without a header line is named by its file; there is only one.
            if (!matrices.empty()) file.fail(n, "a row after the four rows of the matrix");
            matrix = CountMatrix{fileStem(file.path()), {}, n};
        }
        // Tested before the row is parsed, so a surplus line is reported as a fifth row whatever
        // it holds.
        if (rows.size() == 4) file.fail(n, "a fifth row in matrix " + matrix->name + " (a matrix has four rows, A, C, G and T)");
        rows.push_back(jasparRow(file, n));
    }
    if (matrix) finishJaspar(file, *matrix, rows, matrices);
    return matrices;
}

// --- MEME ------------------------------------------------------------------------------------

bool startsWithWord(const std::string& text, const std::string& word) {
    return text.compare(0, word.size(), word) == 0 &&
           (text.size() == word.size() || std::isspace(static_cast<unsigned char>(text[word.size()])));
}

// Whether the line is a row of numbers (its first word reads as one); the end of a matrix
// given without its width.
bool looksLikeRow(const std::string& text) {
    const std::vector<std::string> list = words(text);
    if (list.empty()) return false;
    double value = 0.0;
    const std::string& first = list[0];
    // Only the start of the word has to read as a number. A damaged row such as "0.25x" thus still
    // counts as a row and is refused by count(), rather than quietly ending the matrix.
    return std::from_chars(first.data(), first.data() + first.size(), value).ec == std::errc();
}

// The "key= value" pairs after "letter-probability matrix:" (also written "key=value").
std::vector<std::pair<std::string, std::string>> memeKeys(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> keys;
    const std::vector<std::string> list = words(text);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string::size_type eq = list[i].find('=');
        if (eq == std::string::npos) continue;
        const std::string key = list[i].substr(0, eq);
        std::string value = list[i].substr(eq + 1);
        // "w= 8" arrives as the two words "w=" and "8", so the next word is taken as the value and
        // stepped over; "w=8" has its value already. A key at the end of the line keeps an empty
        // value.
        if (value.empty() && i + 1 < list.size()) value = list[++i];
        keys.emplace_back(key, value);
    }
    return keys;
}

// The matrix under a "letter-probability matrix:" line at line n; returns the last line read.
long memeMatrix(const MatrixFile& file, long n, CountMatrix& matrix) {
    const std::string header = file.line(n);
    double sites = kMemeDefaultSites;
    // -1 stands for a header without w=; the rows then run until the first line that does not look
    // like one.
    long width = -1;
    // Without a ':' find returns npos, and adding 1 wraps to 0, so the whole line is searched for
    // keys.
    for (const auto& [key, value] : memeKeys(header.substr(header.find(':') + 1))) {
        if (key == "nsites") {
            sites = file.count(value, n);
            if (!(sites > 0)) file.fail(n, "nsites= " + value + " is not a positive number of sites");
        } else if (key == "alength") {
            if (value != "4") file.fail(n, "alength= " + value + ": only matrices of the four letters A, C, G and T are read");
        } else if (key == "w") {
            const double w = file.count(value, n);
            // The upper bound keeps the cast below in range even where long has 32 bits.
            if (w != std::floor(w) || w > 1e9) file.fail(n, "w= " + value + " is not a width");
            width = static_cast<long>(w);
        }
    }
    const long last = static_cast<long>(file.lineCount());
    long row = n;
    while (width < 0 || static_cast<long>(matrix.columns.size()) < width) {
        // The test for the last line comes first, so that line(row + 1) exists. With a width
        // given, each line up to it must be a row, and a blank one among them is refused for
        // holding no probabilities; without a width a blank line ends the matrix.
        if (row == last || (width < 0 && !looksLikeRow(file.line(row + 1)))) break;
        ++row;
        const std::vector<double> p = file.counts(file.line(row), row);
        if (p.size() != 4)
            file.fail(row, "the row holds " + std::to_string(p.size()) +
                               " probabilities where A, C, G and T need four");
        if (!(p[0] + p[1] + p[2] + p[3] > 0)) file.fail(row, "the row holds no probability above 0");
        // Probabilities become counts by scaling: 0.25 with 20 sites gives 5, and 0.5 gives 10.
        matrix.columns.push_back({p[0] * sites, p[1] * sites, p[2] * sites, p[3] * sites});
    }
    // A header with w= 0 ends here as well, since the loop then reads nothing.
    if (matrix.columns.empty()) file.fail(n, "the matrix of motif " + matrix.name + " has no rows");
    if (width >= 0 && static_cast<long>(matrix.columns.size()) < width)
        file.fail(n, "the matrix of motif " + matrix.name + " has " + std::to_string(matrix.columns.size()) +
                         " rows, not the " + std::to_string(width) + " of w= " + std::to_string(width));
    return row;
}

std::vector<CountMatrix> readMeme(const MatrixFile& file) {
    std::vector<CountMatrix> matrices;
    // A motif can only be found to lack its matrix once the next one starts or the file ends, so
    // this runs at both points, and before the new motif is added.
    auto finish = [&] {
        if (!matrices.empty() && matrices.back().columns.empty())
            file.fail(matrices.back().line, "motif " + matrices.back().name + " has no letter-probability matrix");
    };
    for (long n = 1; n <= static_cast<long>(file.lineCount()); ++n) {
        const std::string text = file.line(n);
        if (startsWithWord(text, "MOTIF")) {
            finish();
            const std::vector<std::string> motif = words(text.substr(5));
            if (motif.empty()) file.fail(n, "the MOTIF line names no motif");
            matrices.push_back(CountMatrix{motif[0], {}, n});
        } else if (text.compare(0, 25, "letter-probability matrix") == 0 && !matrices.empty()) {
            if (!matrices.back().columns.empty())
                file.fail(n, "a second letter-probability matrix for motif " + matrices.back().name);
            // n moves to the last row read, and the loop's own step then goes on to the line after
            // the matrix.
            n = memeMatrix(file, n, matrices.back());
        }
    }
    finish();
    return matrices;
}

}  // namespace

// The comparison heeds case: "x.pfm" is accepted, "x.PFM" is not.
bool isCountMatrixFile(const std::string& path) {
    return endsWith(path, ".jaspar") || endsWith(path, ".pfm") || endsWith(path, ".meme");
}

std::vector<CountMatrix> readCountMatrices(const std::string& path) {
    const MatrixFile file(path);
    // Any ending other than ".meme" is read as JASPAR.
    const bool meme = endsWith(path, ".meme");
    std::vector<CountMatrix> matrices = meme ? readMeme(file) : readJaspar(file);
    if (matrices.empty())
        throw RunError("Motif file " + path + " holds no " + (meme ? "MOTIF" : "count matrix") + "\n");
    return matrices;
}
