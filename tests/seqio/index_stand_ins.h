// Things found where an index file (.fai, .gzi) belongs that are no index at all: a directory, a
// FIFO, a device, a file far too large. A reader that opened such a FIFO as a file would wait for
// a writer for ever; FifoWatchdog lets such a test fail instead of stopping the suite.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

// The device is /dev/null, which a reader that should not have opened it finds empty;
// /dev/zero, whose reading never ends, is for runs of the program that are bounded in time and
// memory, so that such a reader fails the test instead of filling the memory.
enum class StandIn { directory, fifo, device, endlessDevice, huge };

inline const char* standInName(StandIn kind) {
    switch (kind) {
    case StandIn::directory:
        return "a directory";
    case StandIn::fifo:
        return "a FIFO";
    case StandIn::device:
        return "a link to /dev/null";
    case StandIn::endlessDevice:
        return "a link to /dev/zero";
    case StandIn::huge:
        return "a huge file";
    }
    return "";
}

// Puts a thing of that kind at path in place of what was there; the huge file is sparse, of
// hugeBytes bytes.
inline void putStandIn(const std::string& path, StandIn kind, std::uint64_t hugeBytes = std::uint64_t(1) << 26) {
    std::filesystem::remove_all(path);
    bool made = true;
    switch (kind) {
    case StandIn::directory:
        made = std::filesystem::create_directory(path);
        break;
    case StandIn::fifo:
        made = ::mkfifo(path.c_str(), 0644) == 0;
        break;
    case StandIn::device:
        std::filesystem::create_symlink("/dev/null", path);
        break;
    case StandIn::endlessDevice:
        std::filesystem::create_symlink("/dev/zero", path);
        break;
    case StandIn::huge:
        std::ofstream(path, std::ios::binary).put('x');
        std::filesystem::resize_file(path, hugeBytes);
        break;
    }
    if (!made) throw std::runtime_error("cannot make " + std::string(standInName(kind)) + " at " + path);
}

// While it lives, and once `patience` has passed, opens the FIFO at path for writing again and
// again: a reader that waits on it for a writer then gets an empty file and goes on. fired()
// tells that it had to.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string path, std::chrono::seconds patience = std::chrono::seconds(20))
        : path_(std::move(path)), thread_([this, patience] { watch(patience); }) {}
    ~FifoWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool fired() const { return fired_; }

private:
    void watch(std::chrono::seconds patience) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, patience, [this] { return done_; })) return;
        while (!done_) {
            // Succeeds only while a reader waits; then the reader sees the end of the data.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                fired_ = true;
                ::close(fd);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
        }
    }

    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
