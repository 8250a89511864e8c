// Fuzzes the region definition file parser with any bytes as the file.
#include "FuzzSupport.h"

#include "analysis/DefinitionText.h"
#include "gas/GasJob.h"
#include "job/Globals.h"
#include "labels/LabelTable.h"
#include "regions/RegionDefinitions.h"

#include <vector>

namespace {

// Every declared type renders over an instance buffer of exactly its size (or
// a few bytes when the size is not positive), so a field that reads past the
// instance is caught by AddressSanitizer, and a type that nests itself must
// still come to an end.
void RenderEveryType(const RegionDefinitions& defs)
{
    for (const StructType* pType = defs.m_pTypes; pType != nullptr; pType = pType->m_pNext) {
        const int32_t nSize = pType->Size();
        const size_t nBytes = nSize > 0 && nSize <= 4096 ? static_cast<size_t>(nSize) : 3;
        std::vector<uint8_t> instance(nBytes, 0x5A);
        std::string strOut;
        for (int nPass = 1; nPass <= 2; ++nPass) {
            if (nPass == 2)
                g_pLabels->Freeze();
            CLabelCursor labels = nPass == 2 ? CLabelCursor(*g_pLabels) : CLabelCursor::Gathering(g_pLabels);
            pType->Render(0x80000000u, labels, std::string(14, ' '), strOut, instance);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const CMemoryFile file(pData, nSize);
    g_pLabels = new CLabelTable();
    {
        const RegionDefinitions defs(file.Path(), g_pLabels);
        for (const Region* r = defs.m_pRegions; r != nullptr; r = r->m_pNext) {
            if (static_cast<int32_t>(r->m_nKind) < 0 || static_cast<int32_t>(r->m_nKind) >= kRegionKindCount)
                FuzzFailure("a region of no known kind");
        }
        RenderEveryType(defs);
    }
    // The number readers over the same bytes as one text.
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    uint32_t a = 0, b = 0, c = 0;
    ParseRangeLine(strText.c_str(), a, b, &c);
    // What the source writer, the split and the suggestion read of the same file: the hints
    // of the analysis, and the region plan, which must come out sorted, inside the span and
    // without overlaps whatever the file declares.
    analysis::Hints hints;
    analysis::ReadDefinitionText(strText, hints);
    constexpr uint32_t kFirst = 0x80000000u;
    constexpr uint64_t kEnd = 0x80010000u;
    const gas::Definitions plan = gas::ReadDefinitions(strText, kFirst, kEnd);
    uint64_t nNext = kFirst;
    for (const gas::ForcedRegion& r : plan.regions) {
        if (r.nFirst < nNext || r.nLast < r.nFirst || r.nLast >= kEnd)
            FuzzFailure("a planned region out of order, outside the span or overlapping another");
        nNext = uint64_t{r.nLast} + 1;
    }
    delete g_pLabels;
    g_pLabels = nullptr;
    return 0;
}
