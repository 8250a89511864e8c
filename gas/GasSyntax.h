// One instruction word as GNU as source text, printed from the decoder's own rows.
#pragma once

#include "decoder/Instruction.h"
#include "decoder/RowChoice.h"
#include "decoder/TargetFilter.h"
#include "gas/GasText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace gas {

// Texts that take the place of a word's numbers.
struct Operands {
    // The branch or jump destination as a symbol. A branch without one cannot
    // be written (GNU as takes no numeric branch destination in an object);
    // a jump without one is written with its absolute address.
    std::string_view target;
    // Replaces the 16-bit immediate: "%hi(D_80012340)", "%lo(D_80012340+0x8)".
    std::string_view immediate;
};

// The destination field kinds a word has, to name them before writing.
enum class TargetKind : uint8_t { None, Branch, Jump, Call };

// One word judged once: whether GNU as (-march=r3000, .set noreorder, .set
// noat) turns the text of its row back into exactly this word, and that text.
class CInstruction {
public:
    CInstruction(uint32_t nWord, uint32_t nPc);

    // False: the word goes out as .word.
    bool Writable() const { return m_bWritable; }
    // What Append needs a symbol for: the kind and the destination; None
    // when the word has no destination field or is not writable.
    TargetKind Target(uint32_t& nTarget) const;
    // False when the word's primary opcode has no row with a destination
    // (Target would say None): a walk that only wants destinations skips
    // the decode of most words.
    static bool MayHaveTarget(uint32_t nWord) { return MayNameTarget(nWord); }
    // A lui (Hi) / an addiu, addi, load or store (Lo) whose 16-bit immediate
    // a %hi / %lo may replace.
    bool TakesHi() const;
    bool TakesLo() const;
    // Appends the source text; false (nothing appended) when not writable,
    // or for a branch without a target symbol.
    bool Append(CText& out, const Operands& ops) const;

private:
    uint32_t m_nWord;
    uint32_t m_nPc;
    mips::RowChoice m_choice;
    bool m_bWritable = false;
};

// The .macro definitions of the geometry coprocessor's commands: each
// expands to its cop2 encoding, so that "rtps" and "mvmva 1,0,0,3,0" assemble.
void AppendGteMacros(CText& out);

// Names a symbol must not take: register names without their "$", the
// commands' macros, and the names the writer itself defines.
bool IsReservedName(std::string_view name);

} // namespace gas
