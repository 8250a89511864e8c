// A row's format string compiled, while the tables are built, into the pieces the formatter writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mips {

// What fills one slot of a format string.
// clang-format off
enum class Slot : uint8_t {
    None,
    GprRs, GprRt, GprRd,  // general registers
    Sa,                   // shift amount
    ImmS,                 // imm, signed text ("-0x10")
    ImmU,                 // imm, unsigned number
    ImmX,                 // imm sign-extended to 32 bits (trap immediates)
    Branch,               // PC + 4 + 4 * imm
    Jump,                 // top of PC + 4, low 28 bits from index
    Code,                 // 20-bit code of syscall, break, sdbbp
    Cofun,                // 25-bit coprocessor operation
    Cp0RdSel,             // cp0 register and select
    FprRt, FprRd, FcrRd,  // floating-point registers
    C2dRt, C2dRd, C2cRd,  // geometry coprocessor data and control registers
    Sf, V, Mx, Cv, Lm,    // geometry command fields
};

// Widest text a slot can put in place of "%s" or "%x".
constexpr size_t SlotWidth(Slot s)
{
    switch (s) {
    case Slot::None: return 0;
    case Slot::GprRs: case Slot::GprRt: case Slot::GprRd: return 3;
    case Slot::Sa: return 2;
    case Slot::ImmS: return 7;              // "-0x8000"
    case Slot::ImmU: return 4;
    case Slot::ImmX: case Slot::Branch: case Slot::Jump: return 8;
    case Slot::Code: return 5;
    case Slot::Cofun: return 7;
    case Slot::Cp0RdSel: return 13;         // "TraceControl2"
    case Slot::FprRt: case Slot::FprRd: return 6;
    case Slot::FcrRd: case Slot::C2dRt: case Slot::C2dRd: return 7;
    case Slot::C2cRd: return 6;
    case Slot::Sf: case Slot::V: return 2;
    case Slot::Mx: return 6;
    case Slot::Cv: return 5;
    case Slot::Lm: return 7;
    }
    return 0;
}
// clang-format on

// One slot and the literal text up to the next slot or the end.
struct Piece {
    Slot slot = Slot::None;
    // "%0Nx": N, which the slot's widest number never exceeds, so exactly N
    // digits are written; "%x" and "%s": 0.
    uint8_t digits = 0;
    uint8_t length = 0; // of the literal
    char literal[5] = {};
};

// A format string as the formatter writes it: the text before the first slot
// (the mnemonic column, with any "0x"), then one piece per slot.
struct RowFormat {
    char lead[16] = {};
    uint8_t leadLength = 0;
    uint8_t count = 0;
    std::array<Piece, 5> pieces{};
};

// Not defined: a call reached while the tables are built stops the build, so
// a format that does not fit its compiled form can never reach run time.
void FormatDoesNotFitItsPieces();

// Splits fmt into its lead and its pieces, taking the slots in order.
constexpr RowFormat CompileFormat(const char* fmt, const std::array<Slot, 5>& slots)
{
    RowFormat r{};
    if (fmt == nullptr)
        return r;
    const char* p = fmt;
    auto literal = [&p](char* to, size_t room) {
        uint8_t n = 0;
        for (; *p != '\0' && *p != '%'; ++p) {
            if (n + 1u >= room)
                FormatDoesNotFitItsPieces();
            to[n++] = *p;
        }
        return n;
    };
    r.leadLength = literal(r.lead, sizeof r.lead);
    while (*p == '%') {
        if (r.count == r.pieces.size())
            FormatDoesNotFitItsPieces();
        Piece& piece = r.pieces[r.count];
        piece.slot = slots[r.count++];
        unsigned width = 0;
        for (++p; *p >= '0' && *p <= '9'; ++p)
            width = width * 10 + static_cast<unsigned>(*p - '0');
        // A fixed width must hold the slot's widest number, so that the
        // formatter can write exactly that many digits.
        if (width != 0 && SlotWidth(piece.slot) > width)
            FormatDoesNotFitItsPieces();
        piece.digits = static_cast<uint8_t>(width);
        ++p; // the conversion: 's' or 'x'
        piece.length = literal(piece.literal, sizeof piece.literal);
    }
    return r;
}

} // namespace mips
