// The analysis: functions by sweeping from entry points, then gaps filled with what decodes
// as a whole function; jump tables, %hi/%lo pairs, strings and pointers from there.
#include "analysis/Analysis.h"
#include "analysis/EmbeddedExe.h"

#include "analysis/Instruction.h"
#include "analysis/StringTails.h"
#include "decoder/Decoder.h"
#include "platform/LargeBlock.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace analysis {

namespace {

// Longest jump table taken: a bound check's immediate is at most 16 bits.
constexpr uint32_t kMaxTable = 0x10000;
// How far back from a jr the table's address and bound are looked for.
constexpr uint32_t kTableWindow = 32;
// Rounds of gap filling; each may find calls that split what it found.
constexpr int kMaxRounds = 4;
// Words of functions to walk for pairs from which a second thread walks half of them.
constexpr uint64_t kThreadedWalkWords = 1u << 16;
// Words of a span from which a second thread decodes ahead of the gap filling.
constexpr uint32_t kThreadedDecodeWords = 1u << 16;

enum WordFlag : uint8_t {
    kStart = 1,       // a function starts here
    kStrong = 2,      // ... and it is called, declared or the entry: it never merges
    kBlocked = 4,     // a declared non-code region
    kDataMark = 8,    // read or written as data, or a jump table: never code
    kCode = 16,       // owned by a function
    kReferenced = 32, // the target of a data reference or of a pointer
    kTable = 64,      // an entry of a jump table
};

// What a register holds, as far as addresses go.
struct RegState {
    enum Kind : uint8_t {
        None,    // nothing known on this path (not yet written, or clobbered by a call)
        Other,   // written with something that is no address
        Hi,      // a lui's value: nValue
        HiIndex, // a lui's value plus an index
        Address, // a whole address (lui + addiu): nValue
        AddressIndex,
        Scaled,    // an index times four
        TableLoad, // a word loaded from the table at nValue
    } kind = None;
    uint32_t nValue = 0;
    uint32_t nLui = 0;   // word index of the lui (Hi, HiIndex)
    uint32_t nBound = 0; // an sltiu bound known for this register (or the index it came from); 0 for none
    uint8_t nSource = 0; // the register (plus one) an index was scaled from, while it holds the same value
    uint32_t nSlot = 0;  // the stack slot (offset plus one) the value was loaded from
    // Kept small: the scan copies whole register files at every branch.
    bool operator==(const RegState&) const = default;
};
using Regs = std::array<RegState, 32>;

// Two paths meet. A register one path knows nothing of keeps what the other
// says: a %lo that uses it needs the same %hi on every path, and a path that
// only seems to reach here (behind a call that never returns) must not hide it.
void Meet(Regs& a, const Regs& b)
{
    for (size_t r = 0; r < a.size(); ++r)
        if (a[r].kind == RegState::None && a[r].nBound == 0)
            a[r] = b[r];
        else if (b[r].kind == RegState::None && b[r].nBound == 0)
            continue;
        else if (!(a[r].kind == b[r].kind && a[r].nValue == b[r].nValue))
            a[r] = {RegState::Other};
        else if (a[r].nBound != b[r].nBound || a[r].nSource != b[r].nSource || a[r].nSlot != b[r].nSlot)
            a[r].nBound = 0, a[r].nSource = 0, a[r].nSlot = 0;
}

// Empties a map a walk reuses. clear() zeroes every bucket, as many as the
// largest function walked so far needed, even when the map holds nothing:
// most functions put nothing in it.
template <class Map>
void Empty(Map& map)
{
    if (!map.empty())
        map.clear();
}

class CAnalyser {
    struct FlowTable {
        uint32_t nAddress;
        uint32_t nBound;
    };
    struct ScanFindings {
        uint32_t nEnd = 0;
        std::vector<DataRef> refs;
        std::vector<std::pair<uint32_t, FlowTable>> flows;
    };
    // What one walk of the pair scan keeps: walks of different functions
    // share nothing but the words of the image, so two threads walk at once.
    struct Walk {
        ScanFindings found;                                   // of the function being walked
        std::vector<std::pair<uint32_t, bool>> marks;         // referenced words (index, read or written as data)
        std::unordered_map<uint32_t, RegState> slots;         // stack slots holding a %hi, by offset
        std::unordered_map<uint32_t, uint32_t> slotBounds;    // stack slots holding a checked index
        std::unordered_map<uint32_t, uint32_t> slotAddresses; // the last address stored to each slot
        uint32_t nSources = 0;                                // registers some index was scaled from
        bool bSecondWalk = false; // the walk that starts backward branches' targets with what reaches them
        std::unordered_map<uint32_t, Regs> backward;
        // Per word of the function: the state waiting for this branch target,
        // as its slot in states plus one (0: none). A slot is taken back when
        // the walk reaches its target, so the states of a walk reuse a few
        // slots instead of a map node each. Every target lies in the function
        // and ahead of the walk when noted: a walk ends with pending all zero.
        std::vector<uint32_t> pending;
        std::vector<Regs> states;
        std::vector<uint32_t> freeStates;

        uint32_t Hold(const Regs& r)
        {
            if (freeStates.empty()) {
                states.push_back(r);
                return static_cast<uint32_t>(states.size());
            }
            const uint32_t nSlot = freeStates.back();
            freeStates.pop_back();
            states[nSlot - 1] = r;
            return nSlot;
        }
    };

public:
    CAnalyser(const ImageView& view, const Hints& hints) : m_view(view), m_hints(hints) {}

    Result Run()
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
            const bool bCut = LearnNoReturn() | AddressTakenStarts();
            if (!FillGaps() && !bCut)
                break;
            RunWorklist();
        }
        MergeAcrossBranches();
        return Finish();
    }

private:
    // ---- the span as words -------------------------------------------------
    bool SetUpSpan()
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
        return m_nWords != 0;
    }

    uint32_t Word(uint32_t i) const { return mips::ReadWord(m_view.pData + m_nFirstOffset + 4 * size_t{i}, m_order); }
    uint32_t Address(uint32_t i) const { return m_nFirst + 4 * i; }
    // Word index of an address, or m_nWords when it is not an aligned word of the span.
    uint32_t Index(uint32_t nAddress) const
    {
        if (nAddress < m_nFirst || (nAddress & 3) != 0)
            return m_nWords;
        const uint32_t i = (nAddress - m_nFirst) / 4;
        return i < m_nWords ? i : m_nWords;
    }
    uint32_t IndexOfByte(uint32_t nAddress) const { return Index(nAddress & ~3u); }

    // What the decoder makes of a word: an instruction that prints.
    bool Valid(uint32_t i)
    {
        uint8_t nValid = std::atomic_ref(m_valid[i]).load(std::memory_order_relaxed);
        if (nValid == 0) {
            nValid = Decode(i);
            std::atomic_ref(m_valid[i]).store(nValid, std::memory_order_relaxed);
        }
        return nValid == 1;
    }

    // 1 for a word Valid takes, 2 for one it does not. Depends on nothing but
    // the word and its address: whichever thread decodes a word first stores
    // what the other would have.
    uint8_t Decode(uint32_t i) const
    {
        bool bText = false;
        uint32_t nTarget = 0;
        const uint32_t w = Word(i);
        const bool bKnown = ProbeWord(w, Address(i), bText, nTarget);
        // rdhwr $3,$29 reads the thread pointer in Linux code; the kernel
        // emulates it, so it sits inside functions the decoder otherwise lists.
        return (bKnown && bText) || (w & 0xFFE0FFFFu) == 0x7C00E83Bu ? 1 : 2;
    }

    // While the gap filling sweeps the gaps in address order, a second thread
    // decodes the words in the same order ahead of it (the sweep asks the
    // decoder about almost every word it passes, and does more besides, so the
    // thread stays ahead). It starts at the first function (the words before it
    // stay data) and stops when the filling is over.
    class CDecodeAhead {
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

    // ---- entry points ------------------------------------------------------
    void ApplyHints()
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
    void SetEmbeddedAside()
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

    void Seed()
    {
        if (m_view.bHasEntry)
            PushTarget(m_view.nEntry);
        if (Valid(0) && Word(0) != 0)
            m_worklist.push_back({0, true});
    }

    void PushTarget(uint32_t nAddress)
    {
        const uint32_t i = Index(nAddress);
        if (i < m_nWords && (m_flags[i] & kStrong) == 0)
            m_worklist.push_back({i, true});
    }

    // ---- functions -----------------------------------------------------------
    struct Sweep {
        bool bOk = true;
        uint32_t nEnd = 0;
        uint32_t nLowest = 0;   // lowest branch target (word index)
        bool bReturned = false; // ended by a jump, not by running into the next start
        std::vector<uint32_t> calls;
        std::vector<JumpTable> tables;
    };

    uint32_t NextStart(uint32_t i) const
    {
        const auto it = m_functions.upper_bound(i);
        return it == m_functions.end() ? m_nWords : it->first;
    }

    // Follows the words from nStart on: branches push the end forward, an
    // unconditional jump past the farthest branch target ends the function.
    // Strict sweeps (gap filling) refuse anything a compiler would not emit.
    Sweep SweepFrom(uint32_t nStart, bool bStrict)
    {
        Sweep sweep;
        sweep.nLowest = nStart;
        const uint32_t nNext = NextStart(nStart);
        uint32_t nFar = nStart + 1;       // one past the farthest word a branch reaches
        uint32_t nFarBranch = nStart + 1; // ... counting branches and tables, not jumps (maybe tail calls)
        uint32_t nAfterTransfer = nStart; // the word behind the last jump's or call's delay slot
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
            const FlowInfo f = FlowOf(w, Address(i));
            if (f.flow == Flow::Call || f.flow == Flow::Jump || f.flow == Flow::BranchAlways || f.flow == Flow::JumpReg)
                nAfterTransfer = i + 2;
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
                if (t > i && t < nNext && FollowsReturn(t) && t > i + 2) {
                    // A jump to code that a return and its padding come before
                    // goes to another function: a tail call.
                    m_worklist.push_back({t, false});
                } else if (t > i && t < nNext)
                    nFar = std::max(nFar, t + 1);
                else if (bStrict && t >= m_nWords) {
                    sweep.bOk = false;
                    end(i);
                    return sweep;
                }
                bEnds = true;
                break;
            }
            case Flow::Call: {
                const uint32_t t = Index(f.nTarget);
                if (t < m_nWords && m_noReturn.contains(t))
                    bEnds = true;
                if (t < m_nWords)
                    sweep.calls.push_back(t);
                else if (bStrict) {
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

    // Whether the word at t comes behind a jr $ra or a j (a tail call), its
    // delay slot and zero words of alignment padding, as a function's first
    // word does (a block of the same function behind a return or jump has no
    // padding before it: compilers align functions, not the blocks in them).
    bool FollowsReturn(uint32_t t) const
    {
        // j runs over the padding words, t-1 down; j-1 is then the delay slot.
        for (uint32_t j = t; j-- > 0 && t - j <= 4 && Word(j) == 0;)
            if (j >= 2 && (Word(j - 2) == 0x03E00008u || Op(Word(j - 2)) == 2))
                return true;
        return false;
    }

    // The jr at word i, in the function that starts at nStart: a table when
    // its register comes from lw (base from addu of a lui/addiu address and an sll index).
    std::optional<JumpTable> FindTable(uint32_t nJr, uint32_t nStart, uint32_t nNext)
    {
        const uint32_t nLow = nJr - std::min(nJr - nStart, kTableWindow);
        // The instruction before k that writes register r, within the window.
        auto writer = [&](uint32_t k, uint32_t r) -> std::optional<uint32_t> {
            while (k > nLow) {
                --k;
                if (!Valid(k))
                    return std::nullopt;
                if (DestReg(Word(k)) == r)
                    return k;
            }
            return std::nullopt;
        };
        const uint32_t wJr = Word(nJr);
        const std::optional<uint32_t> nLoad = writer(nJr, Rs(wJr));
        if (!nLoad || !IsLw(Word(*nLoad)))
            return std::nullopt;
        const uint32_t wLoad = Word(*nLoad);
        const std::optional<uint32_t> nSum = writer(*nLoad, Rs(wLoad));
        if (!nSum || !IsAddu(Word(*nSum)))
            return std::nullopt;
        const uint32_t wSum = Word(*nSum);
        bool bHaveAddress = false, bHaveIndex = false;
        uint32_t nAddress = SImm(wLoad), nIndexReg = 0, nShift = 0;
        for (uint32_t r : {Rs(wSum), Rt(wSum)}) {
            const std::optional<uint32_t> k = writer(*nSum, r);
            if (!k)
                return std::nullopt;
            const uint32_t w = Word(*k);
            if (IsLui(w) && !bHaveAddress) {
                nAddress += Imm(w) << 16;
                bHaveAddress = true;
            } else if (IsAddiu(w) && !bHaveAddress) {
                const std::optional<uint32_t> kHi = writer(*k, Rs(w));
                if (!kHi || !IsLui(Word(*kHi)))
                    return std::nullopt;
                nAddress += (Imm(Word(*kHi)) << 16) + SImm(w);
                bHaveAddress = true;
            } else if (IsSll(w) && Rd(w) != 0 && ((w >> 6) & 31) == 2 && !bHaveIndex) {
                nIndexReg = Rt(w);
                nShift = *k;
                bHaveIndex = true;
            } else {
                return std::nullopt;
            }
        }
        if (!bHaveAddress || !bHaveIndex)
            return std::nullopt;
        const uint32_t nTable = Index(nAddress);
        if (nTable >= m_nWords)
            return std::nullopt;
        JumpTable table;
        table.nAddress = nAddress;
        table.nJumpAt = Address(nJr);
        const uint32_t nRoom = std::min(m_nWords - nTable, kMaxTable);
        // The bound: sltiu on the index register, with nothing writing it in
        // between; compilers schedule it before or behind the scaling.
        for (uint32_t k = nShift + 1; k < nJr; ++k) {
            const uint32_t w = Word(k);
            if (IsSltiu(w) && Rs(w) == nIndexReg && SImm(w) != 0) {
                table.nCount = std::min(SImm(w), nRoom);
                table.rule = TableRule::BoundCheck;
                return table;
            }
            if (DestReg(w) == nIndexReg)
                break;
        }
        for (uint32_t k = nShift; k > nLow;) {
            --k;
            if (!Valid(k))
                break;
            const uint32_t w = Word(k);
            if (IsSltiu(w) && Rs(w) == nIndexReg) {
                const uint32_t nBound = SImm(w);
                if (nBound == 0)
                    return std::nullopt;
                table.nCount = std::min(nBound, nRoom);
                table.rule = TableRule::BoundCheck;
                return table;
            }
            if (DestReg(w) == nIndexReg)
                break;
        }
        uint32_t n = 0;
        while (n < nRoom) {
            const uint32_t t = Index(Word(nTable + n));
            if (t < nStart || t >= nNext)
                break;
            ++n;
        }
        if (n == 0)
            return std::nullopt;
        table.nCount = n;
        table.rule = TableRule::FirstNonTarget;
        return table;
    }

    void Record(uint32_t nStart, const Sweep& sweep, bool bStrong)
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

    void AddFunction(uint32_t i, bool bStrong)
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

    // Jump tables the pair scan traced through the registers, for jr's the
    // sweep could not resolve: recorded, and their functions swept again.
    void ResolveFlowTables()
    {
        std::vector<uint32_t> resweep;
        for (const auto& [nJr, flow] : m_flowTables) {
            if (auto known = m_tables.find(Address(nJr));
                known != m_tables.end() && (known->second.rule == TableRule::BoundCheck || flow.nBound == 0))
                continue;
            auto it = m_functions.upper_bound(nJr);
            if (it == m_functions.begin())
                continue;
            --it;
            const uint32_t nStart = it->first;
            const uint32_t nNext = NextStart(nStart);
            const uint32_t nTable = Index(flow.nAddress);
            if (nTable >= m_nWords || (m_flags[nTable] & kCode) != 0)
                continue;
            const uint32_t nRoom = std::min(m_nWords - nTable, kMaxTable);
            JumpTable table;
            table.nAddress = flow.nAddress;
            table.nJumpAt = Address(nJr);
            if (flow.nBound != 0) {
                table.nCount = std::min(flow.nBound, nRoom);
                table.rule = TableRule::BoundCheck;
            } else {
                uint32_t n = 0;
                while (n < nRoom) {
                    const uint32_t t = Index(Word(nTable + n));
                    if (t < nStart || t >= nNext || (m_flags[nTable + n] & kCode) != 0)
                        break;
                    ++n;
                }
                if (n == 0)
                    continue;
                table.nCount = n;
                table.rule = TableRule::FirstNonTarget;
            }
            bool bClear = true;
            for (uint32_t k = 0; k < table.nCount && bClear; ++k)
                bClear = (m_flags[nTable + k] & kCode) == 0;
            if (!bClear)
                continue;
            m_tables[table.nJumpAt] = table;
            resweep.push_back(nStart);
        }
        m_flowTables.clear();
        std::sort(resweep.begin(), resweep.end());
        resweep.erase(std::unique(resweep.begin(), resweep.end()), resweep.end());
        for (uint32_t nStart : resweep)
            Resweep(nStart);
    }

    // A function that ends in a call, with another function right behind it,
    // calls one that never returns (exit, abort, assertion failures): every
    // other call of it ends its function too, and what follows is a gap.
    bool LearnNoReturn()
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

    // Sweeps a function again (it has learnt its tables); weak starts it now
    // covers are its own words, a called one ends it.
    void Resweep(uint32_t nStart)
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

    void RunWorklist()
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
    bool AddressTakenStarts()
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

    // Whether a branch in words nFrom up to nTo goes to nTo.
    bool BranchedTo(uint32_t nFrom, uint32_t nTo) const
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
    bool FillGaps()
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
                if (i + 2 <= nLimit && Word(i) == 0x03E00008u && Word(i + 1) == 0 && i >= 2 &&
                    Word(i - 2) == 0x03E00008u && Word(i - 1) == 0) {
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
    void MergeAcrossBranches()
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

    // ---- %hi/%lo pairs -------------------------------------------------------
    // Walks each function in address order, carrying which registers hold a
    // lui's value: through the delay slot, into forward branch targets (met
    // with the fall-through), and across calls only in saved registers.
    void ScanPairs()
    {
        // A function swept as before is not walked again: its findings are
        // kept. The functions and the findings both go in address order, so
        // that the old findings are met with one cursor.
        std::vector<CachedScan> cache;
        cache.reserve(m_functions.size());
        m_refs.clear();
        if (!m_view.bHasGp && !m_bGpKnown && FindGp())
            m_scanCache.clear(); // walked without $gp: its accesses were not seen
        const bool bGp = m_view.bHasGp || m_bGpKnown;
        std::vector<std::pair<uint32_t, uint32_t>> walks;
        std::vector<size_t> walkedAt; // each walk's place in cache
        uint64_t nWalkWords = 0;
        size_t nOld = 0;
        for (const auto& [nStart, nEnd] : m_functions) {
            while (nOld < m_scanCache.size() && m_scanCache[nOld].nStart < nStart)
                ++nOld;
            if (nOld < m_scanCache.size() && m_scanCache[nOld].nStart == nStart &&
                m_scanCache[nOld].found.nEnd == nEnd) {
                cache.push_back(std::move(m_scanCache[nOld]));
            } else if (!bGp && !HasLui(nStart, nEnd)) {
                // Without a lui (and a known $gp) a function forms no address.
                cache.push_back({nStart, ScanFindings{nEnd, {}, {}}});
            } else {
                walks.emplace_back(nStart, nEnd);
                walkedAt.push_back(cache.size());
                cache.push_back({nStart, {}});
                nWalkWords += nEnd - nStart;
            }
        }
        // The walks are most of the analysis's time and independent of each
        // other (a walk starts from nothing; only its marks, applied below in
        // any order, outlast it): the scheduler's threads share them when
        // there is work enough to pay for it. Each claims the next batch of
        // functions, so that none waits for the others at the end.
        std::vector<Walk> walkers(nWalkWords >= kThreadedWalkWords ? scheduler::Threads() : 1);
        std::atomic<size_t> nextBatch{0};
        auto walkBatches = [&](Walk& k) {
            constexpr size_t kBatch = 64;
            for (size_t nFrom; (nFrom = nextBatch.fetch_add(kBatch)) < walks.size();)
                for (size_t n = nFrom; n < std::min(nFrom + kBatch, walks.size()); ++n)
                    cache[walkedAt[n]].found = WalkFunction(k, walks[n].first, walks[n].second, bGp);
        };
        // Out of memory on any thread ends them all, and is thrown from here.
        scheduler::RunWorkers(
            walkers.size(), [&](size_t k) { walkBatches(walkers[k]); }, [&] { nextBatch.store(walks.size()); });
        for (const Walk& k : walkers)
            ApplyMarks(k);
        for (const auto& [nStart, found] : cache) {
            m_refs.insert(m_refs.end(), found.refs.begin(), found.refs.end());
            for (const auto& [nJr, flow] : found.flows)
                m_flowTables.try_emplace(nJr, flow);
        }
        m_scanCache = std::move(cache);
        std::sort(m_refs.begin(), m_refs.end(), [](const DataRef& a, const DataRef& b) { return a.nAt < b.nAt; });
        m_refs.erase(std::unique(m_refs.begin(), m_refs.end(),
                                 [](const DataRef& a, const DataRef& b) { return a.nAt == b.nAt; }),
                     m_refs.end());
    }

    // The first walk learns what reaches the targets of backward branches;
    // when there are any, a second starts each with it.
    ScanFindings WalkFunction(Walk& k, uint32_t nStart, uint32_t nEnd, bool bGp) const
    {
        k.pending.assign(nEnd - nStart, 0);
        Empty(k.backward);
        k.found = {};
        k.found.nEnd = nEnd;
        ScanFunction(k, nStart, nEnd, bGp);
        if (!k.backward.empty()) {
            k.found = {};
            k.found.nEnd = nEnd;
            k.bSecondWalk = true;
            ScanFunction(k, nStart, nEnd, bGp);
            k.bSecondWalk = false;
        }
        return std::move(k.found);
    }

    // $gp's value from the entry code: the executable's entry function, else
    // the span's first, sets it with lui/addiu (or ori) $gp before it calls
    // anything. Any other write to $gp there (position-independent code adds
    // $t9) leaves it unknown: each function then makes its own.
    bool FindGp()
    {
        if (m_functions.empty())
            return false;
        auto it = m_functions.begin();
        if (m_view.bHasEntry) {
            it = m_functions.upper_bound(Index(m_view.nEntry));
            if (it == m_functions.begin())
                return false;
            --it;
        }
        const auto [nStart, nEnd] = *it;
        std::optional<uint32_t> hi, gp;
        for (uint32_t i = nStart; i < nEnd; ++i) {
            const uint32_t w = Word(i);
            if (DestReg(w) != kGp)
                continue;
            if (!gp && !hi && IsLui(w))
                hi = Imm(w) << 16;
            else if (!gp && hi && Rs(w) == kGp && IsAddiu(w))
                gp = *hi + SImm(w);
            else if (!gp && hi && Rs(w) == kGp && Op(w) == 0x0D) // ori
                gp = *hi | Imm(w);
            else
                return false;
        }
        if (!gp)
            return false;
        m_nGp = *gp;
        m_bGpKnown = true;
        return true;
    }

    bool HasLui(uint32_t nStart, uint32_t nEnd) const
    {
        for (uint32_t i = nStart; i < nEnd; ++i)
            if (IsLui(Word(i)))
                return true;
        return false;
    }

    void ScanFunction(Walk& k, uint32_t nStart, uint32_t nEnd, bool bGp) const
    {
        k.states.clear();
        k.freeStates.clear();
        if (k.bSecondWalk)
            for (const auto& [t, r] : k.backward)
                k.pending[t - nStart] = k.Hold(r);
        Empty(k.slots);
        Empty(k.slotBounds);
        Empty(k.slotAddresses);
        k.nSources = 0;
        Regs regs{};
        bool bKnown = true;          // regs describe the fall-through path
        uint32_t nPendingTarget = 0; // a branch's target, recorded after its delay slot
        bool bPending = false, bClearAfter = false, bCallAfter = false;
        for (uint32_t i = nStart; i < nEnd; ++i) {
            if (const uint32_t nSlot = k.pending[i - nStart]; nSlot != 0) {
                const Regs& at = k.states[nSlot - 1];
                if (bKnown)
                    Meet(regs, at);
                else
                    regs = at;
                bKnown = true;
                k.freeStates.push_back(nSlot);
                k.pending[i - nStart] = 0;
            } else if (!bKnown) {
                regs = {};
                bKnown = true;
            }
            // Decoded once: the step reads what it writes, the flow where it goes.
            const mips::Instruction in = mips::Decode(Word(i), Address(i));
            const bool bDelay = bPending || bClearAfter || bCallAfter;
            Step(k, i, in, regs, bGp);
            if (bDelay) {
                if (bPending) {
                    if (nPendingTarget > i) {
                        uint32_t& nSlot = k.pending[nPendingTarget - nStart];
                        if (nSlot == 0)
                            nSlot = k.Hold(regs);
                        else
                            Meet(k.states[nSlot - 1], regs);
                    } else if (!k.bSecondWalk) {
                        auto [it, bNew] = k.backward.try_emplace(nPendingTarget, regs);
                        if (!bNew)
                            Meet(it->second, regs);
                    }
                }
                if (bCallAfter) {
                    // What a call may change: $at, $v0-$v1, $a0-$a3, $t0-$t7, $t8-$t9 and $ra.
                    std::fill(regs.begin() + 1, regs.begin() + 16, RegState{});
                    regs[24] = regs[25] = regs[31] = {};
                }
                if (bClearAfter)
                    bKnown = false;
                bPending = bClearAfter = bCallAfter = false;
                continue;
            }
            const FlowInfo f{in.flow, in.target};
            switch (f.flow) {
            case Flow::None: break;
            case Flow::Branch:
            case Flow::BranchAlways:
            case Flow::Jump: {
                const uint32_t t = Index(f.nTarget);
                if (t >= nStart && t < nEnd && t != i + 1) {
                    nPendingTarget = t;
                    bPending = true;
                }
                bClearAfter = f.flow != Flow::Branch;
                break;
            }
            case Flow::Call:
            case Flow::CallReg: bCallAfter = true; break;
            case Flow::JumpReg: bClearAfter = true; break;
            }
        }
    }

    // The word's flags change once the walks are over (ApplyMarks): walks read no flag but their own
    // function's kPending.
    void NoteRef(Walk& k, uint32_t i, RefKind kind, uint32_t nTarget, bool bData) const
    {
        k.found.refs.push_back({Address(i), kind, nTarget});
        const uint32_t t = IndexOfByte(nTarget);
        if (t < m_nWords)
            k.marks.emplace_back(t, bData);
    }

    void ApplyMarks(const Walk& k)
    {
        for (const auto& [t, bData] : k.marks) {
            m_flags[t] |= kReferenced;
            if (bData && (m_flags[t] & kCode) == 0)
                m_flags[t] |= kDataMark;
        }
    }

    // Whether a pair's target can be a data address: inside the image or in
    // what may follow it (.bss), not a constant built with lui/addiu.
    bool PlausibleTarget(uint32_t nTarget) const
    {
        const uint64_t nImageEnd = uint64_t{m_view.nBase} + m_view.nLength;
        return nTarget >= m_view.nBase && nTarget < nImageEnd + std::max<uint64_t>(m_view.nLength, 0x100000);
    }

    void Step(Walk& k, uint32_t i, const mips::Instruction& in, Regs& regs, bool bGp) const
    {
        const uint32_t w = in.word;
        const uint32_t nDest = in.Written();
        RegState next{RegState::Other};
        const RegState& base = regs[Rs(w)]; // no path reads it after writing regs
        if (IsLui(w)) {
            next = {RegState::Hi, Imm(w) << 16, i, 0};
        } else if (IsAddiu(w) || IsMemoryAccess(w)) {
            const bool bPair = base.kind == RegState::Hi || base.kind == RegState::HiIndex;
            const uint32_t nTarget = base.nValue + SImm(w);
            if (bPair && PlausibleTarget(nTarget)) {
                NoteRef(k, base.nLui, RefKind::Hi, nTarget, false);
                NoteRef(k, i, RefKind::Lo, nTarget, IsMemoryAccess(w));
            } else if (bGp && Rs(w) == kGp) {
                // Unless this function gave $gp a value of its own.
                const uint32_t nGp = m_view.bHasGp ? m_view.nGp : m_nGp;
                if (base.kind == RegState::None || (base.kind == RegState::Address && base.nValue == nGp))
                    NoteRef(k, i, RefKind::GpRel, nGp + SImm(w), IsMemoryAccess(w));
            }
            if (IsAddiu(w) && base.kind == RegState::Hi)
                next = {RegState::Address, nTarget, 0, 0};
            else if (IsLw(w) && base.kind == RegState::HiIndex)
                next = {RegState::TableLoad, nTarget, 0, base.nBound, base.nSource};
            else if (IsLw(w) && base.kind == RegState::AddressIndex)
                next = {RegState::TableLoad, base.nValue + SImm(w), 0, base.nBound, base.nSource};
            else if (IsAddiu(w) && SImm(w) == 0)
                next = base; // move
            else if (Rs(w) == 29 && IsMemoryAccess(w)) {
                // A %hi or an address spilled to the stack and loaded back; an
                // index kept there keeps the bound checked on it.
                const uint32_t nOffset = SImm(w);
                if (Op(w) == 0x2B) {
                    k.slotBounds.erase(nOffset);
                    if (regs[Rt(w)].kind == RegState::Hi || regs[Rt(w)].kind == RegState::Address)
                        k.slots[nOffset] = regs[Rt(w)];
                    else
                        k.slots.erase(nOffset);
                    if (regs[Rt(w)].kind == RegState::Address)
                        k.slotAddresses[nOffset] = regs[Rt(w)].nValue;
                } else if (IsLw(w)) {
                    if (auto it = k.slots.find(nOffset); it != k.slots.end()) {
                        next = it->second;
                    } else if (auto a = k.slotAddresses.find(nOffset); a != k.slotAddresses.end()) {
                        // A slot the walk saw overwritten on some path (compilers reuse
                        // spill slots): its address may be what this path reloads. It
                        // forms no pair; it only lets a jump table be tried, and the
                        // table's entries decide.
                        next = {RegState::Address, a->second, 0, 0};
                        next.nSlot = nOffset + 1;
                        if (auto b = k.slotBounds.find(nOffset); b != k.slotBounds.end())
                            next.nBound = b->second;
                    } else {
                        next.nSlot = nOffset + 1;
                        if (auto b = k.slotBounds.find(nOffset); b != k.slotBounds.end())
                            next.nBound = b->second;
                    }
                }
            }
        } else if (IsSltiu(w)) {
            // The bound holds for the register and for what was scaled from it.
            const uint32_t nBound = SImm(w);
            regs[Rs(w)].nBound = nBound;
            if (regs[Rs(w)].nSlot != 0)
                k.slotBounds[regs[Rs(w)].nSlot - 1] = nBound;
            if ((k.nSources & (1u << Rs(w))) != 0)
                for (RegState& r : regs)
                    if (r.nSource == Rs(w) + 1 && r.nBound == 0)
                        r.nBound = nBound;
        } else if (IsSll(w) && ((w >> 6) & 31) == 2) {
            next = {RegState::Scaled, 0, 0, regs[Rt(w)].nBound, static_cast<uint8_t>(Rt(w) + 1)};
            k.nSources |= 1u << Rt(w);
        } else if (Op(w) == 0 && (Funct(w) == 0x21 || Funct(w) == 0x25) && nDest != 0) {
            const RegState a = regs[Rs(w)], b = regs[Rt(w)];
            if (Rt(w) == 0)
                next = a; // move
            else if (Rs(w) == 0)
                next = b;
            else if (Funct(w) == 0x21) {
                const bool bAHi = a.kind == RegState::Hi, bBHi = b.kind == RegState::Hi;
                const bool bAAddr = a.kind == RegState::Address, bBAddr = b.kind == RegState::Address;
                const RegState& other = bAHi || bAAddr ? b : a;
                const bool bIndex =
                    other.kind == RegState::None || other.kind == RegState::Other || other.kind == RegState::Scaled;
                if ((bAHi != bBHi) && bIndex)
                    next = {RegState::HiIndex, (bAHi ? a : b).nValue, (bAHi ? a : b).nLui, other.nBound, other.nSource};
                else if ((bAAddr != bBAddr) && bIndex)
                    next = {RegState::AddressIndex, (bAAddr ? a : b).nValue, 0, other.nBound, other.nSource};
            }
        } else if (Op(w) == 0 && Funct(w) == 8 && base.kind == RegState::TableLoad) {
            k.found.flows.emplace_back(i, FlowTable{base.nValue, base.nBound});
        }
        if (nDest != 0) {
            if ((k.nSources & (1u << nDest)) != 0) {
                for (RegState& r : regs)
                    if (r.nSource == nDest + 1)
                        r.nSource = 0;
                k.nSources &= ~(1u << nDest);
            }
            regs[nDest] = next;
            if (next.nSource != 0)
                k.nSources |= 1u << (next.nSource - 1);
        }
    }

    // ---- strings and pointers ------------------------------------------------
    bool IsData(uint32_t i) const { return (m_flags[i] & (kCode | kTable)) == 0; }

    uint8_t ByteAt(uint32_t nAddress) const { return m_view.pData[nAddress - m_view.nBase]; }

    // Length of a string at nAddress (text, its zero and zero padding to the
    // word boundary), or 0 when there is none. Text shorter than four bytes
    // counts only where bShort says the code takes its address: such bytes
    // are as often a small number, and a compiler starts every literal on a
    // word, so a short one must start on one too.
    uint32_t StringAt(uint32_t nAddress, bool bShort = false) const
    {
        const uint32_t nSpanEnd = m_nFirst + 4 * m_nWords; // one past, never wraps: SetUpSpan keeps it below 2^32
        uint32_t a = nAddress;
        auto dataByte = [&](uint32_t x) { return x < nSpanEnd && IsData((x - m_nFirst) / 4); };
        while (dataByte(a)) {
            const uint8_t c = ByteAt(a);
            if (c == 0)
                break;
            if (!((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' || c == '\r'))
                return 0;
            ++a;
            if (a - nAddress > 0x10000)
                return 0;
        }
        if (!dataByte(a) || a == nAddress || (a - nAddress < 4 && (!bShort || (nAddress & 3) != 0)))
            return 0;
        ++a;
        while ((a & 3) != 0) {
            if (!dataByte(a) || ByteAt(a) != 0)
                return 0;
            ++a;
        }
        return a - nAddress;
    }

    // Whether the short string in the word at nAddress lies among other
    // strings, as the compiler's merged literals do: a longer string right
    // after it, or text ended by a zero right before it. Small numbers in a
    // table read as one-character strings too, and so do wide strings, one
    // character a word: neither has text beside it.
    bool AmongStrings(uint32_t nAddress) const
    {
        const uint32_t nSpanEnd = m_nFirst + 4 * m_nWords;
        if (nAddress + 4 < nSpanEnd && StringAt(nAddress + 4, true) != 0 &&
            (ByteAt(nAddress + 1) != 0 || ByteAt(nAddress + 5) != 0))
            return true;
        if (nAddress < m_nFirst + 4 || !IsData((nAddress - 4 - m_nFirst) / 4))
            return false;
        // The word before ends a string: text, then zeros up to its end.
        // Counted back from nAddress, so that a word at address 0 cannot
        // send the walk round to FFFFFFFF.
        uint32_t nZeros = 0;
        while (nZeros < 4 && ByteAt(nAddress - 1 - nZeros) == 0)
            ++nZeros;
        if (nZeros == 4 || nZeros == 0)
            return false;
        // Text ends in a line break as often as not ("...size\n").
        for (uint32_t k = nZeros; k < nZeros + 2 && k < 4; ++k) {
            const uint8_t c = ByteAt(nAddress - 1 - k);
            if (!((c >= 0x20 && c < 0x7F) || (c == '\n' && k == nZeros)))
                return false;
        }
        return true;
    }

    // Whether four characters of text and the zeros that end them lie right
    // before nAddress: the end of a longer string, not a number's bytes.
    bool AfterText(uint32_t nAddress) const
    {
        uint32_t nZeros = 0;
        while (nZeros < 4 && nAddress - m_nFirst > nZeros && ByteAt(nAddress - 1 - nZeros) == 0)
            ++nZeros;
        if (nZeros == 0 || nZeros == 4 || nAddress - m_nFirst < nZeros + 4)
            return false;
        for (uint32_t k = nZeros; k < nZeros + 4; ++k) {
            const uint8_t c = ByteAt(nAddress - 1 - k);
            if (!((c >= 0x20 && c < 0x7F) || c == '\n') || !IsData((nAddress - 1 - k - m_nFirst) / 4))
                return false;
        }
        return true;
    }

    void FindStrings(Result& result)
    {
        std::vector<uint32_t> refs, addressed; // addressed: taken as an address, not loaded from
        std::vector<uint32_t> words;           // loaded whole with one lw: a copy of a four-byte literal
        for (const DataRef& r : result.refs) {
            if (r.kind == RefKind::Hi)
                continue;
            refs.push_back(r.nTarget);
            const uint32_t nOp = Op(m_view.Word(r.nAt));
            if (nOp == 0x09) // addiu
                addressed.push_back(r.nTarget);
            else if (nOp == 0x23)
                words.push_back(r.nTarget);
        }
        for (const PointerWord& p : result.pointers) {
            refs.push_back(p.nValue);
            addressed.push_back(p.nValue);
        }
        for (std::vector<uint32_t>* v : {&refs, &addressed, &words}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
        const uint32_t nSpanEnd = m_nFirst + 4 * m_nWords;
        uint32_t nCovered = m_nFirst; // strings never overlap
        for (size_t k = 0; k < refs.size(); ++k) {
            const uint32_t a = refs[k];
            if (a < nCovered || a >= nSpanEnd || !IsData((a - m_nFirst) / 4) || InEmbedded(result.embedded, a))
                continue;
            // A short string the code loads counts only as three characters
            // and their zero, the whole word: a copy of the literal.
            const bool bLoaded = std::binary_search(words.begin(), words.end(), a);
            const uint32_t n = StringAt(a, bLoaded || std::binary_search(addressed.begin(), addressed.end(), a));
            if (n == 0 || (n == 4 && ByteAt(a + 3) == 0 && !AmongStrings(a)))
                continue;
            if (bLoaded && n == 4 && !std::binary_search(addressed.begin(), addressed.end(), a) &&
                (ByteAt(a + 2) == 0 || (!AfterText(a) && StringAt(a + 4, true) == 0)))
                continue;
            result.strings.push_back({a, n});
            nCovered = a + n;
            // Unreferenced strings count when a referenced one follows them without a gap.
            std::vector<StringRun> chain;
            uint32_t b = nCovered;
            for (;;) {
                while (b < nSpanEnd && (b & 3) == 0 && IsData((b - m_nFirst) / 4) && Word((b - m_nFirst) / 4) == 0 &&
                       !std::binary_search(refs.begin(), refs.end(), b))
                    b += 4;
                if (b >= nSpanEnd || std::binary_search(refs.begin(), refs.end(), b))
                    break;
                const uint32_t m = StringAt(b);
                if (m == 0)
                    break;
                chain.push_back({b, m});
                b += m;
            }
            if (b < nSpanEnd && std::binary_search(refs.begin(), refs.end(), b) && !chain.empty()) {
                for (const StringRun& s : chain)
                    result.strings.push_back(s);
                nCovered = b;
            }
        }
    }

    void FindPointers(Result& result)
    {
        const uint64_t nImageFirst = m_view.nBase;
        const uint64_t nImageEnd = uint64_t{m_view.nBase} + m_view.nLength;
        for (uint32_t i = 0; i < m_nWords; ++i) {
            if ((m_flags[i] & (kCode | kTable)) != 0)
                continue;
            const uint32_t v = Word(i);
            if (v < nImageFirst || v >= nImageEnd)
                continue;
            // Into a function's code only at its start.
            const uint32_t t = Index(v & ~3u);
            if (t < m_nWords && (m_flags[t] & kCode) != 0 && ((m_flags[t] & kStart) == 0 || (v & 3) != 0))
                continue;
            result.pointers.push_back({Address(i), v});
        }
    }

    Result Finish()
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
        for (const auto& [nAt, table] : m_tables) {
            const uint32_t j = Index(nAt);
            auto it = m_functions.upper_bound(j);
            if (it == m_functions.begin() || std::prev(it)->second <= j)
                continue;
            const uint32_t nFirst = Index(table.nAddress);
            bool bClear = true;
            for (uint32_t k = 0; k < table.nCount && bClear; ++k)
                bClear = (m_flags[nFirst + k] & kCode) == 0;
            if (bClear)
                result.tables.push_back(table);
        }
        std::sort(result.tables.begin(), result.tables.end(),
                  [](const JumpTable& a, const JumpTable& b) { return a.nAddress < b.nAddress; });
        // Tables never overlap: of two at one place the longer stays.
        std::vector<JumpTable> tables;
        for (const JumpTable& t : result.tables) {
            if (!tables.empty() && t.nAddress < tables.back().nAddress + 4 * tables.back().nCount) {
                if (t.nAddress == tables.back().nAddress && t.nCount > tables.back().nCount)
                    tables.back() = t;
                continue;
            }
            tables.push_back(t);
        }
        result.tables = std::move(tables);
        for (const JumpTable& t : result.tables)
            for (uint32_t k = 0; k < t.nCount; ++k)
                m_flags[Index(t.nAddress) + k] |= kDataMark | kTable;
        result.refs = std::move(m_refs); // the last use of the pairs found
        FindPointers(result);
        FindStrings(result);
        std::sort(result.strings.begin(), result.strings.end(),
                  [](const StringRun& a, const StringRun& b) { return a.nAddress < b.nAddress; });
        // A pointer word inside a string is text.
        if (!result.strings.empty()) {
            std::vector<PointerWord> kept;
            size_t s = 0;
            for (const PointerWord& p : result.pointers) {
                while (s < result.strings.size() &&
                       result.strings[s].nAddress + result.strings[s].nLength <= p.nAddress)
                    ++s;
                if (s < result.strings.size() && result.strings[s].nAddress < p.nAddress + 4)
                    continue;
                kept.push_back(p);
            }
            result.pointers = std::move(kept);
        }
        result.stringTails = FindStringTails(m_view, result);
        result.nFirstWord = m_nFirst;
        result.words.resize(m_nWords);
        for (uint32_t i = 0; i < m_nWords; ++i)
            result.words[i] = (m_flags[i] & kCode) != 0 ? WordKind::Code : WordKind::Data;
        return result;
    }

    const ImageView& m_view;
    const mips::ByteOrder m_order = m_view.Order();
    const Hints& m_hints;
    uint32_t m_nFirst = 0, m_nWords = 0, m_nFirstOffset = 0;
    CLargeBlock m_flagBlock;
    uint8_t* m_flags = nullptr; // per word
    CLargeBlock m_validBlock;
    // Per word: 0 not decoded yet, else Decode's answer. Read and written
    // through atomic_ref: the thread that decodes ahead fills it as well.
    uint8_t* m_valid = nullptr;
    LargeList<std::pair<uint32_t, bool>> m_worklist;
    std::map<uint32_t, uint32_t> m_functions; // start word -> one past the last word
    std::map<uint32_t, uint32_t> m_backward;  // start word -> lowest branch target below it
    std::map<uint32_t, JumpTable> m_tables;   // by the jr's address
    std::unordered_set<uint32_t> m_noReturn;  // word indices of functions that never return
    LargeList<DataRef> m_refs;
    std::map<uint32_t, FlowTable> m_flowTables; // by the jr's word index
    struct CachedScan {
        uint32_t nStart;
        ScanFindings found;
    };
    std::vector<CachedScan> m_scanCache; // by function start, in address order
    std::vector<EmbeddedExecutable> m_embedded;
    bool m_bGpKnown = false; // set by lui/addiu $gp,$gp
    uint32_t m_nGp = 0;
};

} // namespace

Result Analyse(const ImageView& view, const Hints& hints)
{
    return CAnalyser(view, hints).Run();
}

} // namespace analysis
