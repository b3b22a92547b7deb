#include "seqio/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>

ByteSource::~ByteSource() { close(); }

bool ByteSource::open(const std::string& name) {
    close();
    // The library would report its own failures on standard error; here they become read
    // errors, which the caller reports with the file name.
    hts_set_log_level(HTS_LOG_OFF);
    const int fd = name == "-" ? ::dup(STDIN_FILENO) : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<std::uint64_t>(info.st_size);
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
    // Gzip and BGZF alike are inflated on the calling thread: the library's own inflating
    // threads (htslib 1.16) report a cut BGZF block as the end of the data and leak memory on a
    // damaged one.
    packed_ = bgzf_hopen(file, "r");
    if (packed_ == nullptr) {
        hclose_abruptly(file);
        broken_ = true;
        return true;
    }
    // The library reads a file too short for a gzip header and trailer as plain text; after the
    // magic bytes it can only be a cut compressed file.
    if (bgzf_compression(packed_) == no_compression) broken_ = true;
    return true;
}

void ByteSource::close() {
    if (plain_ != nullptr) hclose_abruptly(plain_);  // read only: nothing to flush
    if (packed_ != nullptr) (void)bgzf_close(packed_);
    plain_ = nullptr;
    packed_ = nullptr;
    open_ = false;
    broken_ = false;
    size_ = 0;
}

std::uint64_t ByteSource::consumed() const {
    const off_t at = plain_ != nullptr ? htell(plain_) : packed_ != nullptr ? htell(packed_->fp) : 0;
    return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

std::ptrdiff_t ByteSource::read(char* dest, std::size_t n) {
    if (broken_) return -1;
    if (plain_ != nullptr) return hread(plain_, dest, n);
    if (packed_ != nullptr) {
        const ssize_t got = bgzf_read(packed_, dest, n);
        // BGZF data ends with an empty block, the end-of-file marker, so that a file cut between
        // two blocks, which is sound gzip to its last byte, can be told from a whole one: the
        // library notes the marker's absence (for BGZF only) as it reaches the end of the data.
        if (got >= 0 && static_cast<std::size_t>(got) < n && packed_->no_eof_block) return -1;
        return got;
    }
    return -1;
}
