// Pass 2 of a run with regions, listed by two threads at once (job/ListingParts.h).
//
// A part is a stretch of the region walk between two states of the walk (a
// position and the region it is in) that the walk is certain to pass through
// at a step's end, whatever the renderers do: the start of a region that
// nothing before it can reach into, or a word of a CODE region entered at a
// known position. Each thread walks its parts with an item context of its own
// (its cursor over the frozen label table, its buffer), and notes the
// notifications its steps would have posted; the job's worker posts them, part
// after part, as the steps would have. A part that does not end where the next
// one starts (the plan was wrong, or the pass ended inside it) is the last
// listed so: the steps go on from where it ended.
#include "job/CodeItem.h"
#include "job/DisassemblyJob.h"
#include "job/ListingParts.h"
#include "job/RegionWalk.h"
#include "labels/LabelTable.h"
#include "regions/RegionDefinitions.h"
#include "regions/StructType.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using listing_parts::CPartText;
using listing_parts::PartEnd;

// A state of the walk between two steps.
struct WalkState {
    uint32_t nPos;
    Region* pRegion;

    bool operator==(const WalkState&) const = default;
};

// A notification a part's steps would have posted: the position when
// nCodeItems is 0, else that many code items, the first leaving nPos.
struct PartNote {
    uint32_t nPos;
    uint32_t nCodeItems;
};

// How far past its last address the walk may leave the position after a
// region: a code word, a record or a pointer may reach beyond it.
uint64_t Overshoot(const Region& region)
{
    switch (region.m_nKind) {
    case RegionKind::CODE:
    case RegionKind::POINTER: return 4;
    case RegionKind::STRUC: {
        const int32_t nSize = region.m_param.pType != nullptr ? region.m_param.pType->Size() : 0;
        return nSize > 0 ? static_cast<uint64_t>(nSize) : 1;
    }
    default: return 1;
    }
}

// The states the parts start from, the first the walk's own: roughly every
// nTarget bytes of positions, as far as the walk is certain to pass through
// them. Follows the walk's moves without rendering: a region rendered from a
// known position leaves a known one, except records and pointers, which may
// stop early or reach beyond; behind them the position is only known not to
// lie above an address, until a region begins at or above it. All addresses
// are those of positions up to nEnd, which do not wrap.
std::vector<WalkState> PlanParts(Region* pFirst, uint32_t nStart, uint32_t nEnd, uint64_t nTarget)
{
    const uint64_t nBase = g_nBaseAddress;
    std::vector<WalkState> starts{{nStart, pFirst}};
    bool bKnown = true;
    uint64_t nPos = nStart; // when known: the position as the walk takes up the region
    uint64_t nReach = 0;    // when not: the address the position lies at or below
    uint64_t nNextCut = nStart + nTarget;
    for (Region* pRegion = pFirst; pRegion != nullptr; pRegion = pRegion->m_pNext) {
        const Region& region = *pRegion;
        const uint64_t nFirst = region.m_nFirst;
        const uint64_t nLast = region.m_nLast;
        if (!bKnown) {
            if (nReach > nFirst) {
                nReach = std::max({nReach, nFirst, nLast + Overshoot(region)});
                continue;
            }
            bKnown = true;
            nPos = nFirst - nBase;
        }
        uint64_t a = nPos + nBase;
        if (a < nFirst) {
            a = nFirst;
            nPos = nFirst - nBase;
        }
        if (nPos > nEnd)
            break;
        if (a > nLast)
            continue; // passed over
        if (nPos >= nNextCut) {
            starts.push_back({static_cast<uint32_t>(nPos), pRegion});
            nNextCut = nPos + nTarget;
        }
        switch (region.m_nKind) {
        case RegionKind::CODE: {
            // Word after word from the position it was entered at.
            const uint64_t nLastPos = std::min(nLast - nBase, uint64_t{nEnd});
            while (nNextCut <= nLastPos) {
                const uint64_t nCut = nPos + (nNextCut - nPos + 3) / 4 * 4;
                if (nCut > nLastPos)
                    break;
                starts.push_back({static_cast<uint32_t>(nCut), pRegion});
                nNextCut = nCut + nTarget;
            }
            nPos += (nLast - a + 4) / 4 * 4;
            break;
        }
        case RegionKind::STRUC:
        case RegionKind::POINTER:
            bKnown = false;
            nReach = nLast + Overshoot(region);
            break;
        default:
            if (nLast == 0xFFFFFFFFu)
                return starts; // the walk ends behind it
            nPos = nLast + 1 - nBase;
            break;
        }
    }
    return starts;
}

// A thread's item context for parts of the walk: renders into the part's
// text and notes the notifications instead of posting them.
class CPartContext final : public CItemContext {
public:
    CPartContext(uint8_t* pData, uint32_t nLength, uint32_t nEnd)
    {
        m_pData = pData;
        m_nLength = nLength;
        m_nEnd = nEnd;
        m_labels = CLabelCursor(*g_pLabels);
    }

    // Walks from start until the walk reaches stop (or, without one, ends);
    // returns the state it ended in.
    WalkState Walk(const WalkState& start, const WalkState* pStop, CPartText& text, std::vector<PartNote>& notes)
    {
        m_pText = &text;
        m_pNotes = &notes;
        m_nPos = start.nPos;
        Region* pRegion = start.pRegion;
        while (pRegion != nullptr && m_nPos <= m_nEnd) {
            if (pStop != nullptr && pRegion == pStop->pRegion && m_nPos >= pStop->nPos)
                break;
            WalkStep(*this, pRegion);
        }
        return {m_nPos, pRegion};
    }
    bool AddedLate() const { return m_labels.AddedLate(); }

    int CodeStep() override
    {
        code_item::WriteItem(*m_pText, m_pData, m_nPos, m_labels, m_column, m_strScratch);
        m_nPos += 4;
        if (!m_pNotes->empty()) {
            PartNote& last = m_pNotes->back();
            if (last.nCodeItems != 0 && last.nPos + 4 * last.nCodeItems == m_nPos) {
                ++last.nCodeItems;
                return 1;
            }
        }
        m_pNotes->push_back({m_nPos, 1});
        return 1;
    }
    void WriteItem(RegionKind, uint32_t, uint32_t) override { m_pText->Write(m_strLine.data(), m_strLine.size()); }
    void PostPosition() override { m_pNotes->push_back({m_nPos, 0}); }

private:
    CPartText* m_pText = nullptr;
    std::vector<PartNote>* m_pNotes = nullptr;
    code_item::CAddressColumn m_column;
    std::string m_strScratch;
};

// What both threads share: the plan, and what each part left for the worker.
struct RegionParts {
    uint8_t* pData;
    uint32_t nLength;
    uint32_t nEnd;
    std::vector<WalkState> starts;
    std::vector<WalkState> ends;              // where each part's walk ended
    std::vector<std::vector<PartNote>> notes; // each part's notifications
};

// Lists the parts of one thread.
class CRegionLister {
public:
    explicit CRegionLister(RegionParts& parts) : m_parts(parts), m_context(parts.pData, parts.nLength, parts.nEnd) {}

    PartEnd List(uint64_t nPart, CPartText& text)
    {
        const bool bLast = nPart + 1 == m_parts.starts.size();
        const WalkState* pNext = bLast ? nullptr : &m_parts.starts[nPart + 1];
        const WalkState end = m_context.Walk(m_parts.starts[nPart], pNext, text, m_parts.notes[nPart]);
        m_parts.ends[nPart] = end;
        // A target pass 1 did not see is a label from there on, for the rest
        // of the listing, which this thread's cursor cannot tell the other:
        // the steps list this part again, alone.
        if (m_context.AddedLate())
            return PartEnd::Redo;
        return pNext == nullptr || end == *pNext ? PartEnd::Whole : PartEnd::WholeLast;
    }

private:
    RegionParts& m_parts;
    CPartContext m_context;
};

} // namespace

void CDisassemblyJob::ListRegionsInParallel()
{
    if (g_nPass != 2 || g_pLabels == nullptr || !m_pOutFile || !m_pOutFile->WritableAtOffsets() || m_pData == nullptr ||
        m_nPos > m_nEnd || m_pRegion == nullptr)
        return;
    // The parts are the listing's text: another writer takes the steps.
    if (m_pWriter != m_pListingWriter.get())
        return;
    if (std::thread::hardware_concurrency() < 2)
        return;
    if ((uint64_t{m_nEnd} - m_nPos) / 4 + 1 < s_nParallelLeastItems || s_nPartItems == 0)
        return;
    // The plan follows addresses as numbers that do not wrap.
    if (uint64_t{g_nBaseAddress} + m_nEnd > 0xFFFFFFFFu)
        return;

    RegionParts parts{m_pData, m_nLength, m_nEnd, PlanParts(m_pRegion, m_nPos, m_nEnd, s_nPartItems * 4), {}, {}};
    const uint64_t nParts = parts.starts.size();
    if (nParts < 2)
        return;
    parts.ends.resize(nParts);
    parts.notes.resize(nParts);
    uint64_t nPosted = 0;
    m_nPartsInParallel = listing_parts::ListOnTwoThreads(
        *m_pOutFile, nParts, m_evStop, [&parts] { return CRegionLister(parts); },
        [&](uint64_t nUpTo) {
            for (; nPosted < nUpTo; ++nPosted) {
                for (const PartNote& note : parts.notes[nPosted]) {
                    if (note.nCodeItems == 0) {
                        m_nPos = note.nPos;
                        PostPosition();
                        continue;
                    }
                    for (uint32_t i = 0; i < note.nCodeItems; ++i) {
                        m_nPos = note.nPos + 4 * i;
                        AfterCodeItem();
                    }
                }
                std::vector<PartNote>().swap(parts.notes[nPosted]);
            }
        });
    // The steps go on from where the last part placed ended.
    if (m_nPartsInParallel != 0) {
        m_nPos = parts.ends[m_nPartsInParallel - 1].nPos;
        m_pRegion = parts.ends[m_nPartsInParallel - 1].pRegion;
    }
}
