// The region walk: each worker step lists the next item of the run's regions.
#include "job/DisassemblyJob.h"
#include "regions/RegionDefinitions.h"
#include "regions/Renderers.h"

namespace {

// Moves the position ahead to the address nFirst, which lies above the
// position's address a. False when that would take the position past
// FFFFFFFF: in file positions the region then lies behind the walk.
bool JumpAhead(CDisassemblyJob& job, uint32_t a, uint32_t nFirst)
{
    const uint64_t nTarget = uint64_t{job.m_nPos} + (nFirst - a);
    if (nTarget > 0xFFFFFFFFu)
        return false;
    job.m_nPos = static_cast<uint32_t>(nTarget);
    return true;
}

} // namespace

int CDisassemblyJob::Step()
{
    if (g_pDefinitions == nullptr || g_pDefinitions->m_pRegions == nullptr)
        return CodeStep();
    if (m_pRegion == nullptr || m_nPos > m_nEnd || m_pData == nullptr)
        return IdleStep();

    const uint32_t a = m_nPos + g_nBaseAddress;
    const Region& region = *m_pRegion;
    if (a < region.m_nFirst) {
        if (JumpAhead(*this, a, region.m_nFirst))
            return 1;
        // The region lies behind the position: pass it over.
    } else if (a <= region.m_nLast) {
        return RenderRegion(*this, region);
    }

    m_pRegion = region.m_pNext;
    if (m_pRegion == nullptr) {
        m_nPos = m_nEnd + 1;
        PostPosition();
        return 1;
    }
    if (a < m_pRegion->m_nFirst)
        JumpAhead(*this, a, m_pRegion->m_nFirst); // if it lies behind, the next step passes it over
    return 1;
}
