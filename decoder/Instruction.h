// A decoded instruction as a value: the word's fields, its row's facts and its destination.
//
// The listing's text, the analysis and the assembler source all read words
// through this: which words go where, write what or take a %hi/%lo is said
// once, by the opcode rows.
#pragma once

#include "decoder/OpcodeRows.h"

#include <array>
#include <cstdint>

namespace mips {

// The destination of a pc-relative branch at address.
constexpr uint32_t BranchTarget(uint32_t word, uint32_t address)
{
    return address + 4 + (static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFF)) << 2);
}
// The destination of j or jal at address: the 256 MiB segment of its delay slot.
constexpr uint32_t JumpTarget(uint32_t word, uint32_t address)
{
    return ((address + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
}

// The facts of every row, by the maps' own indices, packed apart from the
// rows' formats: the walks ask for every word, and the facts of a whole map
// fit a few cache lines.
struct FactTables {
    std::array<Map, 64> map{};
    std::array<Facts, 64> primary{};
    std::array<Facts, 64> special{};
    std::array<Facts, 32> regimm{};
    std::array<std::array<Facts, 18>, 3> cop{}; // the sixteen moves by rs, then the false and the true branch
    Facts nop{};
};

constexpr FactTables kFacts = [] {
    FactTables t{};
    for (size_t op = 0; op < kPrimary.size(); ++op) {
        t.map[op] = kPrimary[op].map;
        t.primary[op] = kPrimary[op].row.facts;
    }
    for (size_t i = 0; i < kSpecial.size(); ++i)
        t.special[i] = kSpecial[i].facts;
    for (size_t i = 0; i < kRegimm.size(); ++i)
        t.regimm[i] = kRegimm[i].facts;
    for (size_t c = 0; c < kCop.size(); ++c) {
        for (size_t rs = 0; rs < kCop[c].moves.size(); ++rs)
            t.cop[c][rs] = kCop[c].moves[rs].facts;
        t.cop[c][16] = kCop[c].branchFalse.facts;
        t.cop[c][17] = kCop[c].branchTrue.facts;
    }
    t.nop = kNop.facts;
    return t;
}();

// The facts of the row nWord reaches, whether or not the row prints it (a
// jr with rd set still jumps); none for a word no row takes. Coprocessor
// operations, geometry commands and system functions go nowhere and write
// no general register.
[[gnu::always_inline]] inline const Facts& FactsOf(uint32_t nWord)
{
    const uint32_t op = nWord >> 26;
    switch (kFacts.map[op]) {
    case Map::Refuse:
    case Map::Row: return kFacts.primary[op];
    case Map::Special: return nWord == 0 ? kFacts.nop : kFacts.special[nWord & 63];
    case Map::Regimm: return kFacts.regimm[(nWord >> 16) & 31];
    case Map::Cop0:
    case Map::Cop1:
    case Map::Cop2: break;
    }
    const uint32_t rs = (nWord >> 21) & 31, rt = (nWord >> 16) & 31;
    if (rs == 8)
        return rt <= 1 ? kFacts.cop[op - 16][16 + rt] : facts::kNone;
    return rs < 16 ? kFacts.cop[op - 16][rs] : facts::kNone;
}

// The fields of a word, by their names in the manuals.
struct WordFields {
    uint32_t word = 0;

    uint32_t Op() const { return word >> 26; }
    uint32_t Rs() const { return (word >> 21) & 31; }
    uint32_t Rt() const { return (word >> 16) & 31; }
    uint32_t Rd() const { return (word >> 11) & 31; }
    uint32_t Sa() const { return (word >> 6) & 31; }
    uint32_t Funct() const { return word & 63; }
    uint32_t Imm() const { return word & 0xFFFF; }
    uint32_t SImm() const { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF))); }
};

// One word at one address: its fields, its row's facts with the word's own
// fields applied, and where it goes.
struct Instruction : WordFields {
    uint32_t address = 0;
    const Facts* facts = &facts::kNone;
    Flow flow = Flow::None;
    uint32_t target = 0; // where Branch, BranchAlways, Jump and Call go; 0 for the others

    bool HasTarget() const { return HasDestination(flow); }
    // The general register the word writes; 0 when none.
    uint32_t Written() const
    {
        switch (facts->writes) {
        case Writes::None: return 0;
        case Writes::Rt: return Rt();
        case Writes::Rd: return Rd();
        case Writes::Ra: return 31;
        }
        return 0;
    }
    // A load or store whose address is a base register plus a 16-bit offset,
    // of at most a word.
    bool AccessesMemory() const { return facts->access != Access::None && facts->width <= 4; }
    // GNU as turns the row's text for these fields back into the word (the
    // row's fixed bits aside, which the writer checks against the row).
    bool AcceptedByGnuAs() const
    {
        if (!facts->gnu)
            return false;
        switch (facts->gnuUnless) {
        case GnuUnless::None: return true;
        case GnuUnless::RsIsRd: return Rs() != Rd();
        case GnuUnless::RsIsRa: return Rs() != 31;
        }
        return true;
    }
};

[[gnu::always_inline]] inline Instruction Decode(uint32_t nWord, uint32_t nAddress)
{
    Instruction in{{nWord}, nAddress, &FactsOf(nWord)};
    in.flow = in.facts->flow;
    switch (in.facts->zero) {
    case Zero::None: break;
    case Zero::RsRtAlways:
        if (in.Rs() == 0 && in.Rt() == 0)
            in.flow = Flow::BranchAlways;
        break;
    case Zero::RsAlways:
        if (in.Rs() == 0)
            in.flow = Flow::BranchAlways;
        break;
    case Zero::RsCall:
        if (in.Rs() == 0)
            in.flow = Flow::Call;
        break;
    }
    if (in.flow == Flow::Jump || (in.flow == Flow::Call && in.Op() == 3))
        in.target = JumpTarget(nWord, nAddress);
    else if (HasDestination(in.flow))
        in.target = BranchTarget(nWord, nAddress);
    return in;
}

} // namespace mips
