// The register tracker's walk of one function.
#include "analysis/RegisterTracker.h"

#include "decoder/Decoder.h"

#include <algorithm>

namespace analysis {

namespace {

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

} // namespace

uint32_t CRegisterTracker::Hold(const Regs& r)
{
    if (m_freeStates.empty()) {
        m_states.push_back(r);
        return static_cast<uint32_t>(m_states.size());
    }
    const uint32_t nSlot = m_freeStates.back();
    m_freeStates.pop_back();
    m_states[nSlot - 1] = r;
    return nSlot;
}

TrackedFunction CRegisterTracker::Walk(uint32_t nStart, uint32_t nEnd)
{
    m_pending.assign(nEnd - nStart, 0);
    Empty(m_backward);
    m_found = {};
    m_found.nEnd = nEnd;
    Scan(nStart, nEnd);
    if (!m_backward.empty()) {
        m_found = {};
        m_found.nEnd = nEnd;
        m_bSecondWalk = true;
        Scan(nStart, nEnd);
        m_bSecondWalk = false;
    }
    return std::move(m_found);
}

void CRegisterTracker::Scan(uint32_t nStart, uint32_t nEnd)
{
    m_states.clear();
    m_freeStates.clear();
    if (m_bSecondWalk)
        for (const auto& [t, r] : m_backward)
            m_pending[t - nStart] = Hold(r);
    Empty(m_slots);
    Empty(m_slotBounds);
    Empty(m_slotAddresses);
    m_nSources = 0;
    Regs regs{};
    bool bKnown = true;          // regs describe the fall-through path
    uint32_t nPendingTarget = 0; // a branch's target, recorded after its delay slot
    bool bPending = false, bClearAfter = false, bCallAfter = false;
    for (uint32_t i = nStart; i < nEnd; ++i) {
        if (const uint32_t nSlot = m_pending[i - nStart]; nSlot != 0) {
            const Regs& at = m_states[nSlot - 1];
            if (bKnown)
                Meet(regs, at);
            else
                regs = at;
            bKnown = true;
            m_freeStates.push_back(nSlot);
            m_pending[i - nStart] = 0;
        } else if (!bKnown) {
            regs = {};
            bKnown = true;
        }
        // Decoded once: the step reads what it writes, the flow where it goes.
        const mips::Instruction in = mips::Decode(m_span.Word(i), m_span.Address(i));
        const bool bDelay = bPending || bClearAfter || bCallAfter;
        Step(i, in, regs);
        if (bDelay) {
            if (bPending) {
                if (nPendingTarget > i) {
                    uint32_t& nSlot = m_pending[nPendingTarget - nStart];
                    if (nSlot == 0)
                        nSlot = Hold(regs);
                    else
                        Meet(m_states[nSlot - 1], regs);
                } else if (!m_bSecondWalk) {
                    auto [it, bNew] = m_backward.try_emplace(nPendingTarget, regs);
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
            const uint32_t t = m_span.Index(f.nTarget);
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

// Only noted: the analyser marks the words once every walk is over, so
// that walks on several threads read nothing another one writes.
void CRegisterTracker::NoteRef(uint32_t i, RefKind kind, uint32_t nTarget, bool bData)
{
    m_found.refs.push_back({m_span.Address(i), kind, nTarget});
    const uint32_t t = m_span.IndexOfByte(nTarget);
    if (t < m_span.nWords)
        m_marks.emplace_back(t, bData);
}

void CRegisterTracker::Step(uint32_t i, const mips::Instruction& in, Regs& regs)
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
        if (bPair && PlausibleTarget(*m_span.pView, nTarget)) {
            NoteRef(base.nLui, RefKind::Hi, nTarget, false);
            NoteRef(i, RefKind::Lo, nTarget, IsMemoryAccess(w));
        } else if (m_bGp && Rs(w) == kGp) {
            // Unless this function gave $gp a value of its own.
            const uint32_t nGp = m_nGp;
            if (base.kind == RegState::None || (base.kind == RegState::Address && base.nValue == nGp))
                NoteRef(i, RefKind::GpRel, nGp + SImm(w), IsMemoryAccess(w));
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
                m_slotBounds.erase(nOffset);
                if (regs[Rt(w)].kind == RegState::Hi || regs[Rt(w)].kind == RegState::Address)
                    m_slots[nOffset] = regs[Rt(w)];
                else
                    m_slots.erase(nOffset);
                if (regs[Rt(w)].kind == RegState::Address)
                    m_slotAddresses[nOffset] = regs[Rt(w)].nValue;
            } else if (IsLw(w)) {
                if (auto it = m_slots.find(nOffset); it != m_slots.end()) {
                    next = it->second;
                } else if (auto a = m_slotAddresses.find(nOffset); a != m_slotAddresses.end()) {
                    // A slot the walk saw overwritten on some path (compilers reuse
                    // spill slots): its address may be what this path reloads. It
                    // forms no pair; it only lets a jump table be tried, and the
                    // table's entries decide.
                    next = {RegState::Address, a->second, 0, 0};
                    next.nSlot = nOffset + 1;
                    if (auto b = m_slotBounds.find(nOffset); b != m_slotBounds.end())
                        next.nBound = b->second;
                } else {
                    next.nSlot = nOffset + 1;
                    if (auto b = m_slotBounds.find(nOffset); b != m_slotBounds.end())
                        next.nBound = b->second;
                }
            }
        }
    } else if (IsSltiu(w)) {
        // The bound holds for the register and for what was scaled from it.
        const uint32_t nBound = SImm(w);
        regs[Rs(w)].nBound = nBound;
        if (regs[Rs(w)].nSlot != 0)
            m_slotBounds[regs[Rs(w)].nSlot - 1] = nBound;
        if ((m_nSources & (1u << Rs(w))) != 0)
            for (RegState& r : regs)
                if (r.nSource == Rs(w) + 1 && r.nBound == 0)
                    r.nBound = nBound;
    } else if (IsSll(w) && ((w >> 6) & 31) == 2) {
        next = {RegState::Scaled, 0, 0, regs[Rt(w)].nBound, static_cast<uint8_t>(Rt(w) + 1)};
        m_nSources |= 1u << Rt(w);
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
        m_found.flows.emplace_back(i, FlowTable{base.nValue, base.nBound});
    }
    // A slot is an offset from $sp: where $sp moves by a register's amount
    // (alloca, a variable-length array), the offsets the walk knows point
    // elsewhere. Frames are made and undone with addiu, before the first
    // store and behind the last load of a path, and a move from the frame
    // pointer puts $sp back where the slots were: neither forgets them.
    if (nDest == kSp && Op(w) == 0 && (Funct(w) == 0x21 || Funct(w) == 0x23) && Rs(w) != 0 && Rt(w) != 0) {
        Empty(m_slots);
        Empty(m_slotBounds);
        Empty(m_slotAddresses);
    }
    if (nDest != 0) {
        if ((m_nSources & (1u << nDest)) != 0) {
            for (RegState& r : regs)
                if (r.nSource == nDest + 1)
                    r.nSource = 0;
            m_nSources &= ~(1u << nDest);
        }
        regs[nDest] = next;
        if (next.nSource != 0)
            m_nSources |= 1u << (next.nSource - 1);
    }
}

} // namespace analysis
