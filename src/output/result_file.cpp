#include "output/result_file.h"

#include <cstdlib>
#include <iostream>

void closeOutputOrDie(std::ofstream& out, const std::string& path) {
    out.flush();
    const bool writeFailed = !out;
    out.close();
    if (writeFailed || out.fail()) {
        std::cerr << "can't write file:" << path << std::endl;
        std::exit(1);
    }
}
