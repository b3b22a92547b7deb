#include "model/motif_mcmc.h"
