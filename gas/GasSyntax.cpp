// GNU as text of instruction words: the decoder's rows and slots, printed in the assembler's own spelling.
#include "gas/GasSyntax.h"

#include "decoder/Formatter.h"
#include "decoder/RegisterNames.h"
#include "decoder/RowChoice.h"
#include "decoder/TextPieces.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace gas {

namespace {

using mips::Choice;
using mips::Row;
using mips::RowChoice;
using mips::Slot;

// The bits of the word a slot prints.
constexpr uint32_t SlotMask(Slot s)
{
    // The constructor ORs these masks over a row's slots and wants every other bit to equal the
    // row's fixed bits. A mask must therefore cover just the bits Append prints: one too many, and
    // a word is written as text that has lost a bit.
    switch (s) {
    case Slot::None: return 0;
    case Slot::GprRs: return 0x03E00000;
    case Slot::GprRt:
    case Slot::FprRt:
    case Slot::C2dRt: return 0x001F0000;
    case Slot::GprRd:
    case Slot::FprRd:
    case Slot::FcrRd:
    case Slot::C2dRd:
    case Slot::C2cRd:
    // The select (bits 2..0) is left out on purpose: the R3000 has none, and
    // a word with one falls back to .word.
    case Slot::Cp0RdSel: return 0x0000F800;
    case Slot::Sa: return 0x000007C0;
    case Slot::ImmS:
    case Slot::ImmU:
    case Slot::ImmX:
    case Slot::Branch: return 0x0000FFFF;
    case Slot::Jump: return 0x03FFFFFF;
    case Slot::Code: return 0x03FFFFC0;
    case Slot::Cofun: return 0x01FFFFFF;
    // Geometry command fields: a command's macro takes them whole.
    case Slot::Sf:
    case Slot::V:
    case Slot::Mx:
    case Slot::Cv:
    case Slot::Lm: return 0;
    }
    return 0;
}

// The result is a view into fmt, not a copy. Append, AppendGteMacros and IsReservedName all cut
// names here, so an instruction, its macro and the reserved name agree.
std::string_view Mnemonic(const char* fmt)
{
    size_t n = 0;
    while (fmt[n] != '\0' && fmt[n] != ' ' && fmt[n] != '%')
        ++n;
    return {fmt, n};
}

// The length of a row's literal without a trailing "0x": each slot below
// writes its own prefix.
size_t LiteralLength(const char* text, size_t n)
{
    // A literal ",0x" counts as 1 character; otherwise AppendHex behind it would give "0x0x10".
    if (n >= 2 && text[n - 2] == '0' && text[n - 1] == 'x')
        n -= 2;
    return n;
}

void AppendHex(CText& out, uint32_t n)
{
    char buf[10];
    char* p = buf + sizeof buf;
    // Digits come lowest first, so the buffer fills from its end; testing after the first digit
    // makes 0 print as "0x0".
    do {
        *--p = "0123456789abcdef"[n & 15];
        n >>= 4;
    } while (n != 0);
    out += "0x";
    out.append(p, static_cast<size_t>(buf + sizeof buf - p));
}

void AppendDecimal(CText& out, uint32_t n)
{
    char buf[10];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    out.append(p, static_cast<size_t>(buf + sizeof buf - p));
}

void AppendSigned16(CText& out, uint32_t imm)
{
    // Callers pass the whole word. 0xFFF8 becomes "-0x8", and 0x8000 becomes "-0x8000": widened to
    // 32 bits, its negation cannot overflow.
    const int32_t v = static_cast<int16_t>(imm & 0xFFFF);
    if (v < 0)
        out += '-';
    AppendHex(out, static_cast<uint32_t>(v < 0 ? -v : v));
}

// Register 0 by its name: m2c, which reads these sources, knows it by no other.
void AppendGpr(CText& out, uint32_t n)
{
    if (n == 0)
        out += "$zero";
    else
        out.AppendPadded(mips::kGprText[n].text, mips::kGprText[n].length);
}

void AppendRegister(CText& out, const char* prefix, uint32_t n)
{
    out += prefix;
    AppendDecimal(out, n);
}

// GNU as's spelling of a row: numbered coprocessor registers, decimal shift
// amounts, hexadecimal numbers with no fixed width, and the symbols and
// %hi/%lo texts the writer gives in place of destinations and immediates.
struct GasSyntax {
    const Operands& ops;

    template <size_t N>
    CText* Lead(CText* out, const char (&text)[N], size_t n, const mips::Fields& f) const
    {
        out->AppendPadded(text, LiteralLength(text, n));
        // Two operands make GNU as expand div and divu into a checked
        // sequence; $zero as the first asks for the bare instruction.
        if (f.Op() == 0 && (f.Funct() == 26 || f.Funct() == 27))
            *out += "$zero,";
        return out;
    }
    template <size_t N>
    CText* Literal(CText* out, const char (&text)[N], size_t n) const
    {
        out->AppendPadded(text, LiteralLength(text, n));
        return out;
    }
    CText* Put(CText* pOut, Slot slot, unsigned, const mips::Fields& f) const
    {
        CText& out = *pOut;
        const uint32_t nWord = f.word;
        switch (slot) {
        case Slot::None: break;
        case Slot::GprRs: AppendGpr(out, f.Rs()); break;
        case Slot::GprRt: AppendGpr(out, f.Rt()); break;
        case Slot::GprRd: AppendGpr(out, f.Rd()); break;
        case Slot::Sa: AppendDecimal(out, f.Sa()); break;
        case Slot::ImmS:
            if (!ops.immediate.empty())
                out += ops.immediate;
            else
                AppendSigned16(out, nWord);
            break;
        case Slot::ImmU:
            if (!ops.immediate.empty())
                out += ops.immediate;
            else
                AppendHex(out, f.Imm());
            break;
        case Slot::ImmX: AppendSigned16(out, nWord); break;
        case Slot::Branch: out += ops.target; break;
        case Slot::Jump:
            if (!ops.target.empty())
                out += ops.target;
            else
                AppendHex(out, f.jump());
            break;
        case Slot::Code:
            // break keeps two fields (bits 25..16, 15..6); a single number
            // would have to fit the first alone.
            if (f.Op() == 0 && f.Funct() == 13) {
                AppendHex(out, (nWord >> 16) & 0x3FF);
                out += ',';
                AppendHex(out, (nWord >> 6) & 0x3FF);
            } else {
                AppendHex(out, f.code());
            }
            break;
        case Slot::Cofun: AppendHex(out, f.cofun()); break;
        case Slot::Cp0RdSel: AppendRegister(out, "$", f.Rd()); break;
        case Slot::FprRt: AppendRegister(out, "$f", f.Rt()); break;
        case Slot::FprRd: AppendRegister(out, "$f", f.Rd()); break;
        case Slot::FcrRd:
        case Slot::C2dRd:
        case Slot::C2cRd: AppendRegister(out, "$", f.Rd()); break;
        case Slot::C2dRt: AppendRegister(out, "$", f.Rt()); break;
        case Slot::Sf:
        case Slot::V:
        case Slot::Mx:
        case Slot::Cv:
        case Slot::Lm: break;
        }
        return pOut;
    }
};

} // namespace

void CText::Grow(size_t nMore)
{
    // An empty text asked for 5 characters gets 256, the next growth gives at least 768; a piece
    // larger than that gets what it needs. Pointers and views into the old block are dead
    // afterwards.
    const size_t nCapacity = std::max(m_nSize + nMore, 2 * m_nCapacity + 256);
    std::unique_ptr<char[]> pData(new char[nCapacity]);
    // A text that never grew has a null block, which memcpy must not be given even for zero bytes.
    if (m_nSize != 0)
        std::memcpy(pData.get(), m_pData.get(), m_nSize);
    m_pData = std::move(pData);
    m_nCapacity = nCapacity;
}

void CText::CopyLong(char* d, const char* p, size_t n)
{
    std::memcpy(d, p, n);
}

CInstruction::CInstruction(uint32_t nWord, uint32_t nPc) : m_nWord(nWord), m_nPc(nPc), m_choice(mips::ChooseRow(nWord))
{
    switch (m_choice.kind) {
    case Choice::Refused:
    case Choice::Silent: return;
    case Choice::Gte: m_bWritable = true; return; // the command's fields fix every bit
    case Choice::Cop0Function: m_bWritable = nWord == m_choice.nFixed && m_choice.bGnu; return;
    case Choice::Row: break;
    }
    uint32_t mask = 0;
    for (Slot s : m_choice.row->slots)
        mask |= SlotMask(s);
    m_bWritable = (nWord & ~mask) == m_choice.nFixed && mips::AcceptedByGnuAs(m_choice.row->facts, nWord);
}

bool CInstruction::Append(CText& out, const Operands& ops) const
{
    if (!m_bWritable)
        return false;
    const uint32_t nWord = m_nWord;
    const uint32_t nPc = m_nPc;
    const RowChoice& c = m_choice;
    if (c.kind == Choice::Cop0Function) {
        out += c.pszText;
        return true;
    }
    if (c.kind == Choice::Gte) {
        const Row& row = *c.row;
        out += Mnemonic(row.fmt);
        if (row.slots[0] == Slot::Sf) {
            out += ' ';
            AppendDecimal(out, (nWord >> 19) & 1);
            if (row.slots[1] == Slot::V) // mvmva: sf, mx, v, cv, lm
                for (unsigned shift : {17u, 15u, 13u, 10u}) {
                    out += ',';
                    AppendDecimal(out, (nWord >> shift) & (shift == 10 ? 1 : 3));
                }
        }
        return true;
    }
    const Row& row = *c.row;
    if (row.slots[0] == Slot::Branch || row.slots[1] == Slot::Branch || row.slots[2] == Slot::Branch)
        if (ops.target.empty())
            return false;
    mips::FormatRow(row.format, mips::Fields{{nWord}, nPc}, GasSyntax{ops}, &out);
    return true;
}

TargetKind CInstruction::Target(uint32_t& nTarget) const
{
    if (!m_bWritable || m_choice.kind != Choice::Row || !m_choice.row->target)
        return TargetKind::None;
    nTarget = mips::Decode(m_nWord, m_nPc).target;
    // By the field the text names (a bal is written as the branch it is).
    switch (m_nWord >> 26) {
    case 2: return TargetKind::Jump;
    case 3: return TargetKind::Call;
    default: return TargetKind::Branch;
    }
}

bool CInstruction::TakesHi() const
{
    return m_choice.kind == Choice::Row && m_choice.row->facts.half == mips::Half::Hi && m_bWritable;
}

bool CInstruction::TakesLo() const
{
    return m_bWritable && m_choice.kind == Choice::Row && m_choice.row->facts.half == mips::Half::Lo;
}

void AppendGteMacros(CText& out)
{
    out += "/* The geometry coprocessor's commands, each its cop2 encoding. */\n";
    std::array<std::string_view, std::size(mips::kGteCommands)> done{};
    size_t nDone = 0;
    for (const mips::GteCommand& g : mips::kGteCommands) {
        const std::string_view name = Mnemonic(g.row.fmt);
        // Several rows may share a mnemonic, and GNU as rejects a second .macro of the same name,
        // so the first row alone defines it.
        if (std::find(done.begin(), done.begin() + nDone, name) != done.begin() + nDone)
            continue;
        done[nDone++] = name;
        // Bits the row requires to be one go into the constant; those the caller chooses are ORed
        // in from the macro's arguments, which default to 0.
        uint32_t value = g.value;
        if (g.sf == mips::Req::One)
            value |= 1u << 19;
        if (g.lm == mips::Req::One)
            value |= 1u << 10;
        out += ".macro ";
        out += name;
        const bool bSf = g.row.slots[0] == Slot::Sf;
        const bool bAll = g.row.slots[1] == Slot::V;
        if (bAll)
            out += " sf=0, mx=0, v=0, cv=0, lm=0";
        else if (bSf)
            out += " sf=0";
        out += "\n    cop2 ";
        AppendHex(out, value);
        if (bSf)
            out += " | (\\sf << 19)";
        if (bAll)
            out += " | (\\mx << 17) | (\\v << 15) | (\\cv << 13) | (\\lm << 10)";
        out += "\n.endm\n";
    }
}

// CSymbols::AddUser puts a '_' before a name that is reserved here.
bool IsReservedName(std::string_view name)
{
    // The table's names begin with "$", which r + 1 skips.
    for (const char* r : mips::names::kGpr)
        if (name == r + 1)
            return true;
    // Further register spellings, and symbols that the linker or the MIPS startup conventions give
    // a meaning of their own.
    static constexpr std::string_view kOthers[] = {
        "zero", "s8", "_gp", "_gp_disp", "_fdata", "_ftext", "_edata", "_end", "__start", "_start",
    };
    for (std::string_view r : kOthers)
        if (name == r)
            return true;
    for (const mips::GteCommand& g : mips::kGteCommands)
        if (name == Mnemonic(g.row.fmt))
            return true;
    // $0..$31 spelled without the dollar, and the writer's own local symbols.
    if (name.size() >= 2 && name[0] == '.' && name[1] == 'L')
        return true;
    // Names shaped like func_, D_ or jtbl_ ones pass: whether they clash depends on their address,
    // which CSymbols::Freeze checks.
    return false;
}

} // namespace gas
