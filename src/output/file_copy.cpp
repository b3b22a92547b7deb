#include "output/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "output/result_file.h"

namespace {

// A file descriptor that is closed when it goes out of scope, unless it was closed before.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false when the close reports a failure (for a written file: a failed write).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Copies the first `bytes` bytes of in into out, by copy_file_range where the system offers it
// for these files and through a buffer otherwise.
void copyContent(int in, int out, std::uint64_t bytes, const std::string& path) {
    loff_t inAt = 0, outAt = 0;
    bool kernelCopy = true;
    while (static_cast<std::uint64_t>(inAt) < bytes) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - inAt, std::uint64_t(1) << 30));
        ssize_t got = -1;
        if (kernelCopy) {
            got = ::copy_file_range(in, &inAt, out, &outAt, want, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && inAt == 0 &&
                (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;  // not offered here: copy through a buffer
                continue;
            }
            if (got <= 0) throw cannotWrite(path);
        } else {
            static char buffer[1 << 16];
            got = ::pread(in, buffer, std::min(want, sizeof buffer), inAt);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw cannotWrite(path);
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::pwrite(out, buffer + done, static_cast<std::size_t>(got - done), outAt);
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) throw cannotWrite(path);
                done += put;
                outAt += put;
            }
            inAt += got;
        }
    }
}

}  // namespace

bool copyFile(const std::string& source, std::uint64_t bytes, const std::string& path) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return false;
    struct stat inStat {};
    if (::fstat(in.get(), &inStat) != 0 || !S_ISREG(inStat.st_mode) || static_cast<std::uint64_t>(inStat.st_size) != bytes)
        return false;
    AtomicFile out;
    openAtomic(out, path);
    if (out.inPlace()) return false;
    // The very same file already holds the content (path leads to the source).
    struct stat outStat {};
    if (::stat(path.c_str(), &outStat) == 0 && outStat.st_dev == inStat.st_dev && outStat.st_ino == inStat.st_ino)
        return true;
    copyContent(in.get(), out.fd(), bytes, path);
    in.close();
    if (out.commit() != 0) throw cannotWrite(path);
    return true;
}
