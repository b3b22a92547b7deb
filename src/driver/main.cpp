#include <iostream>

#include "base/run_error.h"
#include "driver/Tivra_B.h"
#include "driver/signal_cleanup.h"

// The one place a failure is printed and ends the process: library code throws RunError.
int main(int argc, char** argv) {
    installSignalCleanup();
    try {
        const int status = Tivra_B(argc, argv);
        // The lines on standard output are results too (the trained motifs, their cutoffs): a
        // run that could not write them has not succeeded.
        std::cout.flush();
        if (!std::cout && status == 0) {
            std::cerr << "Error: standard output cannot be written\n";
            return 1;
        }
        return status;
    } catch (const RunError& e) {
        std::cerr << e.what();
        std::cerr.flush();
        return e.exitStatus();
    }
}
