#include "output/result_file.h"

#include <cstdlib>
#include <iostream>

std::ofstream openResultFile(const std::string& path) {
    std::ofstream out(path);
    if (!out) {
        std::cerr << "can't open file:" << path << std::endl;
        std::exit(1);
    }
    return out;
}

void closeResultFile(std::ofstream& out, const std::string& path) {
    out.flush();
    const bool writeFailed = !out;
    out.close();
    if (writeFailed || out.fail()) {
        std::cerr << "can't write file:" << path << std::endl;
        std::exit(1);
    }
}
