// A training motif file read and trained against a tiny background: either a trained record or
// a RunError. The first byte picks the maximum Markov order and the model choice.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "fuzz_util.h"
#include "run/motif_files.h"
#include "run/settings.h"
#include "run/train_motif.h"

namespace {

// Sites holding nothing but '-' within the motif width leave the model without an alphabet,
// which its training reports by ending the process; wide motifs make every input slow.
bool trainable(const MotifFile& motif) {
    const std::size_t width = motif.sites.front().size();
    if (width > 48) return false;
    for (const std::string& site : motif.sites)
        for (std::size_t i = 0; i < width; ++i)
            if (site[i] != '-') return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStreams();
    fuzz::writeFile("bg.fa", fuzz::kBackground);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    const std::string path =
        fuzz::writeFile("m.mf", std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    RunSettings settings;
    settings.bgseqFile = fuzz::scratchDir() + "/bg.fa";
    settings.outDir = fuzz::scratchDir();
    settings.MaxMcOrder = static_cast<int16_t>(choice & 3);
    settings.model = static_cast<int16_t>((choice >> 2) & 3);
    settings.criteria = (choice & 16) ? 'B' : 'A';
    settings.LogRatio = (choice & 32) ? '1' : '0';
    try {
        MotifNameOwners owners;
        MotifFile motif = readMotifFile(path, settings.MaxMcOrder, owners);
        if (!trainable(motif)) return 0;
        trainMotif(settings, CutoffOverrides{}, motif, path);
    } catch (const RunError&) {
    }
    fuzz::silenceStreams();
    return 0;
}
