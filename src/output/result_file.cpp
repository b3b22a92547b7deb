#include "output/result_file.h"

RunError cannotOpen(const std::string& path) { return RunError("can't open file:" + path + "\n"); }

RunError cannotWrite(const std::string& path) { return RunError("can't write file:" + path + "\n"); }

std::ofstream openResultFile(const std::string& path) {
    std::ofstream out(path);
    if (!out) throw cannotOpen(path);
    return out;
}

void closeResultFile(std::ofstream& out, const std::string& path) {
    out.flush();
    const bool writeFailed = !out;
    out.close();
    if (writeFailed || out.fail()) throw cannotWrite(path);
}
