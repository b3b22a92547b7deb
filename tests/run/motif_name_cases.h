// Motif names every source of a motif (motif files, site lists, model bundles) must judge
// alike: the names that can name result files and hit lines, and why the others cannot.
#pragma once
#include <string>
#include <vector>

namespace motif_name_cases {

struct NameCase {
    const char* what;
    std::string name;
    std::string shown;    // the name as a refusal quotes it
    std::string problem;  // what the refusal says; empty: the name is accepted
};

inline const std::vector<NameCase>& nameCases() {
    static const std::vector<NameCase> cases = {
        {"plain", "CTCF", "", ""},
        {"dots inside", "Arnt.x", "", ""},
        {"three dots", "...", "", ""},
        {"leading dot", ".m", "", ""},
        {"bytes beyond ASCII", "Jun\xC3\xA9\xFF", "", ""},
        {"200 bytes", std::string(200, 'x'), "", ""},
        {"empty", "", "", "is empty"},
        {"dot", ".", ".", "names a directory"},
        {"dot dot", "..", "..", "names a directory"},
        {"slash", "ab/cd", "ab/cd", "contains '/'"},
        {"slash and control", "a/\x01", "a/\\x01", "contains '/'"},
        {"201 bytes", std::string(201, 'x'), std::string(201, 'x'), "is 201 bytes long (at most 200)"},
        {"newline", "a\nb", "a\\nb", "contains a control character (\\n)"},
        {"tab", "a\tb", "a\\tb", "contains a control character (\\t)"},
        {"carriage return", "a\rb", "a\\rb", "contains a control character (\\r)"},
        {"start of heading", "\x01m", "\\x01m", "contains a control character (\\x01)"},
        {"unit separator", "m\x1f", "m\\x1f", "contains a control character (\\x1f)"},
        {"delete", "m\x7f", "m\\x7f", "contains a control character (\\x7f)"},
        {"NUL", std::string("a\0b", 3), "a\\x00b", "contains a control character (\\x00)"},
        {"long with a control character", std::string(300, 'x') + "\n", std::string(300, 'x') + "\\n",
         "contains a control character (\\n)"},
    };
    return cases;
}

// The refusal of a name, `where` as in requireUsableMotifName ("in file motifs/x.mf").
inline std::string refusal(const NameCase& c, const std::string& where) {
    return "Motif name \"" + c.shown + "\" " + where + " " + c.problem + " and cannot be used in output file names\n";
}

}  // namespace motif_name_cases
