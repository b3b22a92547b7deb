#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "base/temp_registry.h"

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

// Temporary files not yet renamed or removed. Library code throws and the files' owners remove
// them on the way out; a process that ends through exit() anyway (a failure outside the run,
// a harness that calls it) runs no destructors, so what is left is removed at exit.
class PendingFiles {
public:
    static PendingFiles& get() {
        static PendingFiles* files = [] {
            auto* f = new PendingFiles;  // never destroyed: still needed by the exit handler
            std::atexit([] { PendingFiles::get().removeAll(); });
            return f;
        }();
        return *files;
    }
    void add(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_.insert(path);
    }
    void remove(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_.erase(path);
    }

private:
    void removeAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& p : paths_) ::unlink(p.c_str());
        paths_.clear();
    }
    std::mutex mutex_;
    std::set<std::string> paths_;
};

std::string directoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

// path with its symbolic links followed, as far as they lead; a dangling link gives the path it
// points at. Loops stop after as many hops as the kernel allows.
std::string followLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
        const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n <= 0) return path;
        to.resize(static_cast<std::size_t>(n));
        path = to[0] == '/' ? to : directoryOf(path) + to;
    }
    return path;
}

}  // namespace

int AtomicFile::open(const std::string& path) {
    discard();
    path_ = path;
    inPlace_ = false;
    target_ = followLinks(path);
    struct stat st {};
    mode_t mode = 0666;
    bool keepMode = false;
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) {
            inPlace_ = true;
            return 0;
        }
        // A file that could not be opened for writing is not replaced either.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) return errno;
        ::close(probe);
        mode = st.st_mode & 07777;
        keepMode = true;
    }
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0;; ++attempt) {
        tmpPath_ = target_ + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial++);
        // Noted before it exists, so that an interrupting signal finds every file created.
        signalSlot_ = temp_registry::add(tmpPath_.c_str());
        fd_ = ::open(tmpPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        const int err = errno;
        temp_registry::release(signalSlot_);
        signalSlot_ = -1;
        if (err != EEXIST || attempt == 100) {
            tmpPath_.clear();
            return err;
        }
    }
    PendingFiles::get().add(tmpPath_);
    // The replacement keeps the permissions of the file it replaces.
    if (keepMode) (void)::fchmod(fd_, mode);
    return 0;
}

int AtomicFile::commit() {
    if (inPlace_ || tmpPath_.empty()) return 0;
    int err = 0;
    if (::fsync(fd_) != 0) err = errno;
    if (::close(fd_) != 0 && err == 0 && errno != EINTR) err = errno;
    fd_ = -1;
    if (err == 0 && std::rename(tmpPath_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        discard();
        return err;
    }
    PendingFiles::get().remove(tmpPath_);
    temp_registry::release(signalSlot_);
    signalSlot_ = -1;
    tmpPath_.clear();
    return 0;
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmpPath_.empty()) {
        ::unlink(tmpPath_.c_str());
        PendingFiles::get().remove(tmpPath_);
        temp_registry::release(signalSlot_);
        signalSlot_ = -1;
        tmpPath_.clear();
    }
}
