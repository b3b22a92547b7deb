// The background file of a run, read once and kept for the training of every motif: each motif
// trains its own background model from all of the file's records. A file that can be read only
// once (standard input "-", a pipe such as /dev/stdin) is first copied as it comes, so that it
// is read where a regular file is, with the same messages.
#pragma once
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "model/packed_background.h"

class KeptBackground {
public:
    // When path can be read only once and `readers` (the number of trainings that will read
    // it) is more than one, copies its bytes as they come (compressed or not) into an unnamed
    // temporary file, which disappears with the process. Throws a RunError naming path when the
    // copy cannot be made. Anything else is read where it is.
    KeptBackground(const std::string& path, int readers);
    ~KeptBackground();
    KeptBackground(const KeptBackground&) = delete;
    KeptBackground& operator=(const KeptBackground&) = delete;

    // The name the reading opens: the kept copy, or the file itself.
    const std::string& readPath() const { return readPath_; }

    // The file's records, read from readPath() by the first call (or by readAhead()); every
    // call, from any thread, gets the same records, or the same RunError when the file could
    // not be opened. That error is thrown by records() alone, so that it comes where a training
    // reading the file itself would report it.
    const PackedBackground& records();

    // Starts reading the records on a thread of its own, so that they are ready sooner for the
    // first training that asks; records() waits for them. When no thread can be started, the
    // first records() reads them. A reading still going when this is destroyed (a training
    // failed first) is stopped, not waited for to the end.
    void readAhead();

private:
    std::thread ahead_;
    std::atomic<bool> stopping_{false};
    int fd_ = -1;
    std::string readPath_;
    std::mutex reading_;
    std::unique_ptr<PackedBackground> records_;
    std::exception_ptr readError_;
};
