// A file replaced whole or not at all: written under a temporary name in the directory of its
// target and renamed onto it once complete. Readers of the target see the previous complete
// file until the rename, and a failure or a killed process never leaves a half-written file
// under the target's name (at most the temporary one).
//
// A target that is a symbolic link is followed: the temporary file goes beside the file it
// leads to, which is the one replaced. A target that exists and is not a regular file (a
// device such as /dev/null or /dev/full, a pipe) is written in place and never replaced.
#pragma once
#include <string>
#include <string_view>

// Writes every byte to fd, going on after an interrupted or short write; false on a failure.
bool writeAll(int fd, std::string_view bytes);

class AtomicFile {
public:
    AtomicFile() = default;
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFile() { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Prepares writing `path`: creates the temporary file (open as fd()), or for a target
    // written in place checks nothing and opens nothing. Returns 0, or the errno of what a
    // plain open of `path` for writing would have failed with (missing or unwritable
    // directory, a directory or an unwritable file under the name).
    int open(const std::string& path);

    bool inPlace() const { return inPlace_; }
    // Where the bytes go: the temporary file, or the target itself when written in place.
    const std::string& writePath() const { return inPlace_ ? path_ : tmpPath_; }
    // The temporary file, open for writing; -1 when written in place.
    int fd() const { return fd_; }

    // Flushes the temporary file to the disk, closes it and renames it onto the target.
    // Returns 0, or the errno of the step that failed (the temporary file is then removed).
    // Nothing to do for a file written in place.
    int commit();

    // Removes the temporary file, if any.
    void discard();

private:
    std::string path_;     // the target as given
    std::string target_;   // the file replaced: path_ with its symbolic links followed
    std::string tmpPath_;
    int fd_ = -1;
    int signalSlot_ = -1;  // where a signal handler finds tmpPath_ (temp_registry)
    bool inPlace_ = false;
};
