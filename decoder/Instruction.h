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

// The facts of every row in one list, and per primary opcode where its map's
// rows start in it and which field picks the row: a word's facts are two
// loads away. The walks ask for every word, and the facts of all maps fit a
// few cache lines.
struct FactIndex {
    uint16_t base = 0;
    uint8_t shift = 0;
    uint8_t mask = 0; // of the field after the shift; 0: the opcode's own row
    bool cop = false; // rs 8 picks a branch by rt
    // Where a coprocessor's two branches (rt 0 and 1) start in the list. Kept
    // per opcode rather than computed from it: the opcode less 16 has no bound
    // the compiler sees, and for the other opcodes it wraps.
    uint16_t branches = 0;
};

struct FactTables {
    static constexpr size_t kSpecialAt = 64, kRegimmAt = 128, kCopAt = 160, kCopBranchAt = kCopAt + size_t{3} * 32;
    std::array<FactIndex, 64> index{};
    std::array<Facts, kCopBranchAt + size_t{3} * 2> list{};
    // By primary opcode, what most words need and most words answer alone:
    // whether any row of the opcode goes anywhere, and the register field
    // its one row writes (none where the opcode leads to a map).
    uint64_t mayFlow = 0;        // bit op
    uint64_t accessesMemory = 0; // bit op: a load or store of at most a word
    std::array<Writes, 64> writes{};
};

constexpr FactTables kFacts = [] {
    FactTables t{};
    for (size_t op = 0; op < kPrimary.size(); ++op) {
        t.list[op] = kPrimary[op].row.facts;
        t.index[op] = {static_cast<uint16_t>(op), 0, 0, false};
        switch (kPrimary[op].map) {
        case Map::Refuse:
        case Map::Row: break;
        case Map::Special: t.index[op] = {FactTables::kSpecialAt, 0, 63, false}; break;
        case Map::Regimm: t.index[op] = {FactTables::kRegimmAt, 16, 31, false}; break;
        case Map::Cop0:
        case Map::Cop1:
        case Map::Cop2: {
            const size_t c = op - 16;
            t.index[op] = {static_cast<uint16_t>(FactTables::kCopAt + 32 * c), 21, 31, true,
                           static_cast<uint16_t>(FactTables::kCopBranchAt + 2 * c)};
            for (size_t rs = 0; rs < kCop[c].moves.size(); ++rs)
                t.list[FactTables::kCopAt + 32 * c + rs] = kCop[c].moves[rs].facts;
            t.list[FactTables::kCopBranchAt + 2 * c] = kCop[c].branchFalse.facts;
            t.list[FactTables::kCopBranchAt + 2 * c + 1] = kCop[c].branchTrue.facts;
            break;
        }
        }
    }
    // The all-zero word is sll $0,$0,0 to these facts: it writes $0, which is none.
    for (size_t i = 0; i < kSpecial.size(); ++i)
        t.list[FactTables::kSpecialAt + i] = kSpecial[i].facts;
    for (size_t i = 0; i < kRegimm.size(); ++i)
        t.list[FactTables::kRegimmAt + i] = kRegimm[i].facts;
    for (size_t op = 0; op < kPrimary.size(); ++op) {
        const FactIndex& x = t.index[op];
        bool bFlow = x.cop;
        for (size_t k = 0; k <= x.mask; ++k)
            bFlow = bFlow || t.list[x.base + k].flow != Flow::None;
        if (bFlow)
            t.mayFlow |= uint64_t{1} << op;
        // Only primary opcodes load or store.
        if (t.list[op].access != Access::None && t.list[op].width <= 4)
            t.accessesMemory |= uint64_t{1} << op;
        t.writes[op] = x.mask == 0 ? t.list[op].writes : Writes::None;
    }
    return t;
}();

static_assert(kFacts.index[0].base == FactTables::kSpecialAt && kFacts.index[0].mask == 63 &&
                  kFacts.index[0].shift == 0,
              "FactsOf takes SPECIAL's rows by funct");

// The facts of the row nWord reaches, whether or not the row prints it (a
// jr with rd set still jumps); none for a word no row takes. Coprocessor
// operations, geometry commands and system functions go nowhere and write
// no general register.
[[gnu::always_inline]] inline const Facts& FactsOf(uint32_t nWord)
{
    // SPECIAL, the most frequent map by far, without the index.
    if ((nWord >> 26) == 0)
        return kFacts.list[FactTables::kSpecialAt + (nWord & 63)];
    const FactIndex& x = kFacts.index[nWord >> 26];
    const uint32_t k = (nWord >> x.shift) & x.mask;
    if (x.cop && k == 8) [[unlikely]] {
        const uint32_t rt = (nWord >> 16) & 31;
        return rt <= 1 ? kFacts.list[x.branches + rt] : facts::kNone;
    }
    return kFacts.list[x.base + k];
}

// The general register nWord writes; 0 when none.
[[gnu::always_inline]] inline uint32_t WrittenRegister(uint32_t nWord)
{
    const uint32_t op = nWord >> 26;
    const Writes w = kFacts.index[op].mask == 0 ? kFacts.writes[op] : FactsOf(nWord).writes;
    switch (w) {
    case Writes::None: return 0;
    case Writes::Rt: return (nWord >> 16) & 31;
    case Writes::Rd: return (nWord >> 11) & 31;
    case Writes::Ra: return 31;
    }
    return 0;
}

// A load or store whose address is a base register plus a 16-bit offset, of
// at most a word.
[[gnu::always_inline]] inline bool AccessesMemory(uint32_t nWord)
{
    return (kFacts.accessesMemory >> (nWord >> 26)) & 1;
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
    bool AccessesMemory() const { return mips::AccessesMemory(word); }
    bool AcceptedByGnuAs() const;
};

// GNU as turns the text of the row with facts f back into nWord (the row's
// fixed bits aside, which the writer checks against the row).
inline bool AcceptedByGnuAs(const Facts& f, uint32_t nWord)
{
    if (!f.gnu)
        return false;
    const uint32_t rs = (nWord >> 21) & 31;
    switch (f.gnuUnless) {
    case GnuUnless::None: return true;
    case GnuUnless::RsIsRd: return rs != ((nWord >> 11) & 31);
    case GnuUnless::RsIsRa: return rs != 31;
    }
    return true;
}

inline bool Instruction::AcceptedByGnuAs() const
{
    return mips::AcceptedByGnuAs(*facts, word);
}

[[gnu::always_inline]] inline Instruction Decode(uint32_t nWord, uint32_t nAddress)
{
    // Most words go nowhere: their opcode says so alone.
    if (((kFacts.mayFlow >> (nWord >> 26)) & 1) == 0)
        return {{nWord}, nAddress, &kFacts.list[nWord >> 26]};
    Instruction in{{nWord}, nAddress, &FactsOf(nWord)};
    in.flow = in.facts->flow;
    if (in.flow == Flow::None)
        return in;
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
