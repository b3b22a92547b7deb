#include <iostream>

#include "base/run_error.h"
#include "driver/Tivra_B.h"
#include "driver/signal_cleanup.h"

// The one place a failure is printed and ends the process: library code throws RunError.
int main(int argc, char** argv) {
    installSignalCleanup();
    try {
        return Tivra_B(argc, argv);
    } catch (const RunError& e) {
        std::cerr << e.what();
        std::cerr.flush();
        return e.exitStatus();
    }
}
