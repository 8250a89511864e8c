// One step of the region walk, on any item context: the job's worker, or a thread listing a part of pass 2.
#pragma once

#include "regions/ItemContext.h"
#include "regions/RegionDefinitions.h"

// With pRegion the walk's cursor and the context's position inside the span:
// jumps to the region ahead, moves on to the next region, or renders the
// region at the position (a CODE region by one code step). Leaves pRegion
// null, with the position behind the span, when the last region is done.
// Returns non-zero to go on.
int WalkStep(CItemContext& context, Region*& pRegion);
