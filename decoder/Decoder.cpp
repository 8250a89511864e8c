// Instruction decoder: dispatch over the opcode rows and the row formatter.
#include "decoder/Decoder.h"

#include "decoder/DecoderTables.h"
#include "decoder/OpcodeRows.h"
#include "job/DisassemblyJob.h"

#include <bit>
#include <cstring>

char g_szImmediate[8];

namespace {

using namespace mips;

constexpr char kHexLower[] = "0123456789abcdef";

struct Fields {
    uint32_t word;
    uint32_t pc;
    uint32_t op() const { return word >> 26; }
    uint32_t rs() const { return (word >> 21) & 31; }
    uint32_t rt() const { return (word >> 16) & 31; }
    uint32_t rd() const { return (word >> 11) & 31; }
    uint32_t sa() const { return (word >> 6) & 31; }
    uint32_t funct() const { return word & 63; }
    uint32_t imm() const { return word & 0xFFFF; }
    uint32_t code() const { return (word >> 6) & 0xFFFFF; }
    uint32_t cofun() const { return word & 0x1FFFFFF; }
    bool co() const { return (word >> 25) & 1; }
    uint32_t branch() const { return pc + 4 + (static_cast<uint32_t>(static_cast<int16_t>(imm())) << 2); }
    uint32_t jump() const { return ((pc + 4) & 0xF0000000u) + ((word & 0x3FFFFFF) << 2); }
};

// Text that stands in for a cp0 register and select without a name: the
// assembler's own spelling, "$12,4".
const char* Cp0Name(uint32_t rd, uint32_t sel, char* scratch)
{
    if (const char* name = g_decoderTables.cp0Names[rd * 8 + sel])
        return name;
    char* p = scratch;
    *p++ = '$';
    if (rd >= 10)
        *p++ = static_cast<char>('0' + rd / 10);
    *p++ = static_cast<char>('0' + rd % 10);
    *p++ = ',';
    *p++ = static_cast<char>('0' + sel);
    *p = '\0';
    return scratch;
}

// A slot is either a text or a number for "%x".
struct SlotValue {
    const char* text = nullptr;
    uint32_t number = 0;
};

SlotValue ValueOf(Slot s, const Fields& f, char* scratch)
{
    const DecoderTables& t = g_decoderTables;
    switch (s) {
    case Slot::None: return {};
    case Slot::GprRs: return {t.gprNames[f.rs()]};
    case Slot::GprRt: return {t.gprNames[f.rt()]};
    case Slot::GprRd: return {t.gprNames[f.rd()]};
    case Slot::Sa: return {nullptr, f.sa()};
    case Slot::ImmS: return {FormatSignedImmediate(f.imm())};
    case Slot::ImmU: return {nullptr, f.imm()};
    case Slot::ImmX: return {nullptr, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(f.imm())))};
    case Slot::Branch: return {nullptr, f.branch()};
    case Slot::Jump: return {nullptr, f.jump()};
    case Slot::Code: return {nullptr, f.code()};
    case Slot::Cofun: return {nullptr, f.cofun()};
    case Slot::Cp0RdSel: return {Cp0Name(f.rd(), f.word & 7, scratch)};
    case Slot::FprRt: return {t.fprNames[f.rt()]};
    case Slot::FprRd: return {t.fprNames[f.rd()]};
    case Slot::FcrRd: return {t.fcrNames[f.rd()]};
    case Slot::C2dRt: return {t.cop2DataNames[f.rt()]};
    case Slot::C2dRd: return {t.cop2DataNames[f.rd()]};
    case Slot::C2cRd: return {t.cop2ControlNames[f.rd()]};
    case Slot::Sf: return {t.sfSuffixes[(f.word >> 19) & 1]};
    case Slot::V: return {t.vNames[(f.word >> 15) & 3]};
    case Slot::Mx: return {t.mxNames[(f.word >> 17) & 3]};
    case Slot::Cv: return {t.cvNames[(f.word >> 13) & 3]};
    case Slot::Lm: return {t.lmNames[(f.word >> 10) & 1]};
    }
    return {};
}

// Digits are counted from the highest set bit and written from the last one
// backwards in place: no loop per padding zero, no copy from a scratch array.
char* AppendHex(char* out, uint32_t n, unsigned width)
{
    const unsigned significant = n == 0 ? 1u : (35u - static_cast<unsigned>(std::countl_zero(n))) / 4u;
    const unsigned count = width > significant ? width : significant;
    for (unsigned i = count; i > 0; --i) {
        out[i - 1] = kHexLower[n & 15];
        n >>= 4;
    }
    return out + count;
}

// Expands a row's format: "%s" takes a text, "%x" and "%0Nx" a number.
// Returns where the terminator went, so that nobody needs to count again.
char* FormatRow(const Row& row, const Fields& f, char* szText)
{
    char scratch[8];
    // Almost every mnemonic column is eight wide: one fixed-size move. A
    // variable-length memcpy here compiled to a slow string instruction.
    char* out = szText;
    if (row.lead == 8) {
        std::memcpy(out, row.fmt, 8);
        out += 8;
    } else {
        for (unsigned i = 0; i < row.lead; ++i)
            *out++ = row.fmt[i];
    }
    size_t slot = 0;
    for (const char* p = row.fmt + row.lead; *p != '\0'; ++p) {
        if (*p != '%') {
            *out++ = *p;
            continue;
        }
        unsigned width = 0;
        for (++p; *p >= '0' && *p <= '9'; ++p)
            width = width * 10 + static_cast<unsigned>(*p - '0');
        const SlotValue v = ValueOf(row.slots[slot++], f, scratch);
        if (*p == 's') {
            for (const char* s = v.text; *s != '\0'; ++s)
                *out++ = *s;
        } else {
            out = AppendHex(out, v.number, width);
        }
    }
    *out = '\0';
    return out;
}

bool CondHolds(Cond c, const Fields& f)
{
    switch (c) {
    case Cond::Always: return true;
    case Cond::RdZero: return f.rd() == 0;
    case Cond::RtZero: return f.rt() == 0;
    case Cond::Funct63: return f.funct() == 63;
    }
    return false;
}

// Whether a decode writes its text, or only marks that it would have
// written one (szText[0] set non-zero): pass 1 of a job needs no more.
enum class Text : bool { Mark, Write };

// Where a decode writes: the text, and where its terminator went once written.
struct Out {
    char* text;
    char* end = nullptr;
};

// A row that exists: prints when its condition holds, else stays silent.
template <Text kText>
bool Emit(const Row& row, const Fields& f, Out& out, uint32_t& nTarget)
{
    if (row.fmt == nullptr)
        return false;
    if (!CondHolds(row.cond, f))
        return true;
    if (row.target) {
        for (Slot s : row.slots) {
            if (s == Slot::Jump)
                nTarget = f.jump();
            else if (s == Slot::Branch)
                nTarget = f.branch();
        }
    }
    if constexpr (kText == Text::Write)
        out.end = FormatRow(row, f, out.text);
    else
        out.text[0] = row.fmt[0];
    return true;
}

bool Holds(Req r, uint32_t bit)
{
    return r == Req::Any || (r == Req::One) == (bit != 0);
}

const Row& GteRow(const Fields& f)
{
    const uint32_t value = f.word & kGteCommandMask;
    for (const GteCommand& g : kGteCommands) {
        if (g.value != value)
            continue;
        if (Holds(g.sf, (f.word >> 19) & 1) && Holds(g.lm, (f.word >> 10) & 1) &&
            (!g.bitsZero || ((f.word >> 13) & 0x3F) == 0))
            return g.row;
        break;
    }
    return kCopFallback[2];
}

template <Text kText>
bool DecodeCop(unsigned nCop, const Fields& f, Out& out, uint32_t& nTarget)
{
    const CopMap& map = kCop[nCop];
    if (f.rs() == 8) {
        nTarget = f.branch();
        if (f.rt() > 1)
            return false;
        return Emit<kText>(f.rt() == 0 ? map.branchFalse : map.branchTrue, f, out, nTarget);
    }
    if (f.rs() < map.moves.size() && map.moves[f.rs()].fmt != nullptr)
        return Emit<kText>(map.moves[f.rs()], f, out, nTarget);
    if (!f.co())
        return true;
    if (nCop == 0) {
        for (const Cop0Function& fn : kCop0Functions) {
            if (fn.funct == f.funct()) {
                if constexpr (kText == Text::Write)
                    out.end = std::strcpy(out.text, fn.text) + std::strlen(fn.text);
                else
                    out.text[0] = fn.text[0];
                return true;
            }
        }
        return Emit<kText>(kCopFallback[0], f, out, nTarget);
    }
    return Emit<kText>(nCop == 1 ? kCopFallback[1] : GteRow(f), f, out, nTarget);
}

template <Text kText>
bool Decode(uint32_t nWord, uint32_t nPc, Out& out, uint32_t& nTarget)
{
    const Fields f{nWord, nPc};
    const PrimaryRow& primary = kPrimary[f.op()];
    switch (primary.map) {
    case Map::Refuse: return false;
    case Map::Row: return Emit<kText>(primary.row, f, out, nTarget);
    case Map::Special:
        if (nWord == 0)
            return Emit<kText>(kNop, f, out, nTarget);
        return Emit<kText>(kSpecial[f.funct()], f, out, nTarget);
    case Map::Regimm: {
        // Branches and refused words leave their destination behind; the
        // trap rows have none to give.
        const Row& row = kRegimm[f.rt()];
        if (row.fmt == nullptr || row.target)
            nTarget = f.branch();
        return Emit<kText>(row, f, out, nTarget);
    }
    case Map::Cop0: return DecodeCop<kText>(0, f, out, nTarget);
    case Map::Cop1: return DecodeCop<kText>(1, f, out, nTarget);
    case Map::Cop2: return DecodeCop<kText>(2, f, out, nTarget);
    }
    return false;
}

} // namespace

const char* FormatSignedImmediate(uint32_t nValue)
{
    const uint32_t v = nValue & 0xFFFF;
    char* out = g_szImmediate;
    uint32_t magnitude = v;
    if (v & 0x8000) {
        *out++ = '-';
        magnitude = 0x10000 - v;
    }
    *out++ = '0';
    *out++ = 'x';
    *AppendHex(out, magnitude, 0) = '\0';
    return g_szImmediate;
}

bool DecodeWord(uint32_t nWord, uint32_t nPc, char* szText, uint32_t& nTarget)
{
    size_t nLength;
    return DecodeWord(nWord, nPc, szText, nTarget, nLength);
}

bool DecodeWord(uint32_t nWord, uint32_t nPc, char* szText, uint32_t& nTarget, size_t& nLength)
{
    Out out{szText};
    const bool bKnown = Decode<Text::Write>(nWord, nPc, out, nTarget);
    nLength = out.end != nullptr ? static_cast<size_t>(out.end - szText) : 0;
    return bKnown;
}

bool ProbeWord(uint32_t nWord, uint32_t nPc, bool& bText, uint32_t& nTarget)
{
    char mark[1] = {'\0'};
    Out out{mark};
    const bool bKnown = Decode<Text::Mark>(nWord, nPc, out, nTarget);
    bText = mark[0] != '\0';
    return bKnown;
}

bool CDisassemblyJob::DecodeInstruction(char* szText, uint32_t& nTarget, size_t* pLength)
{
    const uint32_t nWord = ReadWord(m_pData + m_nPos);
    const uint32_t nPc = m_nPos + g_nBaseAddress;
    m_nPos += 4;
    size_t nLength;
    const bool bKnown = DecodeWord(nWord, nPc, szText, nTarget, nLength);
    if (pLength != nullptr)
        *pLength = nLength;
    return bKnown;
}
