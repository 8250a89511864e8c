// One instruction word as GNU as source text, printed from the decoder's own rows.
#pragma once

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

// Appends the instruction's source text and returns true when GNU as
// (-march=r3000, .set noreorder, .set noat) turns exactly that text back into
// nWord; otherwise appends nothing and returns false, and the word goes out
// as .word. nPc: the word's address.
bool AppendInstruction(std::string& out, uint32_t nWord, uint32_t nPc, const Operands& ops);

// The destination field kinds a word has, to name them before writing.
enum class TargetKind : uint8_t { None, Branch, Jump, Call };
// What AppendInstruction needs a symbol for: the kind and the destination,
// None when the word is written without one (or as .word).
TargetKind InstructionTarget(uint32_t nWord, uint32_t nPc, uint32_t& nTarget);

// Whether the word is a lui (Hi) / an addiu, addi, load or store (Lo) whose
// 16-bit immediate a symbol may replace; and the immediate.
bool TakesHi(uint32_t nWord);
bool TakesLo(uint32_t nWord);

// The .macro definitions of the geometry coprocessor's commands: each
// expands to its cop2 encoding, so that "rtps" and "mvmva 1,0,0,3,0" assemble.
void AppendGteMacros(std::string& out);

// Names a symbol must not take: register names without their "$", the
// commands' macros, and the names the writer itself defines.
bool IsReservedName(std::string_view name);

} // namespace gas
