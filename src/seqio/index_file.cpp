#include "seqio/index_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

IndexFile::IndexFile(const std::string& path) {
    // What the name stands for is asked first, so that no device is opened at all; the open
    // itself never waits (a pipe opened to read waits for a writer otherwise), and what it
    // opened is asked again, for a name that was given to something else in between.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        kind_ = Kind::notRegular;
        return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        openError_ = errno;
        return;
    }
    if (::fstat(fd_, &info_) != 0) {
        openError_ = errno;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (!S_ISREG(info_.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        kind_ = Kind::notRegular;
        return;
    }
    kind_ = Kind::regular;
}

IndexFile::~IndexFile() {
    if (fd_ >= 0) ::close(fd_);
}

IndexFile::Reading IndexFile::read(std::uint64_t mostBytes, std::string& bytes) {
    bytes.clear();
    if (fd_ < 0) return Reading::failed;
    constexpr std::uint64_t kSlack = std::uint64_t(1) << 20;
    const std::uint64_t maxBytes = mostBytes > UINT64_MAX - kSlack ? UINT64_MAX : mostBytes + kSlack;
    if (static_cast<std::uint64_t>(info_.st_size) > maxBytes) return Reading::tooLarge;
    bytes.reserve(static_cast<std::size_t>(info_.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Reading::failed;
        if (got == 0) return Reading::done;
        if (static_cast<std::uint64_t>(got) > maxBytes - bytes.size()) return Reading::tooLarge;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}
