// A background file that can be read only once (standard input "-", a pipe such as
// /dev/stdin), kept for the training of every motif: each motif trains its own background
// model, and every training reads the whole file.
#pragma once
#include <string>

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

    // The name the trainings open: the kept copy, or the file itself.
    const std::string& readPath() const { return readPath_; }

private:
    int fd_ = -1;
    std::string readPath_;
};
