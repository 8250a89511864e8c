// The analysis: functions by sweeping from entry points, then gaps filled with what decodes
// as a whole function; jump tables, %hi/%lo pairs, strings and pointers from there.
#include "analysis/Analysis.h"
#include "analysis/Analyser.h"
#include "analysis/EmbeddedExe.h"
#include "analysis/StringTails.h"

#include <algorithm>

namespace analysis {

namespace {

// Rounds of gap filling; each may find calls that split what it found.
constexpr int kMaxRounds = 4;

} // namespace

Result CAnalyser::Run()
{
    if (!SetUpSpan())
        return {};
    // Zeroed by the system, on huge pages: a vector would be faulted in
    // page by page and then zeroed a second time. Every word starts with
    // no flag and undecoded (0).
    m_flagBlock = CLargeBlock::Zeroed(m_nWords);
    m_flags = m_flagBlock.As<uint8_t>();
    m_validBlock = CLargeBlock::Zeroed(m_nWords);
    m_valid = m_validBlock.As<uint8_t>();
    ApplyHints();
    SetEmbeddedAside();
    Seed();
    RunWorklist();
    for (int nRound = 0; nRound < kMaxRounds; ++nRound) {
        ScanPairs();
        ResolveFlowTables();
        const bool bCut = LearnNoReturn() | AddressTakenStarts() | ResweepTailCalls();
        if (!FillGaps() && !bCut)
            break;
        RunWorklist();
    }
    // Words of data are read as pointers to code once the code is found:
    // before, the jump table of a function the gap filling has not found
    // yet reads as pointers to its cases.
    if (PointerStarts()) {
        RunWorklist();
        ScanPairs();
        ResolveFlowTables();
        if (FillGaps())
            RunWorklist();
    }
    MergeAcrossBranches();
    return Finish();
}

bool CAnalyser::SetUpSpan()
{
    if (m_view.pData == nullptr || m_view.nLength == 0 || m_view.nStart >= m_view.nLength ||
        m_view.nEnd < m_view.nStart)
        return false;
    const uint32_t nLastPos = std::min(m_view.nEnd, m_view.nLength - 1);
    // Addresses that would wrap past FFFFFFFF are left out: regions cannot describe them.
    const uint64_t nFirstAddr = uint64_t{m_view.nBase} + m_view.nStart;
    uint64_t nLastAddr = uint64_t{m_view.nBase} + nLastPos;
    if (nFirstAddr > 0xFFFFFFFFu)
        return false;
    nLastAddr = std::min<uint64_t>(nLastAddr, 0xFFFFFFFFu);
    const uint64_t nFirstWord = (nFirstAddr + 3) & ~uint64_t{3};
    if (nFirstWord + 3 > nLastAddr)
        return false;
    m_nFirst = static_cast<uint32_t>(nFirstWord);
    m_nWords = static_cast<uint32_t>((nLastAddr + 1 - nFirstWord) / 4);
    m_nFirstOffset = static_cast<uint32_t>(nFirstWord - m_view.nBase);
    m_span = {&m_view, m_nFirst, m_nWords, m_nFirstOffset, m_order};
    return m_nWords != 0;
}

void CAnalyser::ApplyHints()
{
    for (const Hints::Region& r : m_hints.regions) {
        if (r.nLast < r.nFirst)
            continue;
        if (r.bCode) {
            // A declared code region starts with a function when it starts on a word.
            const uint32_t i = Index(r.nFirst);
            if (i < m_nWords)
                m_worklist.push_back({i, true});
            continue;
        }
        const uint32_t nFrom = std::max(r.nFirst, m_nFirst);
        if (nFrom > r.nLast)
            continue;
        uint32_t i = (nFrom - m_nFirst) / 4;
        const uint64_t nLastIndex = (uint64_t{r.nLast} - m_nFirst) / 4;
        for (; i < m_nWords && i <= nLastIndex; ++i)
            m_flags[i] |= kBlocked;
    }
}

// A program that carries another one (a loader and its child) holds
// the child's header and text as data: that code runs at the address
// its header names, not here, so it is neither a function nor a source
// of calls.
void CAnalyser::SetEmbeddedAside()
{
    for (const EmbeddedExecutable& e : FindEmbeddedExecutables(m_view)) {
        if (e.nAddress < m_nFirst)
            continue;
        const uint32_t i = Index(e.nAddress);
        for (uint32_t k = 0; k < (e.nLength + 3) / 4 && i + k < m_nWords; ++k)
            m_flags[i + k] |= kBlocked;
        m_embedded.push_back(e);
    }
}

void CAnalyser::Seed()
{
    if (m_view.bHasEntry)
        PushTarget(m_view.nEntry);
    if (Valid(0) && Word(0) != 0)
        m_worklist.push_back({0, true});
}

void CAnalyser::PushTarget(uint32_t nAddress)
{
    const uint32_t i = Index(nAddress);
    if (i < m_nWords && (m_flags[i] & kStrong) == 0)
        m_worklist.push_back({i, true});
}

Result CAnalyser::Finish()
{
    Result result;
    result.embedded = m_embedded;
    result.bHasGp = m_view.bHasGp || m_bGpKnown;
    result.nGp = m_view.bHasGp ? m_view.nGp : m_nGp;
    // Padding between two functions is code: it lies inside the code.
    uint32_t nPrevEnd = 0;
    bool bPrev = false;
    for (auto& [nStart, nEnd] : m_functions) {
        if (bPrev && nStart > nPrevEnd) {
            bool bZeros = true;
            for (uint32_t i = nPrevEnd; i < nStart && bZeros; ++i)
                bZeros = Word(i) == 0 && (m_flags[i] & (kBlocked | kDataMark)) == 0;
            if (bZeros)
                for (uint32_t i = nPrevEnd; i < nStart; ++i)
                    m_flags[i] |= kCode;
        }
        for (uint32_t i = nStart; i < nEnd; ++i)
            m_flags[i] |= kCode;
        result.functions.push_back({Address(nStart), Address(nStart) + 4 * (nEnd - nStart)});
        nPrevEnd = nEnd;
        bPrev = true;
    }
    ScanPairs();
    KeepTables(result);
    result.refs = std::move(m_refs); // the last use of the pairs found
    FindPointers(result);
    FindStrings(result);
    DropPointersInStrings(result);
    result.stringTails = FindStringTails(m_view, result);
    result.nFirstWord = m_nFirst;
    for (const uint32_t i : m_noReturn)
        result.noReturn.push_back(Address(i));
    std::sort(result.noReturn.begin(), result.noReturn.end());
    result.words.resize(m_nWords);
    for (uint32_t i = 0; i < m_nWords; ++i)
        result.words[i] = (m_flags[i] & kCode) != 0 ? WordKind::Code : WordKind::Data;
    return result;
}

Result Analyse(const ImageView& view, const Hints& hints)
{
    return CAnalyser(view, hints).Run();
}

} // namespace analysis
