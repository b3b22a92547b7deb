#include "model/motif_bg.h"
