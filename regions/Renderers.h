// Rendering of one region by its kind, from the context's position on.
#pragma once

#include "regions/ItemContext.h"
#include "regions/RegionDefinitions.h"

// Lists region (which holds the address of m_nPos) in pass 2, notes its
// references and names in pass 1, and moves m_nPos on: a CODE region by one
// code step, every other kind as a whole. Returns non-zero to go on.
int RenderRegion(CItemContext& job, const Region& region);
