#include "dependence/contingency.h"
