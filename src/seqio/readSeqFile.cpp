#include "seqio/readSeqFile.h"
