// Shared pieces of the fuzzing harnesses: a scratch directory made once per process and small
// files written into it.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fuzz {

// The directory every input of this process is written into, removed when the process ends.
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/tivra_fuzz_XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
        return std::string(tmpl);
    }();
    return dir;
}

inline std::string writeFile(const std::string& name, std::string_view content) {
    const std::string path = scratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

// Progress lines and warnings of the code under test are of no interest while fuzzing.
inline void silenceStreams() {
    static std::ostringstream sink;
    std::cout.rdbuf(sink.rdbuf());
    std::cerr.rdbuf(sink.rdbuf());
    sink.str(std::string());
}

// A tiny background every harness that trains can share.
inline constexpr const char* kBackground =
    ">bg1\nACGTTGCAACGTAGCTAGCTAGGCTAACGGATCGATTACGACGATCGGCTAGCATCGACTAGC\n"
    ">bg2\nTTGACGCGATATCGCGCGATATTAGCGCTAGGCGATCGATCGGGATCCTAGCAACGT\n";

}  // namespace fuzz
