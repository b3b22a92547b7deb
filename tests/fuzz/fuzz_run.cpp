// A whole run in-process on tiny inputs. The input holds up to four parts separated by lines
// "@@@": extra settings lines (a first line "--pvalues" adds that option), a training motif file, background records (after two fixed ones,
// so that every motif has background windows), the sequence file. Paths,
// the histogram bin width and the thread count are fixed by the harness; every outcome is
// either success or a RunError.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "driver/Tivra_B.h"
#include "fuzz_util.h"

namespace {

std::vector<std::string_view> parts(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t at = text.find("@@@\n");
        if (at == std::string_view::npos || out.size() == 3) break;
        out.push_back(text.substr(0, at));
        text.remove_prefix(at + 4);
    }
    out.push_back(text);
    while (out.size() < 4) out.push_back(std::string_view());
    return out;
}

// Position histograms print one line per coordinate between the lowest and highest hit, so a
// header offset of millions makes an input slow without making it interesting.
bool smallOffsets(std::string_view seq) {
    std::size_t digits = 0;
    for (char c : seq) {
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        if (digits > 4) return false;
    }
    return true;
}

// Motif files of sites holding only '-' end the process inside model training, and so does a
// motif wider than every background record; wide motifs also make every input slow.
bool trainable(std::string_view motif) {
    const std::size_t nameEnd = motif.find('\n');
    if (nameEnd == std::string_view::npos) return true;
    bool letter = false;
    std::size_t line = 0;
    for (char c : motif.substr(nameEnd + 1)) {
        line = c == '\n' ? 0 : line + 1;
        if (line > 48) return false;
        if (c != '-' && c != '\n' && c != '\r') letter = true;
    }
    return letter;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> p = parts(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!smallOffsets(p[3]) || !trainable(p[1])) return 0;
    const std::string& dir = fuzz::scratchDir();
    const std::string motifDir = dir + "/motifs", outDir = dir + "/out";
    static const bool made = [&] {
        std::string mk = "mkdir -p " + motifDir + " " + outDir;
        return std::system(mk.c_str()) == 0;
    }();
    if (!made) return 0;
    fuzz::writeFile("motifs/m.mf", p[1]);
    fuzz::writeFile("bg.fa", std::string(fuzz::kBackground) + std::string(p[2]));
    const std::string seq = fuzz::writeFile("seq.fa", p[3]);
    std::string conf(p[0]);
    conf += "\nmotifDir " + motifDir + "\nbgseqFile " + dir + "/bg.fa\noutDir " + outDir + "\noutFile " + dir +
            "/hits.txt\nhisInterval 0.5\nprintModel 1\n";
    const std::string confPath = fuzz::writeFile("t.conf", conf);
    // Settings that begin with a line "--pvalues" (a key without a value, passed over by the
    // settings) ask for the hits' p-values too.
    std::vector<std::string> args = {"Tivra", seq, confPath};
    if (p[0].substr(0, 10) == "--pvalues\n") args.insert(args.begin() + 1, "--pvalues");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
        Tivra_B(static_cast<int>(args.size()), argv.data());
    } catch (const RunError&) {
    }
    fuzz::silenceStreams();
    return 0;
}
