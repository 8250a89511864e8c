// The region walk: each worker step lists the next item of the run's regions.
#include "job/RegionWalk.h"

#include "job/DisassemblyJob.h"
#include "regions/RegionDefinitions.h"
#include "regions/Renderers.h"

namespace {

// Moves the position ahead to the address nFirst, which lies above the
// position's address a. False when that would take the position past
// FFFFFFFF: in file positions the region then lies behind the walk.
bool JumpAhead(CItemContext& context, uint32_t a, uint32_t nFirst)
{
    const uint64_t nTarget = uint64_t{context.m_nPos} + (nFirst - a);
    if (nTarget > 0xFFFFFFFFu)
        return false;
    context.m_nPos = static_cast<uint32_t>(nTarget);
    return true;
}

} // namespace

int WalkStep(CItemContext& context, Region*& pRegion)
{
    const uint32_t a = context.m_run.Address(context.m_nPos);
    const Region& region = *pRegion;
    if (a < region.m_nFirst) {
        if (JumpAhead(context, a, region.m_nFirst))
            return 1;
        // The region lies behind the position: pass it over.
    } else if (a <= region.m_nLast) {
        return RenderRegion(context, region);
    }

    pRegion = region.m_pNext;
    if (pRegion == nullptr) {
        context.m_nPos = context.m_nEnd + 1;
        context.PostPosition();
        return 1;
    }
    if (a < pRegion->m_nFirst)
        JumpAhead(context, a, pRegion->m_nFirst); // if it lies behind, the next step passes it over
    return 1;
}

int CDisassemblyJob::Step()
{
    if (g_pDefinitions == nullptr || g_pDefinitions->m_pRegions == nullptr)
        return CodeStep();
    if (m_pRegion == nullptr || m_nPos > m_nEnd || m_pData == nullptr)
        return IdleStep();
    return WalkStep(*this, m_pRegion);
}
