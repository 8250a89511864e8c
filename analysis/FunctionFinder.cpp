// The functions: swept from entry points and calls, cut where a start falls inside one, and
// the gaps between them filled with what decodes as a whole function.
#include "analysis/Analyser.h"

#include "platform/Scheduler.h"

#include <algorithm>
#include <exception>

namespace analysis {

namespace {

// Words of a span from which a second thread decodes ahead of the gap filling.
constexpr uint32_t kThreadedDecodeWords = 1u << 16;

} // namespace

// While the gap filling sweeps the gaps in address order, a second thread
// decodes the words in the same order ahead of it (the sweep asks the
// decoder about almost every word it passes, and does more besides, so the
// thread stays ahead). It starts at the first function (the words before it
// stay data) and stops when the filling is over.
class CAnalyser::CDecodeAhead {
public:
    CDecodeAhead(const CAnalyser& a, uint32_t nFrom)
    {
        if (a.m_nWords < kThreadedDecodeWords || scheduler::Threads() < 2)
            return;
        try {
            m_ahead.Start([this, &a, nFrom] {
                for (uint32_t i = nFrom; i < a.m_nWords && !m_bStop.load(std::memory_order_relaxed); ++i)
                    if (std::atomic_ref(a.m_valid[i]).load(std::memory_order_relaxed) == 0)
                        std::atomic_ref(a.m_valid[i]).store(a.Decode(i), std::memory_order_relaxed);
            });
        } catch (const std::bad_alloc&) {
            // Not started: the sweep decodes each word itself.
        }
    }
    // Not picked up by the pool by now, the decoding ahead runs here and
    // ends at once.
    ~CDecodeAhead() { m_bStop.store(true, std::memory_order_relaxed); }
    CDecodeAhead(const CDecodeAhead&) = delete;
    CDecodeAhead& operator=(const CDecodeAhead&) = delete;

private:
    std::atomic<bool> m_bStop{false};
    scheduler::CTaskGroup m_ahead; // after the flag: waited for before it goes
};

uint32_t CAnalyser::NextStart(uint32_t i) const
{
    const auto it = m_functions.upper_bound(i);
    return it == m_functions.end() ? m_nWords : it->first;
}

// Follows the words from nStart on: branches push the end forward, an
// unconditional jump past the farthest branch target ends the function.
// Strict sweeps (gap filling) refuse anything a compiler would not emit.
CAnalyser::Sweep CAnalyser::SweepFrom(uint32_t nStart, bool bStrict)
{
    Sweep sweep;
    sweep.nLowest = nStart;
    const uint32_t nNext = NextStart(nStart);
    uint32_t nFar = nStart + 1;       // one past the farthest word a branch reaches
    uint32_t nFarBranch = nStart + 1; // ... counting branches and tables, not jumps (maybe tail calls)
    uint32_t nAfterTransfer = nStart; // the word behind the last jump's or call's delay slot
    uint32_t nFarBefore = nFar;       // nFar as it was before that transfer
    uint32_t nJumpedTo = m_nWords;    // where that transfer went, when it was a j
    uint32_t i = nStart;
    auto end = [&](uint32_t nEnd) { sweep.nEnd = std::min(nEnd, m_nWords); };
    for (;; ++i) {
        if (i >= m_nWords) {
            end(m_nWords);
            sweep.bOk = !bStrict;
            return sweep;
        }
        if (i != nStart && i >= nFar && (i == nNext || (m_flags[i] & kStart) != 0)) {
            end(i);
            return sweep;
        }
        if ((m_flags[i] & (kBlocked | kDataMark)) != 0 || !Valid(i)) {
            end(i);
            sweep.bOk = !bStrict && i != nStart;
            return sweep;
        }
        const uint32_t w = Word(i);
        // A stack frame is made once, at a function's start: one made behind a
        // call (one that never returns) or a tail call that no branch passes
        // starts the next function, behind any padding. One made in the
        // transfer's delay slot is not behind it (and the word behind the
        // slot may lie past the span).
        if ((w >> 16) == 0x27BD && (w & 0x8000) != 0 && nAfterTransfer > nStart && nAfterTransfer <= i &&
            nFarBranch <= nAfterTransfer) {
            uint32_t nNew = nAfterTransfer;
            while (nNew < i && Word(nNew) == 0)
                ++nNew;
            if ((m_flags[nNew] & kStart) == 0) {
                m_worklist.push_back({nNew, false});
                sweep.bReturned = true;
                end(nAfterTransfer);
                return sweep;
            }
        }
        if (i > nAfterTransfer && nAfterTransfer > nStart && nFarBranch <= nAfterTransfer &&
            PaddedStart(nAfterTransfer, i, std::max(nFarBefore, nJumpedTo < nNext ? nJumpedTo + 1 : 0))) {
            m_worklist.push_back({i, false});
            sweep.bReturned = true;
            end(nAfterTransfer);
            return sweep;
        }
        const FlowInfo f = FlowOf(w, Address(i));
        if (f.flow == Flow::Call || f.flow == Flow::Jump || f.flow == Flow::BranchAlways || f.flow == Flow::JumpReg) {
            nAfterTransfer = i + 2;
            nFarBefore = nFar;
            nJumpedTo = f.flow == Flow::Jump ? Index(f.nTarget) : m_nWords;
        }
        bool bEnds = false;
        switch (f.flow) {
        case Flow::None: break;
        case Flow::Branch:
        case Flow::BranchAlways: {
            const uint32_t t = Index(f.nTarget);
            if (t >= m_nWords) {
                if (bStrict) {
                    sweep.bOk = false;
                    end(i);
                    return sweep;
                }
            } else if (t > i) {
                if (t < nNext)
                    nFar = std::max(nFar, t + 1), nFarBranch = std::max(nFarBranch, t + 1);
            } else {
                sweep.nLowest = std::min(sweep.nLowest, t);
            }
            bEnds = f.flow == Flow::BranchAlways;
            break;
        }
        case Flow::Jump: {
            const uint32_t t = Index(f.nTarget);
            if (t > i && t < nNext && ((FollowsReturn(t) && t > i + 2) || t == i + 2)) {
                // A jump to code that a return and its padding come before
                // goes to another function: a tail call. So does one to the
                // word behind its own delay slot, where running on would go.
                m_worklist.push_back({t, false});
            } else if (t > i && t < nNext)
                nFar = std::max(nFar, t + 1);
            else if (bStrict && t >= m_nWords && !InMain(f.nTarget)) {
                sweep.bOk = false;
                end(i);
                return sweep;
            }
            bEnds = true;
            break;
        }
        case Flow::Call: {
            const uint32_t t = Index(f.nTarget);
            if (t < m_nWords ? m_noReturn.contains(t) : NeverReturnsOutside(f.nTarget))
                bEnds = true;
            if (t < m_nWords)
                sweep.calls.push_back(t);
            else if (bStrict && !InMain(f.nTarget)) {
                sweep.bOk = false;
                end(i);
                return sweep;
            }
            break;
        }
        case Flow::JumpReg:
            if (Rs(w) != kRa) {
                std::optional<JumpTable> table;
                if (auto known = m_tables.find(Address(i)); known != m_tables.end())
                    table = known->second;
                else
                    table = FindTable(i, nStart, nNext);
                if (table) {
                    for (uint32_t k = 0; k < table->nCount; ++k) {
                        const uint32_t t = Index(Word(Index(table->nAddress) + k));
                        if (t > i && t < nNext)
                            nFar = std::max(nFar, t + 1), nFarBranch = std::max(nFarBranch, t + 1);
                    }
                    sweep.tables.push_back(*table);
                    break;
                }
            }
            bEnds = true;
            break;
        case Flow::CallReg: break;
        }
        if (bEnds && i + 2 >= nFar) {
            sweep.bReturned = true;
            end(i + 2);
            return sweep;
        }
    }
}

// Whether the word at i, which no branch before it reaches, starts a
// function behind the transfer whose delay slot ends at nAfter: one to
// three zero words of padding lie between, up to a 16-byte boundary, as
// compilers align functions (and not the blocks in them: a call with such
// padding behind it never returns). Where a j before reaches on to nReach, the
// code from i on is another function only with a return before nReach: a
// j may also skip an aligned loop to reach its condition, and tail calls to
// functions not yet known reach far.
bool CAnalyser::PaddedStart(uint32_t nAfter, uint32_t i, uint32_t nReach) const
{
    if (i - nAfter > 3 || (Address(i) & 15) != 0 || Word(i) == 0 || (m_flags[i] & kStart) != 0)
        return false;
    for (uint32_t k = nAfter; k < i; ++k)
        if (Word(k) != 0)
            return false;
    constexpr uint32_t kLook = 4096; // words: a j this far ahead is a tail call
    for (uint32_t k = i; k + 1 < nReach && k < i + kLook; ++k)
        if (Word(k) == 0x03E00008u)
            return true;
    return nReach <= i + 1 || nReach > i + kLook;
}

// Whether the word at t comes behind a jr $ra or a j (a tail call), its
// delay slot and zero words of alignment padding, as a function's first
// word does (a block of the same function behind a return or jump has no
// padding before it: compilers align functions, not the blocks in them).
bool CAnalyser::FollowsReturn(uint32_t t) const
{
    // j runs over the padding words, t-1 down; j-1 is then the delay slot.
    for (uint32_t j = t; j-- > 0 && t - j <= 4 && Word(j) == 0;)
        if (j >= 2 && (Word(j - 2) == 0x03E00008u || Op(Word(j - 2)) == 2))
            return true;
    return false;
}

void CAnalyser::Record(uint32_t nStart, const Sweep& sweep, bool bStrong)
{
    m_functions[nStart] = sweep.nEnd;
    m_flags[nStart] |= kStart | (bStrong ? kStrong : 0);
    for (uint32_t i = nStart; i < sweep.nEnd; ++i)
        m_flags[i] |= kCode;
    for (uint32_t t : sweep.calls)
        if ((m_flags[t] & kStrong) == 0)
            m_worklist.push_back({t, true});
    for (const JumpTable& table : sweep.tables) {
        m_tables[table.nJumpAt] = table;
        const uint32_t nFirst = Index(table.nAddress);
        for (uint32_t k = 0; k < table.nCount; ++k)
            m_flags[nFirst + k] |= kDataMark | kTable;
    }
    if (sweep.nLowest < nStart)
        m_backward[nStart] = sweep.nLowest;
    else
        m_backward.erase(nStart);
}

void CAnalyser::AddFunction(uint32_t i, bool bStrong)
{
    if ((m_flags[i] & (kBlocked | kDataMark)) != 0 || !Valid(i))
        return;
    if ((m_flags[i] & kStart) != 0) {
        if (bStrong)
            m_flags[i] |= kStrong;
        return;
    }
    // A start inside a function cuts it there.
    auto it = m_functions.upper_bound(i);
    if (it != m_functions.begin()) {
        --it;
        if (it->second > i)
            it->second = i;
    }
    Record(i, SweepFrom(i, false), bStrong);
}

// A function that ends in a call, with another function right behind it,
// calls one that never returns (exit, abort, assertion failures): every
// other call of it ends its function too, and what follows is a gap.
bool CAnalyser::LearnNoReturn()
{
    const size_t nKnown = m_noReturn.size();
    for (const auto& [nStart, nEnd] : m_functions) {
        if (nEnd < nStart + 2 || nEnd >= m_nWords || (m_flags[nEnd] & kStrong) == 0)
            continue;
        const FlowInfo f = FlowOf(Word(nEnd - 2), Address(nEnd - 2));
        const uint32_t t = Index(f.nTarget);
        if (f.flow == Flow::Call && t < m_nWords)
            m_noReturn.insert(t);
    }
    if (m_noReturn.size() == nKnown)
        return false;
    std::vector<uint32_t> cut;
    for (const auto& [nStart, nEnd] : m_functions)
        for (uint32_t i = nStart; i + 2 < nEnd; ++i) {
            // Only jal and bal call a known address: the other words of
            // every function need not be decoded.
            const uint32_t w = Word(i);
            if ((w >> 26) != 3 && (w >> 26) != 1)
                continue;
            const FlowInfo f = FlowOf(w, Address(i));
            if (f.flow == Flow::Call && m_noReturn.contains(Index(f.nTarget))) {
                cut.push_back(nStart);
                break;
            }
        }
    for (uint32_t nStart : cut)
        Resweep(nStart);
    return !cut.empty();
}

// A j to a function's start that is known now, made by a function swept
// before that start was known, was taken for a jump within the function,
// which so ran on over the functions behind it: swept again, it ends at
// the tail call. Whether any function's end moved.
bool CAnalyser::ResweepTailCalls()
{
    std::vector<uint32_t> again;
    for (const auto& [nStart, nEnd] : m_functions)
        for (uint32_t i = nStart; i + 2 < nEnd; ++i) {
            const uint32_t w = Word(i);
            if (Op(w) != 2)
                continue;
            const uint32_t t = Index(FlowOf(w, Address(i)).nTarget);
            if (t > i + 1 && t < m_nWords && (m_flags[t] & kStart) != 0) {
                again.push_back(nStart);
                break;
            }
        }
    bool bMoved = false;
    for (uint32_t nStart : again) {
        const auto it = m_functions.find(nStart);
        if (it == m_functions.end())
            continue;
        const uint32_t nOldEnd = it->second;
        Resweep(nStart);
        const auto now = m_functions.find(nStart);
        bMoved |= now == m_functions.end() || now->second != nOldEnd;
    }
    return bMoved;
}

// Sweeps a function again (it has learnt its tables); weak starts it now
// covers are its own words, a called one ends it.
void CAnalyser::Resweep(uint32_t nStart)
{
    const auto old = m_functions.find(nStart);
    if (old == m_functions.end())
        return;
    const uint32_t nOldEnd = old->second;
    // The sweep stops at the next start only beyond its branches' reach.
    Sweep sweep = SweepFrom(nStart, false);
    for (uint32_t i = sweep.nEnd; i < nOldEnd; ++i)
        m_flags[i] &= static_cast<uint8_t>(~kCode);
    for (auto it = m_functions.upper_bound(nStart); it != m_functions.end() && it->first < sweep.nEnd;) {
        if ((m_flags[it->first] & kStrong) != 0) {
            sweep.nEnd = it->first;
            break;
        }
        m_flags[it->first] &= static_cast<uint8_t>(~kStart);
        it = m_functions.erase(it);
    }
    Record(nStart, sweep, (m_flags[nStart] & kStrong) != 0);
}

void CAnalyser::RunWorklist()
{
    while (!m_worklist.empty()) {
        const auto [i, bStrong] = m_worklist.back();
        m_worklist.pop_back();
        AddFunction(i, bStrong);
    }
}

// Code whose address a pair forms right behind a call or a jump and its
// delay slot is a function handed on as a pointer (an interrupt
// handler); the call before it never returns, which the analysis may
// not know. C forms no other address inside code, so it is a start.
bool CAnalyser::AddressTakenStarts()
{
    bool bFound = false;
    for (const DataRef& r : m_refs) {
        if (r.kind != RefKind::Lo || (r.nTarget & 3) != 0 || Op(m_view.Word(r.nAt)) != 0x09)
            continue;
        const uint32_t t = Index(r.nTarget);
        if (t < 2 || t >= m_nWords || (m_flags[t] & (kCode | kStart)) != kCode)
            continue;
        const uint32_t nOp = Op(Word(t - 2));
        if (nOp != 2 && nOp != 3) // j, jal
            continue;
        m_worklist.push_back({t, true});
        bFound = true;
    }
    return bFound;
}

// A word of data in a table of code pointers (a word beside it holds a
// function's start) that holds the address of code that nothing else
// reaches (a table of handlers or callbacks, what a jalr calls through it)
// points at a function: where the code lies in a gap or right behind a
// return and its padding inside a function, no branch or table of that
// function goes there, and it sweeps cleanly into a function. A lone word
// is as often a number that happens to lie in the span.
bool CAnalyser::PointerStarts()
{
    bool bFound = false;
    const uint64_t nSpanEnd = uint64_t{m_nFirst} + 4 * uint64_t{m_nWords};
    auto codePointer = [&](uint32_t k) {
        if ((m_flags[k] & (kCode | kTable | kBlocked)) != 0)
            return m_nWords;
        const uint32_t v = Word(k);
        return (v & 3) != 0 || v < m_nFirst || v >= nSpanEnd ? m_nWords : Index(v);
    };
    auto atStart = [&](uint32_t k) {
        if (k >= m_nWords)
            return false;
        const uint32_t t = codePointer(k);
        return t < m_nWords && (m_flags[t] & kStart) != 0;
    };
    for (uint32_t i = 0; i < m_nWords; ++i) {
        const uint32_t t = codePointer(i);
        if (t >= m_nWords || t == i || t < 2 || (m_flags[t] & (kStart | kBlocked | kDataMark)) != 0 || Word(t) == 0 ||
            !Valid(t) || !((i > 0 && atStart(i - 1)) || atStart(i + 1)))
            continue;
        if ((m_flags[t] & kCode) != 0 && (!FollowsReturn(t) || Reached(t)))
            continue;
        const size_t nQueued = m_worklist.size();
        const Sweep sweep = SweepFrom(t, true);
        if (!sweep.bOk || !sweep.bReturned || sweep.nLowest < t) {
            m_worklist.resize(nQueued); // what a sweep that is no function found
            continue;
        }
        m_worklist.push_back({t, false});
        bFound = true;
    }
    return bFound;
}

// Whether a branch, jump or jump table of the function that owns word t goes there.
bool CAnalyser::Reached(uint32_t t) const
{
    auto it = m_functions.upper_bound(t);
    if (it == m_functions.begin())
        return false;
    --it;
    for (uint32_t k = it->first; k < it->second; ++k) {
        const FlowInfo f = FlowOf(Word(k), Address(k));
        if ((f.flow == Flow::Branch || f.flow == Flow::BranchAlways || f.flow == Flow::Jump) && f.nTarget == Address(t))
            return true;
    }
    for (const auto& [nAt, table] : m_tables)
        for (uint32_t k = 0; k < table.nCount; ++k)
            if (Word(Index(table.nAddress) + k) == Address(t))
                return true;
    return false;
}

// Whether a branch in words nFrom up to nTo goes to nTo.
bool CAnalyser::BranchedTo(uint32_t nFrom, uint32_t nTo) const
{
    for (uint32_t k = nFrom; k < nTo; ++k) {
        const FlowInfo f = FlowOf(Word(k), Address(k));
        if ((f.flow == Flow::Branch || f.flow == Flow::BranchAlways) && f.nTarget == Address(nTo))
            return true;
    }
    return false;
}

// Between functions (and behind the last) whatever sweeps cleanly into a
// function is one, until the first word that is not.
bool CAnalyser::FillGaps()
{
    bool bFound = false;
    uint32_t nGap = 0;
    std::vector<std::pair<uint32_t, uint32_t>> gaps;
    for (const auto& [nStart, nEnd] : m_functions) {
        if (nStart > nGap)
            gaps.emplace_back(nGap, nStart);
        nGap = std::max(nGap, nEnd);
    }
    if (m_functions.empty())
        return false;
    const CDecodeAhead ahead(*this, m_functions.begin()->first);
    if (nGap < m_nWords)
        gaps.emplace_back(nGap, m_nWords);
    for (auto [i, nLimit] : gaps) {
        // Nothing but what follows code: the words before the first function stay data.
        if (i == 0)
            continue;
        while (i < nLimit) {
            while (i < nLimit && Word(i) == 0 && (m_flags[i] & (kBlocked | kDataMark)) == 0)
                ++i;
            if (i >= nLimit)
                break;
            // A second return right behind a function's own return and
            // nop, which nothing reaches: the compiler's unreachable last
            // words, not a function. gcc leaves them where a branch goes
            // to the return before; an empty function behind any other
            // return (or behind an empty one) is a function.
            if (i + 2 <= nLimit && Word(i) == 0x03E00008u && Word(i + 1) == 0 && i >= 2 && Word(i - 2) == 0x03E00008u &&
                Word(i - 1) == 0) {
                auto prev = m_functions.lower_bound(i);
                if (prev != m_functions.begin() && std::prev(prev)->second == i && i - std::prev(prev)->first > 2 &&
                    BranchedTo(std::prev(prev)->first, i - 2)) {
                    std::prev(prev)->second = i + 2;
                    i += 2;
                    continue;
                }
            }
            Sweep sweep = SweepFrom(i, true);
            // A jr whose unused fields are set is data that decodes (a
            // table of byte masks reads as jr $t0), never a function's start.
            const bool bOddJr = Op(Word(i)) == 0 && Funct(Word(i)) == 8 && (Word(i) & 0x001FFFC0u) != 0;
            if (bOddJr || !sweep.bOk || sweep.nEnd <= i || (!sweep.bReturned && sweep.nEnd != nLimit) ||
                sweep.nLowest < i) {
                // Not a function: try again only behind the next return.
                uint32_t k = std::max(sweep.nEnd, i + 1);
                while (k < nLimit && !(k >= 2 && Word(k - 2) == 0x03E00008u && (m_flags[k - 2] & kDataMark) == 0))
                    ++k;
                i = k;
                continue;
            }
            Record(i, sweep, false);
            bFound = true;
            i = sweep.nEnd;
        }
    }
    return bFound;
}

// A weak start that a branch of its own reaches back over belongs to the function before it.
void CAnalyser::MergeAcrossBranches()
{
    for (const auto& [nStart, nLowest] : m_backward) {
        if ((m_flags[nStart] & kStrong) != 0)
            continue;
        auto it = m_functions.find(nStart);
        if (it == m_functions.end() || it == m_functions.begin())
            continue;
        auto prev = std::prev(it);
        if (nLowest < prev->first)
            continue;
        prev->second = std::max(prev->second, it->second);
        m_flags[nStart] &= static_cast<uint8_t>(~kStart);
        m_functions.erase(it);
    }
}

} // namespace analysis
