#include <iostream>

#include "base/run_error.h"
#include "driver/Tivra_B.h"

int main(int argc, char** argv) { try { return Tivra_B(argc, argv); } catch (const RunError& e) { std::cerr << e.what(); std::cerr.flush(); return e.exitStatus(); } }
