// Fields and control flow of an instruction word that the decoder has accepted.
//
// The decoder says whether a word is an instruction; what the analysis needs
// beyond that (which register a word writes, where it may go next) is read
// off the same fields here, once per word visited.
#pragma once

#include <cstdint>

namespace analysis {

inline uint32_t Op(uint32_t w)
{
    return w >> 26;
}
inline uint32_t Rs(uint32_t w)
{
    return (w >> 21) & 31;
}
inline uint32_t Rt(uint32_t w)
{
    return (w >> 16) & 31;
}
inline uint32_t Rd(uint32_t w)
{
    return (w >> 11) & 31;
}
inline uint32_t Funct(uint32_t w)
{
    return w & 63;
}
inline uint32_t Imm(uint32_t w)
{
    return w & 0xFFFF;
}
inline uint32_t SImm(uint32_t w)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF)));
}

inline constexpr uint32_t kRa = 31;
inline constexpr uint32_t kGp = 28;

enum class Flow : uint8_t {
    None,
    Branch,       // conditional, pc-relative
    BranchAlways, // beq $0,$0 / bgez $0
    Jump,         // j
    Call,         // jal, bal
    JumpReg,      // jr
    CallReg,      // jalr
};

struct FlowInfo {
    Flow flow = Flow::None;
    uint32_t nTarget = 0; // Branch, BranchAlways, Jump, Call
};

// Always inlined, as DestReg is: the walks ask for every word, and as calls
// (GCC left both out of line) they cost the pair walk a tenth of its time.
[[gnu::always_inline]] inline FlowInfo FlowOf(uint32_t w, uint32_t nPc)
{
    const uint32_t nBranch = nPc + 4 + (SImm(w) << 2);
    switch (Op(w)) {
    case 0:
        if (Funct(w) == 8)
            return {Flow::JumpReg, 0};
        if (Funct(w) == 9)
            return {Flow::CallReg, 0};
        return {};
    case 1:
        switch (Rt(w)) {
        case 0:
        case 2:
        case 3: return {Flow::Branch, nBranch};
        case 1: return {Rs(w) == 0 ? Flow::BranchAlways : Flow::Branch, nBranch};
        case 16:
        case 18:
        case 19: return {Flow::Branch, nBranch};
        case 17: return {Rs(w) == 0 ? Flow::Call : Flow::Branch, nBranch};
        default: return {};
        }
    case 2: return {Flow::Jump, ((nPc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2)};
    case 3: return {Flow::Call, ((nPc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2)};
    case 4: return {Rs(w) == 0 && Rt(w) == 0 ? Flow::BranchAlways : Flow::Branch, nBranch};
    case 5:
    case 6:
    case 7:
    case 20:
    case 21:
    case 22:
    case 23: return {Flow::Branch, nBranch};
    case 16:
    case 17:
    case 18:
        if (Rs(w) == 8)
            return {Flow::Branch, nBranch};
        return {};
    default: return {};
    }
}

// The general register a word writes; 0 when none.
[[gnu::always_inline]] inline uint32_t DestReg(uint32_t w)
{
    switch (Op(w)) {
    case 0:
        switch (Funct(w)) {
        case 8:
        case 12:
        case 13:
        case 15:
        case 17:
        case 19:
        case 24:
        case 25:
        case 26:
        case 27: return 0;
        default: return Funct(w) >= 0x30 && Funct(w) <= 0x36 ? 0 : Rd(w);
        }
    case 1: return Rt(w) >= 16 && Rt(w) <= 19 ? kRa : 0;
    case 3: return kRa;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return Rt(w);
    case 16:
    case 17:
    case 18: return Rs(w) == 0 || Rs(w) == 2 ? Rt(w) : 0;
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x30: return Rt(w);
    default: return 0;
    }
}

// Loads and stores whose address is base register + offset.
inline bool IsMemoryAccess(uint32_t w)
{
    switch (Op(w)) {
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B:
    case 0x2E:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x38:
    case 0x39:
    case 0x3A: return true;
    default: return false;
    }
}

inline bool IsLui(uint32_t w)
{
    return Op(w) == 15;
}
inline bool IsAddiu(uint32_t w)
{
    return Op(w) == 9;
}
inline bool IsAddu(uint32_t w)
{
    return Op(w) == 0 && Funct(w) == 0x21;
}
inline bool IsSll(uint32_t w)
{
    return Op(w) == 0 && Funct(w) == 0;
}
inline bool IsSltiu(uint32_t w)
{
    return Op(w) == 11;
}
inline bool IsLw(uint32_t w)
{
    return Op(w) == 0x23;
}

} // namespace analysis
