// Which opcode row the decoder takes for a word, for writers that print the row's fields their own way.
#pragma once

#include "decoder/OpcodeRows.h"

#include <cstdint>

namespace mips {

enum class Choice : uint8_t {
    Refused,      // no row: DecodeWord returns false
    Silent,       // a row that prints nothing for this word (its condition fails)
    Row,          // row prints
    Cop0Function, // a system coprocessor function: pszText
    Gte,          // a geometry command: kGteCommands[nGte]
};

struct RowChoice {
    Choice kind = Choice::Refused;
    const Row* row = nullptr;      // Row, Gte
    const char* pszText = nullptr; // Cop0Function
    int nGte = -1;                 // Gte
    // The bits the choice itself fixes (opcode, function, selector fields);
    // together with the fields of the row's slots they make the whole word
    // whenever the word is the row's one encoding.
    uint32_t nFixed = 0;
    bool bGnu = true; // Cop0Function: GNU as writes it (the rows say so of theirs in their facts)
};

// Walks the same maps as DecodeWord; the two always agree on the row.
RowChoice ChooseRow(uint32_t nWord);

} // namespace mips
