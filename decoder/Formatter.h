// The one formatter of an opcode row's text: the row's pieces in order, each written by a syntax's hooks.
//
// The listing's syntax (Decoder.cpp) and GNU as's (gas/GasSyntax.cpp) are two
// sets of hooks over the same walk: the mnemonic column, then per slot the
// field's text (a register's name, a number, a destination or its symbol, an
// immediate or the %hi/%lo that replaces it) and the literal after it.
#pragma once

#include "decoder/Instruction.h"
#include "decoder/RowFormat.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace mips {

// A word and its address, with the fields the formats' slots print.
struct Fields : WordFields {
    uint32_t pc = 0;

    uint32_t code() const { return (word >> 6) & 0xFFFFF; }
    uint32_t cofun() const { return word & 0x1FFFFFF; }
    bool co() const { return (word >> 25) & 1; }
    uint32_t branch() const { return BranchTarget(word, pc); }
    uint32_t jump() const { return JumpTarget(word, pc); }
};

// Writes format's text for f through hooks, which offer
//   Out Lead(Out, const char (&text)[16], size_t length, const Fields&)
//   Out Put(Out, Slot, unsigned digits, const Fields&)
//   Out Literal(Out, const char (&text)[5], size_t length)
// and returns where the text ended.
template <class Hooks, class Out>
[[gnu::always_inline]] inline Out FormatRow(const RowFormat& format, const Fields& f, const Hooks& hooks, Out out)
{
    out = hooks.Lead(out, format.lead, format.leadLength, f);
    for (size_t i = 0; i < format.count; ++i) {
        const Piece& piece = format.pieces[i];
        out = hooks.Put(out, piece.slot, piece.digits, f);
        out = hooks.Literal(out, piece.literal, piece.length);
    }
    return out;
}

// The same walk over a row known while compiling (FormatAt() gives its
// format), unrolled: each slot and width reaches the hooks as a constant, so
// that every slot's switch folds to its one case and every literal is a store
// of known length. The listing's writers are these, one per row.
template <const RowFormat& (*FormatAt)(), class Hooks, class Out>
[[gnu::always_inline]] inline Out FormatRow(const Fields& f, const Hooks& hooks, Out out)
{
    static constexpr const RowFormat& kFormat = FormatAt();
    out = hooks.Lead(out, kFormat.lead, kFormat.leadLength, f);
    [&]<size_t... J>(std::index_sequence<J...>)
    {
        ((out = hooks.Put(out, kFormat.pieces[J].slot, kFormat.pieces[J].digits, f),
          out = hooks.Literal(out, kFormat.pieces[J].literal, kFormat.pieces[J].length)),
         ...);
    }
    (std::make_index_sequence<kFormat.count>{});
    return out;
}

} // namespace mips
