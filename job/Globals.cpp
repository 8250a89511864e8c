// Definitions of the run's state that only the job reads.
#include "job/Globals.h"

int32_t g_nLines = 0;
