#include "cutoff/setCutOff_B.h"
