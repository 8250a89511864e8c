// Process-wide state of the one run that may exist at a time. Each global is
// defined in the lowest layer that reads it; the job sees all of them.
#pragma once

#include "regions/RegionGlobals.h"

#include <cstdint>

extern int32_t g_nLines; // code lines listed in the current pass
