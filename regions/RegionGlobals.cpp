// Definitions of the run's state that the region walk reads.
#include "regions/RegionGlobals.h"

RegionDefinitions* g_pDefinitions = nullptr;
