// Pass 2 of a run without regions, listed by two threads at once: the span
// is cut into parts of equal item counts (job/ListingParts.h).
#include "job/DisassemblyJob.h"

#include "job/CodeItem.h"
#include "job/ListingParts.h"
#include "labels/LabelTable.h"
#include "regions/RegionDefinitions.h"

#include <algorithm>
#include <string>
#include <thread>

namespace {

using listing_parts::CPartText;
using listing_parts::PartEnd;

// Lists parts of the span's code words, reading the frozen table through a
// cursor of its own thread.
class CCodeLister {
public:
    CCodeLister(const uint8_t* pData, uint32_t nFirst, uint64_t nItems, uint64_t nPartItems)
        : m_labels(*g_pLabels), m_pData(pData), m_nFirst(nFirst), m_nItems(nItems), m_nPartItems(nPartItems)
    {
    }

    PartEnd List(uint64_t nPart, CPartText& text)
    {
        const uint32_t nPos = m_nFirst + static_cast<uint32_t>(nPart * m_nPartItems * 4);
        const uint64_t nCount = std::min(m_nPartItems, m_nItems - nPart * m_nPartItems);
        for (uint64_t i = 0; i < nCount; ++i)
            code_item::WriteItem(text, m_pData, nPos + static_cast<uint32_t>(i * 4), m_labels, m_column, m_strScratch);
        // A target pass 1 did not see is a label from there on, for the
        // rest of the listing, which this thread's cursor cannot tell the
        // other: the steps list this part again, alone.
        return m_labels.AddedLate() ? PartEnd::Redo : PartEnd::Whole;
    }

private:
    CLabelCursor m_labels;
    code_item::CAddressColumn m_column;
    std::string m_strScratch;
    const uint8_t* m_pData;
    uint32_t m_nFirst; // file position of the first item
    uint64_t m_nItems; // items in the span
    uint64_t m_nPartItems;
};

} // namespace

void CDisassemblyJob::ListCodeInParallel()
{
    if (g_nPass != 2 || g_pLabels == nullptr || !m_pOutFile || !m_pOutFile->WritableAtOffsets() || m_pData == nullptr ||
        m_nPos > m_nEnd)
        return;
    // The parts are the listing's text: another writer takes the steps.
    if (m_pWriter != m_pListingWriter.get())
        return;
    if (g_pDefinitions != nullptr && g_pDefinitions->m_pRegions != nullptr)
        return;
    if (std::thread::hardware_concurrency() < 2)
        return;
    const uint64_t nItems = (uint64_t{m_nEnd} - m_nPos) / 4 + 1;
    if (nItems < s_nParallelLeastItems || s_nPartItems == 0)
        return;

    const uint64_t nParts = (nItems + s_nPartItems - 1) / s_nPartItems;
    // The listers are made from copies: the worker moves m_nPos on as it
    // posts, while the helper may still be making its own.
    const uint8_t* pData = m_pData;
    const uint32_t nFirst = m_nPos;
    const uint64_t nPartItems = s_nPartItems;
    // The notifications of the parts placed so far, each item's as its step
    // would have posted them.
    uint64_t nPosted = 0;
    m_nPartsInParallel = listing_parts::ListOnTwoThreads(
        *m_pOutFile, nParts, m_evStop, [=] { return CCodeLister(pData, nFirst, nItems, nPartItems); },
        [&](uint64_t nPlaced) {
            for (; nPosted < nPlaced; ++nPosted) {
                for (uint64_t i = std::min(nPartItems, nItems - nPosted * nPartItems); i > 0; --i) {
                    m_nPos += 4;
                    AfterCodeItem();
                }
            }
        });
}
