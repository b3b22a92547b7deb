#include "cutoff/histogram.h"
