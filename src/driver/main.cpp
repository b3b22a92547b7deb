#include "driver/Tivra_B.h"

int main(int argc, char** argv) { return Tivra_B(argc, argv); }
