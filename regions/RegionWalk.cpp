// The region walk: each worker step lists the next item of the run's regions.
#include "job/DisassemblyJob.h"
#include "regions/RegionDefinitions.h"

int CDisassemblyJob::Step()
{
    if (g_pDefinitions == nullptr || g_pDefinitions->m_pRegions == nullptr)
        return CodeStep();
    return CodeStep();
}
