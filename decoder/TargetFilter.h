// Which words can name a branch or jump destination, read off the opcode rows.
#pragma once

#include "decoder/OpcodeRows.h"

#include <array>
#include <cstdint>

namespace mips {

// By primary opcode: true where some row the word may reach reports a
// destination. Loads, stores, arithmetic and the SPECIAL rows never do, and
// they are most of the words of an image.
constexpr std::array<bool, 64> kMayNameTarget = [] {
    bool bSpecial = false;
    for (const Row& row : kSpecial)
        bSpecial = bSpecial || row.target;
    std::array<bool, 64> may{};
    for (size_t op = 0; op < may.size(); ++op) {
        const PrimaryRow& primary = kPrimary[op];
        switch (primary.map) {
        case Map::Refuse: may[op] = false; break;
        case Map::Row: may[op] = primary.row.target; break;
        case Map::Special: may[op] = bSpecial; break;
        case Map::Regimm:
        case Map::Cop0:
        case Map::Cop1:
        case Map::Cop2: may[op] = true; break;
        }
    }
    return may;
}();

static_assert(kMayNameTarget[2] && kMayNameTarget[3] && kMayNameTarget[4] && kMayNameTarget[1]);
static_assert(!kMayNameTarget[0] && !kMayNameTarget[0x23] && !kMayNameTarget[0x2B] && !kMayNameTarget[0x09]);

} // namespace mips

// False when no decode of nWord can report a destination: pass 1 need not
// decode it at all.
inline bool MayNameTarget(uint32_t nWord)
{
    return mips::kMayNameTarget[nWord >> 26];
}
