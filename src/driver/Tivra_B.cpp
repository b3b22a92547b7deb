#include "driver/Tivra_B.h"

#include <iostream>

#include "driver/settings.h"

int Tivra_B(int argc, char** argv) {
    (void)argv;
    if (argc < 2) {
        std::cout << "Usage: " << kProgramWord << " seqFile [para_Conf_File]\n\n"
                  << kProgramWord << " version 1.1" << std::endl;
        return 0;
    }
    return 0;
}
