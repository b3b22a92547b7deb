// Result files: written under a temporary name and put in place whole when complete (see
// base/atomic_file.h), checked, so that a file that cannot be created or written never passes
// for success and a failure never leaves half a file under a result name.
#pragma once
#include <fstream>
#include <string>

#include "base/atomic_file.h"
#include "base/run_error.h"

// The failures of a result file as the run reports them: "can't open file:<path>" and
// "can't write file:<path>", status 1.
RunError cannotOpen(const std::string& path);
RunError cannotWrite(const std::string& path);

// Prepares `file` for writing path; throws RunError(openFailPrefix + path) when a plain open of
// path for writing would have failed.
void openAtomic(AtomicFile& file, const std::string& path, const char* openFailPrefix = "can't open file:");

// A result file written through a stream.
class ResultFile {
public:
    // Throws cannotOpen(path) when the file cannot be created.
    explicit ResultFile(const std::string& path);

    std::ofstream& out() { return out_; }
    const std::string& path() const { return path_; }

    // Flushes and closes the stream and puts the file in place; throws cannotWrite(path) when
    // any write, the close or the renaming failed. A file not closed is dropped: whatever held
    // its name before stays.
    void close();

private:
    std::string path_;
    AtomicFile file_;
    std::ofstream out_;
};
