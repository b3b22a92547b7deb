// The settings reader on arbitrary files: it either fills the settings or raises a RunError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/run_error.h"
#include "fuzz_util.h"
#include "run/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path =
        fuzz::writeFile("settings.conf", std::string_view(reinterpret_cast<const char*>(data), size));
    RunSettings settings;
    CutoffOverrides overrides;
    try {
        readSettings(path, settings, overrides);
    } catch (const RunError&) {
    }
    return 0;
}
