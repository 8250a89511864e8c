// What the registers of a function hold, as far as addresses go: the walk that finds
// %hi/%lo pairs, $gp accesses and the tables that jr's read their targets from.
#pragma once

#include "analysis/AnalysisResult.h"
#include "analysis/Instruction.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace analysis {

// The aligned words of a span, by index from its first.
struct SpanWords {
    const ImageView* pView = nullptr;
    uint32_t nFirst = 0;       // address of word 0
    uint32_t nWords = 0;       // words in the span
    uint32_t nFirstOffset = 0; // file offset of word 0
    mips::ByteOrder order{};

    uint32_t Word(uint32_t i) const { return mips::ReadWord(pView->pData + nFirstOffset + 4 * size_t{i}, order); }
    uint32_t Address(uint32_t i) const { return nFirst + 4 * i; }
    // Word index of an address, or nWords when it is not an aligned word of the span.
    uint32_t Index(uint32_t nAddress) const
    {
        if (nAddress < nFirst || (nAddress & 3) != 0)
            return nWords;
        const uint32_t i = (nAddress - nFirst) / 4;
        return i < nWords ? i : nWords;
    }
    uint32_t IndexOfByte(uint32_t nAddress) const { return Index(nAddress & ~3u); }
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
    // Kept small: the walk copies whole register files at every branch.
    bool operator==(const RegState&) const = default;
};
using Regs = std::array<RegState, 32>;

// A jr whose register holds a word loaded from a table.
struct FlowTable {
    uint32_t nAddress; // the table
    uint32_t nBound;   // the sltiu bound checked on its index; 0 for none
};

// What the walk of one function finds.
struct TrackedFunction {
    uint32_t nEnd = 0; // one past the function's last word (word index)
    std::vector<DataRef> refs;
    std::vector<std::pair<uint32_t, FlowTable>> flows; // by the jr's word index
};

// Walks functions in address order, carrying which registers hold a lui's
// value: through the delay slot, into forward branch targets (met with the
// fall-through), and across calls only in saved registers. One tracker
// walks one function at a time; walks of different functions share nothing
// but the words of the image, so a tracker per thread walks them at once.
class CRegisterTracker {
public:
    // bGp: $gp holds nGp in every function that does not set it itself.
    CRegisterTracker(const SpanWords& span, bool bGp, uint32_t nGp) : m_span(span), m_bGp(bGp), m_nGp(nGp) {}

    // The function of words [nStart, nEnd). The first walk learns what
    // reaches the targets of backward branches; when there are any, a second
    // starts each with it.
    TrackedFunction Walk(uint32_t nStart, uint32_t nEnd);

    // The words that the walks so far found referenced: (word index, read or
    // written as data), in the order found.
    const std::vector<std::pair<uint32_t, bool>>& Marks() const { return m_marks; }

    // Whether a pair's target can be a data address: inside the image or in
    // what may follow it (.bss), or in the main program an overlay runs beside;
    // not a constant built with lui/addiu.
    static bool PlausibleTarget(const ImageView& view, uint32_t nTarget)
    {
        const uint64_t nImageEnd = uint64_t{view.nBase} + view.nLength;
        if (nTarget >= view.nMainFirst && nTarget < view.nMainEnd)
            return true;
        return nTarget >= view.nBase && nTarget < nImageEnd + std::max<uint64_t>(view.nLength, 0x100000);
    }

    // Whether register r may still hold a value it had before a call, for
    // code that reads it behind the call. GCC keeps values in caller-saved
    // registers across calls to functions it knows leave them alone
    // (-fipa-ra), and compiled code never reads a register a callee
    // clobbered without setting it again; only the return values and the
    // return address always change. (The walk itself is stricter: it forgets
    // every register the calling convention lets a callee change.)
    static bool SurvivesCall(uint32_t r) { return r != 1 && r != 2 && r != 3 && r != 31; }

    // A word that adds a 16-bit offset to base register r: addiu, load, store.
    static bool UsesAsBase(uint32_t w, uint32_t r) { return (IsAddiu(w) || IsMemoryAccess(w)) && Rs(w) == r; }

private:
    void Scan(uint32_t nStart, uint32_t nEnd);
    void Step(uint32_t i, const mips::Instruction& in, Regs& regs);
    void NoteRef(uint32_t i, RefKind kind, uint32_t nTarget, bool bData);
    uint32_t Hold(const Regs& r);

    SpanWords m_span;
    bool m_bGp = false;
    uint32_t m_nGp = 0;
    TrackedFunction m_found;                                // of the function being walked
    std::vector<std::pair<uint32_t, bool>> m_marks;         // referenced words (index, read or written as data)
    std::unordered_map<uint32_t, RegState> m_slots;         // stack slots holding a %hi, by offset
    std::unordered_map<uint32_t, uint32_t> m_slotBounds;    // stack slots holding a checked index
    std::unordered_map<uint32_t, uint32_t> m_slotAddresses; // the last address stored to each slot
    uint32_t m_nSources = 0;                                // registers some index was scaled from
    bool m_bSecondWalk = false; // the walk that starts backward branches' targets with what reaches them
    std::unordered_map<uint32_t, Regs> m_backward;
    // Per word of the function: the state waiting for this branch target,
    // as its slot in m_states plus one (0: none). A slot is taken back when
    // the walk reaches its target, so the states of a walk reuse a few
    // slots instead of a map node each. Every target lies in the function
    // and ahead of the walk when noted: a walk ends with m_pending all zero.
    std::vector<uint32_t> m_pending;
    std::vector<Regs> m_states;
    std::vector<uint32_t> m_freeStates;
};

} // namespace analysis
