// Fields and control flow of an instruction word that the decoder has accepted.
//
// The decoder says whether a word is an instruction and, from its opcode
// rows, which register it writes and where it may go next; the analysis
// reads those facts and the fields through the names here.
#pragma once

#include "decoder/Instruction.h"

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
inline constexpr uint32_t kSp = 29;

using mips::Flow;

struct FlowInfo {
    Flow flow = Flow::None;
    uint32_t nTarget = 0; // Branch, BranchAlways, Jump, Call
};

// Always inlined, as DestReg is: the walks ask for every word, and as calls
// (GCC left both out of line) they cost the pair walk a tenth of its time.
[[gnu::always_inline]] inline FlowInfo FlowOf(uint32_t w, uint32_t nPc)
{
    const mips::Instruction in = mips::Decode(w, nPc);
    return {in.flow, in.target};
}

// The general register a word writes; 0 when none.
[[gnu::always_inline]] inline uint32_t DestReg(uint32_t w)
{
    return mips::WrittenRegister(w);
}

// Loads and stores whose address is base register + offset.
[[gnu::always_inline]] inline bool IsMemoryAccess(uint32_t w)
{
    return mips::AccessesMemory(w);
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
