/*
 * Collects output in a fixed buffer and empties it when full, to a descriptor or, for an in-memory
 * output, to a string. moveTo later hands that text to another output. A file output must end with
 * close, since the destructor does not flush.
 */
#include "output/buffered_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "output/result_file.h"

BufferedOutput::BufferedOutput(const std::string& path, const char* openFailPrefix)
    : path_(path), buf_(new char[kCapacity]) {
    openAtomic(file_, path, openFailPrefix);
    if (!file_.inPlace()) {
        fd_ = file_.fd();
        return;
    }
    do {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw RunError(openFailPrefix + path + "\n");
}

BufferedOutput::BufferedOutput() : buf_(new char[kCapacity]), inMemory_(true) {}

BufferedOutput::~BufferedOutput() {
    // Only a descriptor opened by this class is closed here; otherwise fd_ belongs to file_.
    if (file_.inPlace() && fd_ >= 0) ::close(fd_);
}

void BufferedOutput::flush() {
    if (inMemory_) {
        kept_.append(buf_.get(), used_);
        used_ = 0;
        return;
    }
    const char* p = buf_.get();
    std::size_t left = used_;
    while (left > 0) {
        const ssize_t got = ::write(fd_, p, left);
        if (got < 0) {
            if (errno == EINTR) continue;
            writeFailed();
        }
        if (got == 0) writeFailed();
        // write(2) may take fewer bytes than asked, so the loop resumes at the first unwritten
        // one.
        p += got;
        left -= static_cast<std::size_t>(got);
    }
    used_ = 0;
}

void BufferedOutput::write(const char* data, std::size_t n) {
    while (n > 0) {
        if (used_ == kCapacity) flush();
        const std::size_t take = n < kCapacity - used_ ? n : kCapacity - used_;
        std::memcpy(buf_.get() + used_, data, take);
        used_ += take;
        data += take;
        n -= take;
    }
}

void BufferedOutput::moveTo(BufferedOutput& file) {
    // kept_ holds the older text, so it goes first to preserve the order.
    file.write(kept_);
    file.write(buf_.get(), used_);
    std::string().swap(kept_);
    used_ = 0;
}

void BufferedOutput::close() {
    flush();
    const int fd = fd_;
    // Cleared before anything below can throw, so that the destructor does not close the
    // descriptor again.
    fd_ = -1;
    if (!file_.inPlace()) {
        if (file_.commit() != 0) writeFailed();
        return;
    }
    if (::close(fd) != 0 && errno != EINTR) writeFailed();
}

void BufferedOutput::writeFailed() { throw cannotWrite(path_); }
