// --data-refs: through the label table's public operations only, as any other source of names.
#include "cli/DataRefs.h"

#include "analysis/Analysis.h"
#include "cli/LibraryNames.h"
#include "job/DataRefTargets.h"
#include "job/DisassemblyJob.h"
#include "job/Globals.h"
#include "labels/LabelTable.h"
#include "regions/DefCheckHints.h"
#include "regions/RegionDefinitions.h"

// Analyses the job's span up to nEnd, with the regions of the definition file as hints, and enters
// the resulting Lo and Gp references in the global label table. The same references go back to the
// caller as pairs of instruction address and target. g_pLabels must be set before the call if
// there are references to note; g_pDefinitions may be null, which leaves the hints without
// regions.
std::unique_ptr<CDataRefTargets> NoteDataReferences(const CDisassemblyJob& job, const CliOptions& opts, uint32_t nEnd)
{
    analysis::ImageView view = ViewOf(opts, job.m_pData, job.ImageLength());
    view.nEnd = nEnd;
    analysis::Hints hints;
    if (g_pDefinitions != nullptr)
        for (const Region* r = g_pDefinitions->m_pRegions; r != nullptr; r = r->m_pNext)
            hints.regions.push_back({r->m_nFirst, r->m_nLast, r->m_nKind == RegionKind::CODE});
    const analysis::Result result = analysis::Analyse(view, hints);
    std::vector<std::pair<uint32_t, uint32_t>> completing;
    for (const analysis::DataRef& ref : result.refs) {
        // A Hi supplies only the upper half of an address, so it completes none.
        if (ref.kind == analysis::RefKind::Hi)
            continue;
        g_pLabels->NoteReference(ref.nAt, 1, ref.nTarget);
        g_pLabels->SetName(symbols::Named(ref.nTarget, "D_" + AddressText(ref.nTarget), symbols::Kind::Data));
        completing.emplace_back(ref.nAt, ref.nTarget);
    }
    return std::make_unique<CDataRefTargets>(std::move(completing));
}
