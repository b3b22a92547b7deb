/*
 * Couples an output stream to an atomic file, turning failures to open, write or commit into
 * RunErrors that name the requested path.
 */
#include "output/result_file.h"

RunError cannotOpen(const std::string& path) { return RunError("can't open file:" + path + "\n"); }

RunError cannotWrite(const std::string& path) { return RunError("can't write file:" + path + "\n"); }

void openAtomic(AtomicFile& file, const std::string& path, const char* openFailPrefix) {
    if (file.open(path) != 0) throw RunError(openFailPrefix + path + "\n");
}

ResultFile::ResultFile(const std::string& path) : path_(path) {
    openAtomic(file_, path);
    out_.open(file_.writePath());
    if (!out_) throw cannotOpen(path);
}

void ResultFile::close() {
    out_.flush();
    const bool writeFailed = !out_;
    out_.close();
    // Short-circuiting skips the commit after a failed write or close.
    if (writeFailed || out_.fail() || file_.commit() != 0) throw cannotWrite(path_);
}
