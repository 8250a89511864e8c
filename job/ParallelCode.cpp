// Both passes of a run without regions on several threads at once: the span is
// cut into parts of equal item counts (job/ListingParts.h, job/GatherParts.h).
#include "job/DisassemblyJob.h"

#include "job/CodeItem.h"
#include "job/GatherParts.h"
#include "job/ListingParts.h"
#include "labels/LabelTable.h"
#include "platform/Scheduler.h"
#include "regions/RegionDefinitions.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using listing_parts::CPartText;
using listing_parts::PartEnd;

// Lists parts of the span's code words, reading the frozen table through a
// cursor of its own thread.
class CCodeLister {
public:
    CCodeLister(const mips::RunView& run, uint32_t nFirst, uint64_t nItems, uint64_t nPartItems)
        : m_labels(*g_pLabels), m_run(run), m_nFirst(nFirst), m_nItems(nItems), m_nPartItems(nPartItems)
    {
    }

    PartEnd List(uint64_t nPart, CPartText& text)
    {
        const uint32_t nPos = m_nFirst + static_cast<uint32_t>(nPart * m_nPartItems * 4);
        const uint64_t nCount = std::min(m_nPartItems, m_nItems - nPart * m_nPartItems);
        for (uint64_t i = 0; i < nCount; ++i)
            code_item::WriteItem(text, m_run, nPos + static_cast<uint32_t>(i * 4), m_labels, m_column, m_strScratch);
        // A target pass 1 did not see is a label from there on, for the
        // rest of the listing, which this thread's cursor cannot tell the
        // other: the steps list this part again, alone.
        return m_labels.AddedLate() ? PartEnd::Redo : PartEnd::Whole;
    }

private:
    CLabelCursor m_labels;
    code_item::CAddressColumn m_column;
    std::string m_strScratch;
    mips::RunView m_run;
    uint32_t m_nFirst; // file position of the first item
    uint64_t m_nItems; // items in the span
    uint64_t m_nPartItems;
};

// Notes the targets of parts of the span's code words, each part into its
// own notes.
class CCodeGatherer {
public:
    CCodeGatherer(const mips::RunView& run, uint32_t nFirst, uint64_t nItems, uint64_t nPartItems,
                  std::vector<CLabelNotes>& notes)
        : m_run(run), m_nFirst(nFirst), m_nItems(nItems), m_nPartItems(nPartItems), m_notes(notes)
    {
    }

    void Walk(uint64_t nPart)
    {
        m_labels.GatherInto(&m_notes[nPart]);
        const uint32_t nPos = m_nFirst + static_cast<uint32_t>(nPart * m_nPartItems * 4);
        const uint64_t nCount = std::min(m_nPartItems, m_nItems - nPart * m_nPartItems);
        code_item::NoteTargets(m_run, nPos, nCount, m_labels);
    }

private:
    CLabelCursor m_labels;
    mips::RunView m_run;
    uint32_t m_nFirst;
    uint64_t m_nItems;
    uint64_t m_nPartItems;
    std::vector<CLabelNotes>& m_notes;
};

// How many items a pass of a run without regions takes over the span from
// nPos to nEnd, when that is enough to be worth more threads; 0 otherwise.
uint64_t ItemsForThreads(const uint8_t* pData, uint32_t nPos, uint32_t nEnd)
{
    if (pData == nullptr || g_pLabels == nullptr || nPos > nEnd || scheduler::Threads() < 2)
        return 0;
    if (g_pDefinitions != nullptr && g_pDefinitions->m_pRegions != nullptr)
        return 0;
    const uint64_t nItems = (uint64_t{nEnd} - nPos) / 4 + 1;
    return nItems >= CDisassemblyJob::s_nParallelLeastItems && CDisassemblyJob::s_nPartItems != 0 ? nItems : 0;
}

} // namespace

void CDisassemblyJob::GatherCodeInParallel()
{
    const uint64_t nItems = g_nPass == 1 ? ItemsForThreads(m_pData, m_nPos, m_nEnd) : 0;
    if (nItems == 0)
        return;
    const uint64_t nPartItems = s_nPartItems;
    const uint64_t nParts = (nItems + nPartItems - 1) / nPartItems;
    std::vector<CLabelNotes> notes(nParts);
    const mips::RunView run = m_run;
    const uint32_t nFirst = m_nPos;
    m_nPartsInParallel = gather_parts::GatherOnThreads(
        nParts, m_evStop, [&] { return CCodeGatherer(run, nFirst, nItems, nPartItems, notes); },
        [&](uint64_t nPart) {
            g_pLabels->Append(notes[nPart]);
            notes[nPart] = CLabelNotes(); // its memory goes back while the others are walked
            AfterCodeItems(std::min(nPartItems, nItems - nPart * nPartItems));
            return true;
        });
}

void CDisassemblyJob::ListCodeInParallel()
{
    // The parts are the listing's text: another writer takes the steps.
    if (g_nPass != 2 || !m_pOutFile || !m_pOutFile->WritableAtOffsets() || m_pWriter != m_pListingWriter.get())
        return;
    const uint64_t nItems = ItemsForThreads(m_pData, m_nPos, m_nEnd);
    if (nItems == 0)
        return;

    const uint64_t nParts = (nItems + s_nPartItems - 1) / s_nPartItems;
    // The listers are made from copies: the worker moves m_nPos on as it
    // posts, while the helper may still be making its own.
    const mips::RunView run = m_run;
    const uint32_t nFirst = m_nPos;
    const uint64_t nPartItems = s_nPartItems;
    // The notifications of the parts placed so far, each item's as its step
    // would have posted them.
    uint64_t nPosted = 0;
    m_nPartsInParallel = listing_parts::ListOnThreads(
        *m_pOutFile, nParts, m_evStop, [=] { return CCodeLister(run, nFirst, nItems, nPartItems); },
        [&](uint64_t nPlaced) {
            for (; nPosted < nPlaced; ++nPosted)
                AfterCodeItems(std::min(nPartItems, nItems - nPosted * nPartItems));
        });
}
