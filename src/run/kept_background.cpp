/*
 * Lets one background source serve several trainings: what can be read only once is copied to a
 * temporary file, and the records are then loaded by whichever thread asks first. The constructor
 * settles readPath_ before any reading starts. readAhead merely calls records() on its own thread,
 * and the mutex makes other callers wait for that outcome, be it the records or a stored
 * exception.
 */
#include "run/kept_background.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/run_error.h"

namespace {

bool readableOnce(const std::string& path) {
    if (path == "-") return true;
    struct stat st {};
    // A path that stat cannot resolve is not counted as read-once, so it is left for the reading
    // to open.
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// An unnamed file in the temporary directory: nothing is left behind, whatever ends the process.
int unnamedFile() {
    const char* env = std::getenv("TMPDIR");
    const std::string dir = env && *env ? env : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean that O_TMPFILE is not supported here, so a named file is tried instead;
    // after any other error the caller gets -1 and errno.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = dir + "/tivra-background-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // The open descriptor keeps the data reachable once the name is gone.
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

bool copyAll(int in, int out) {
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        // A write may take fewer bytes than offered: if 4096 of 10000 go out, the next one starts
        // at byte 4096 with 5904 left.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
    }
}

}  // namespace

KeptBackground::KeptBackground(const std::string& path, int readers) : readPath_(path) {
    if (readers < 2 || !readableOnce(path)) return;
    const int in = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;  // the training reports the file it cannot open
    fd_ = unnamedFile();
    const bool copied = fd_ >= 0 && copyAll(in, fd_);
    // Saved at once, since the close below may change errno.
    const int err = errno;
    // Descriptor 0 stays open: for "-" it is the process's own standard input.
    if (in != 0) ::close(in);
    if (!copied)
        throw RunError("Error: the background file " + path +
                       " can be read only once and could not be kept for every motif: " + std::strerror(err) + "\n");
    // Opening this name reads from the start, while fd_ itself stands at the end of the copy. The
    // name holds only as long as fd_ is open.
    readPath_ = "/proc/self/fd/" + std::to_string(fd_);
}

KeptBackground::~KeptBackground() {
    // The flag goes up before the join, so that a reading under way can stop early; the descriptor
    // is closed last because that reading may still be using the copy.
    stopping_ = true;
    if (ahead_.joinable()) ahead_.join();
    if (fd_ >= 0) ::close(fd_);
}

void KeptBackground::readAhead() {
    if (ahead_.joinable()) return;
    try {
        ahead_ = std::thread([this] {
            try {
                records();
            } catch (...) {
                // Kept for the trainings: each records() call throws it again.
            }
        });
    } catch (...) {
        // No thread: the first training reads the file.
    }
}

const PackedBackground& KeptBackground::records() {
    const std::lock_guard<std::mutex> lock(reading_);
    // A failed reading is final: later calls get the stored exception and do not try the file
    // again.
    if (readError_) std::rethrow_exception(readError_);
    if (!records_) {
        try {
            records_ = std::make_unique<PackedBackground>(readPath_, &stopping_);
        } catch (...) {
            readError_ = std::current_exception();
            throw;
        }
    }
    return *records_;
}
