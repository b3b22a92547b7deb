#include "seqio/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>

namespace {

// Decompression threads for BGZF input: its blocks inflate independently, so they are
// inflated ahead of the parser while the calling thread parses.
constexpr int kInflateThreads = 2;
constexpr int kBlocksPerJob = 64;

}  // namespace

ByteSource::~ByteSource() { close(); }

bool ByteSource::open(const std::string& name) {
    close();
    // The library would report its own failures on standard error; here they become read
    // errors, which the caller reports with the file name.
    hts_set_log_level(HTS_LOG_OFF);
    const int fd = name == "-" ? ::dup(STDIN_FILENO) : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    hFILE* file = hdopen(fd, "r");
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    open_ = true;
    unsigned char magic[2];
    const ssize_t got = hpeek(file, magic, sizeof magic);
    if (got < 0) broken_ = true;
    if (got != 2 || magic[0] != 0x1f || magic[1] != 0x8b) {
        plain_ = file;
        return true;
    }
    packed_ = bgzf_hopen(file, "r");
    if (packed_ == nullptr) {
        hclose_abruptly(file);
        broken_ = true;
        return true;
    }
    switch (bgzf_compression(packed_)) {
        case bgzf:
            (void)bgzf_mt(packed_, kInflateThreads, kBlocksPerJob);
            break;
        case gzip:
            break;
        default:
            // The library takes a file too short for a gzip header and its trailer for plain
            // text; after the magic bytes it can only be a cut compressed file.
            broken_ = true;
    }
    return true;
}

void ByteSource::close() {
    if (plain_ != nullptr) hclose_abruptly(plain_);  // read only: nothing to flush
    if (packed_ != nullptr) (void)bgzf_close(packed_);
    plain_ = nullptr;
    packed_ = nullptr;
    open_ = false;
    broken_ = false;
}

std::ptrdiff_t ByteSource::read(char* dest, std::size_t n) {
    if (broken_) return -1;
    if (plain_ != nullptr) return hread(plain_, dest, n);
    if (packed_ != nullptr) {
        // With inflating threads a damaged block can end the data early with the error only
        // noted in the error code.
        const ssize_t got = bgzf_read(packed_, dest, n);
        if (got >= 0 && static_cast<std::size_t>(got) < n && packed_->errcode != 0) return -1;
        return got;
    }
    return -1;
}
