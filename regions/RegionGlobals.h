// Process-wide state of the one run that may exist at a time, as far as the region walk needs it.
#pragma once

#include "labels/LabelGlobals.h"

#include <string>

class RegionDefinitions;

extern RegionDefinitions* g_pDefinitions; // the run's regions (owned by the job), or null
