#include "scan/mc_scan_B.h"
