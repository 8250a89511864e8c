// Both passes of a run with regions on several threads at once (job/GatherParts.h,
// job/ListingParts.h).
//
// A part is a stretch of the region walk between two states of the walk (a
// position and the region it is in) that the walk is certain to pass through
// at a step's end, whatever the renderers do: the start of a region that
// nothing before it can reach into, or a word of a CODE region entered at a
// known position. Each thread walks its parts with an item context of its own
// (in pass 1 the part's own label notes; in pass 2 its cursor over the frozen
// label table and its buffer), and notes the
// notifications its steps would have posted; the job's worker posts them, part
// after part, as the steps would have. A part that does not end where the next
// one starts (the plan was wrong, or the pass ended inside it) is the last
// listed so: the steps go on from where it ended.
#include "job/CodeItem.h"
#include "job/DisassemblyJob.h"
#include "job/GatherParts.h"
#include "job/ListingParts.h"
#include "job/RegionWalk.h"
#include "labels/LabelTable.h"
#include "platform/Scheduler.h"
#include "regions/RegionDefinitions.h"
#include "regions/StructType.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using listing_parts::CPartText;
using listing_parts::PartEnd;
using listing_parts::PartNote;

// A state of the walk between two steps.
struct WalkState {
    uint32_t nPos;
    Region* pRegion;

    bool operator==(const WalkState&) const = default;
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
std::vector<WalkState> PlanParts(Region* pFirst, uint32_t nStart, uint32_t nEnd, uint64_t nTarget, uint32_t nRunBase)
{
    const uint64_t nBase = nRunBase;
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

// A thread's item context for parts of the walk: in pass 2 renders into the
// part's text, in pass 1 gathers into the part's label notes; either way
// notes the notifications instead of posting them.
class CPartContext final : public CItemContext {
public:
    CPartContext(uint8_t* pData, uint32_t nLength, uint32_t nEnd, const mips::RunView& run, int nPass)
    {
        m_pData = pData;
        m_run = run;
        m_nLength = nLength;
        m_nEnd = nEnd;
        // Pass 1 gathers into each part's notes (Walk says which).
        if (nPass == 2)
            m_labels = CLabelCursor(*g_pLabels);
    }

    // Walks from start until the walk reaches stop (or, without one, ends);
    // returns the state it ended in. Without text (pass 1) the part's
    // references and names go to labelNotes.
    WalkState Walk(const WalkState& start, const WalkState* pStop, CPartText* pText, std::vector<PartNote>& notes,
                   CLabelNotes* pLabelNotes = nullptr)
    {
        m_pText = pText;
        m_pStop = pStop;
        m_labels.GatherInto(pLabelNotes);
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
        const uint32_t nFirst = m_nPos;
        ListCode(nFirst);
        m_nPos += 4;
        NoteCodeItems(nFirst, 1);
        return 1;
    }
    // The words of the region up to nLastPos, and not into the next part,
    // in one loop: a step per word would spend more on finding its way back
    // to the region than on the word.
    int CodeRun(const Region& region, uint32_t nLastPos) override
    {
        const uint32_t nFirst = m_nPos;
        // The walk stops where the next part starts, if that is in this region.
        const uint64_t nStop = m_pStop != nullptr && m_pStop->pRegion == &region ? m_pStop->nPos : UINT64_MAX;
        if (m_pText == nullptr) {
            const uint64_t nEndAt = std::min(uint64_t{nLastPos} + 1, nStop);
            const uint64_t nCount = m_nPos < nEndAt ? (nEndAt - m_nPos + 3) / 4 : 0;
            code_item::NoteTargets(m_run, m_nPos, nCount, m_labels);
            m_nPos += static_cast<uint32_t>(nCount * 4);
        }
        for (; m_nPos <= nLastPos && m_nPos < nStop; m_nPos += 4)
            ListCode(m_nPos);
        NoteCodeItems(nFirst, (m_nPos - nFirst) / 4);
        return 1;
    }
    void WriteItem(RegionKind, uint32_t, uint32_t) override
    {
        if (m_pText != nullptr)
            m_pText->Write(m_strLine.data(), m_strLine.size());
    }
    void PostPosition() override { m_pNotes->push_back({m_nPos, 0}); }

private:
    // Pass 2 writes the code item at nPos into the part's text; pass 1 notes
    // its target.
    void ListCode(uint32_t nPos)
    {
        if (m_pText != nullptr)
            code_item::WriteItem(*m_pText, m_run, nPos, m_labels, m_column, m_strScratch);
        else
            code_item::NoteTarget(m_run, nPos, m_labels);
    }
    // nCount code items from nFirst on, noted as the steps would have posted
    // them: one run with the items just before, if they were code too.
    void NoteCodeItems(uint32_t nFirst, uint32_t nCount)
    {
        if (nCount == 0)
            return;
        if (!m_pNotes->empty()) {
            PartNote& last = m_pNotes->back();
            if (last.nCodeItems != 0 && last.nPos + 4 * last.nCodeItems == nFirst + 4) {
                last.nCodeItems += nCount;
                return;
            }
        }
        m_pNotes->push_back({nFirst + 4, nCount});
    }

    CPartText* m_pText = nullptr;
    const WalkState* m_pStop = nullptr; // where the part ends, or null: the walk's end
    std::vector<PartNote>* m_pNotes = nullptr;
    code_item::CAddressColumn m_column;
    std::string m_strScratch;
};

// What both threads share: the plan, and what each part left for the worker.
struct RegionParts {
    uint8_t* pData;
    uint32_t nLength;
    uint32_t nEnd;
    mips::RunView run;
    std::vector<WalkState> starts;
    std::vector<WalkState> ends;              // where each part's walk ended
    std::vector<std::vector<PartNote>> notes; // each part's notifications
    std::vector<CLabelNotes> labelNotes;      // pass 1: each part's references and names

    // The walk of nPart ended where the next part starts (or it is the last).
    bool EndsWhereNextStarts(uint64_t nPart) const
    {
        return nPart + 1 == starts.size() || ends[nPart] == starts[nPart + 1];
    }
};

// Walks the parts of one thread in pass 1.
class CRegionGatherer {
public:
    explicit CRegionGatherer(RegionParts& parts)
        : m_parts(parts), m_context(parts.pData, parts.nLength, parts.nEnd, parts.run, 1)
    {
    }

    void Walk(uint64_t nPart)
    {
        const bool bLast = nPart + 1 == m_parts.starts.size();
        const WalkState* pNext = bLast ? nullptr : &m_parts.starts[nPart + 1];
        m_parts.ends[nPart] =
            m_context.Walk(m_parts.starts[nPart], pNext, nullptr, m_parts.notes[nPart], &m_parts.labelNotes[nPart]);
    }

private:
    RegionParts& m_parts;
    CPartContext m_context;
};

// Lists the parts of one thread.
class CRegionLister {
public:
    explicit CRegionLister(RegionParts& parts)
        : m_parts(parts), m_context(parts.pData, parts.nLength, parts.nEnd, parts.run, 2)
    {
    }

    PartEnd List(uint64_t nPart, CPartText& text)
    {
        const bool bLast = nPart + 1 == m_parts.starts.size();
        const WalkState* pNext = bLast ? nullptr : &m_parts.starts[nPart + 1];
        m_parts.ends[nPart] = m_context.Walk(m_parts.starts[nPart], pNext, &text, m_parts.notes[nPart]);
        // A target pass 1 did not see is a label from there on, for the rest
        // of the listing, which this thread's cursor cannot tell the other:
        // the steps list this part again, alone.
        if (m_context.AddedLate())
            return PartEnd::Redo;
        return m_parts.EndsWhereNextStarts(nPart) ? PartEnd::Whole : PartEnd::WholeLast;
    }

private:
    RegionParts& m_parts;
    CPartContext m_context;
};

// The parts of a pass over the walk from nPos and pRegion on, planned, with
// room for what each part leaves; false when the walk is not worth two
// threads or the plan cannot follow it.
bool PlanRegionParts(RegionParts& parts, uint32_t nPos, Region* pRegion)
{
    if (g_pLabels == nullptr || parts.pData == nullptr || pRegion == nullptr || nPos > parts.nEnd ||
        scheduler::Threads() < 2)
        return false;
    if ((uint64_t{parts.nEnd} - nPos) / 4 + 1 < CDisassemblyJob::s_nParallelLeastItems ||
        CDisassemblyJob::s_nPartItems == 0)
        return false;
    // The plan follows addresses as numbers that do not wrap.
    if (uint64_t{parts.run.nBase} + parts.nEnd > 0xFFFFFFFFu)
        return false;
    parts.starts = PlanParts(pRegion, nPos, parts.nEnd, CDisassemblyJob::s_nPartItems * 4, parts.run.nBase);
    const size_t nParts = parts.starts.size();
    parts.ends.resize(nParts);
    parts.notes.resize(nParts);
    return nParts >= 2;
}

} // namespace

void CDisassemblyJob::PostPartNotes(std::vector<PartNote>& notes)
{
    for (const PartNote& note : notes) {
        m_nPos = note.nPos;
        if (note.nCodeItems == 0) {
            PostPosition();
            continue;
        }
        m_nPos = note.nPos - 4; // where the first item starts
        AfterCodeItems(note.nCodeItems);
    }
    std::vector<PartNote>().swap(notes);
}

void CDisassemblyJob::GatherRegionsInParallel()
{
    RegionParts parts{m_pData, m_nLength, m_nEnd, m_run, {}, {}, {}, {}};
    if (g_nPass != 1 || !PlanRegionParts(parts, m_nPos, m_pRegion))
        return;
    const uint64_t nParts = parts.starts.size();
    parts.labelNotes.resize(nParts);
    m_nPartsInParallel = gather_parts::GatherOnThreads(
        nParts, m_evStop, [&parts] { return CRegionGatherer(parts); },
        [&](uint64_t nPart) {
            g_pLabels->Append(parts.labelNotes[nPart]);
            parts.labelNotes[nPart] = CLabelNotes(); // its memory goes back while the others are walked
            PostPartNotes(parts.notes[nPart]);
            return parts.EndsWhereNextStarts(nPart);
        });
    // The steps go on from where the last part taken ended.
    if (m_nPartsInParallel != 0) {
        m_nPos = parts.ends[m_nPartsInParallel - 1].nPos;
        m_pRegion = parts.ends[m_nPartsInParallel - 1].pRegion;
    }
}

void CDisassemblyJob::ListRegionsInParallel()
{
    // The parts are the listing's text: another writer takes the steps.
    if (g_nPass != 2 || !m_pOutFile || !m_pOutFile->WritableAtOffsets() || m_pWriter != m_pListingWriter.get())
        return;
    RegionParts parts{m_pData, m_nLength, m_nEnd, m_run, {}, {}, {}, {}};
    if (!PlanRegionParts(parts, m_nPos, m_pRegion))
        return;
    const uint64_t nParts = parts.starts.size();
    uint64_t nPosted = 0;
    m_nPartsInParallel = listing_parts::ListOnThreads(
        *m_pOutFile, nParts, m_evStop, [&parts] { return CRegionLister(parts); },
        [&](uint64_t nUpTo) {
            for (; nPosted < nUpTo; ++nPosted)
                PostPartNotes(parts.notes[nPosted]);
        });
    // The steps go on from where the last part placed ended.
    if (m_nPartsInParallel != 0) {
        m_nPos = parts.ends[m_nPartsInParallel - 1].nPos;
        m_pRegion = parts.ends[m_nPartsInParallel - 1].pRegion;
    }
}
