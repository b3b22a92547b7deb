// The FASTA reader on arbitrary bytes, and on the same bytes gzip-compressed: both readings
// must give the very same records (or fail alike).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_util.h"
#include "seqio/readSeqFile.h"

namespace {

struct Reading {
    std::vector<std::pair<std::string, std::string>> records;
    bool failed = false;
};

Reading readAll(const std::string& path) {
    Reading r;
    readSeqFile reader(path.c_str());
    std::string header, seq;
    while (reader.next_seq(header, seq)) r.records.emplace_back(header, seq);
    r.failed = reader.failed();
    return r;
}

std::string gzipped(std::string_view text, const std::string& name) {
    const std::string path = fuzz::scratchDir() + "/" + name;
    gzFile out = gzopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (!text.empty()) gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
    gzclose(out);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Reading plain = readAll(fuzz::writeFile("seq.fa", text));
    // Bytes that start like compressed data are read as such; compressing them again would
    // only test the reader against itself.
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return 0;
    const Reading packed = readAll(gzipped(text, "seq.fa.gz"));
    if (packed.records != plain.records || packed.failed != plain.failed) std::abort();
    return 0;
}
