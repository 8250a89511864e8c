// Instruction decoder: dispatch over the opcode rows and the row formatter.
#include "decoder/Decoder.h"

#include "decoder/DecoderTables.h"
#include "decoder/OpcodeRows.h"
#include "decoder/TextPieces.h"
#include "job/DisassemblyJob.h"

#include <cstring>

char g_szImmediate[8];

namespace {

using namespace mips;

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

char* PutName(char* out, const Name& name)
{
    return CopyExact(out, name.text, name.length);
}

// digits 0: as many as the number needs.
char* PutHex(char* out, uint32_t n, unsigned digits)
{
    const unsigned count = digits != 0 ? digits : SignificantDigits(n);
    return StoreExact(out, HexChars(n, count), count);
}

// The text goes to g_szImmediate as well, which holds the last immediate
// printed, as FormatSignedImmediate leaves it.
char* PutSignedImmediate(char* out, uint32_t imm)
{
    unsigned length = 0;
    const uint64_t chars = SignedImmediateChars(imm, length);
    StoreChars<uint64_t>(g_szImmediate, chars);
    return StoreExact(out, chars, length);
}

char* PutSlot(char* out, const Piece& piece, const Fields& f)
{
    switch (piece.slot) {
    case Slot::None: return out;
    case Slot::GprRs: return PutName(out, kGprText[f.rs()]);
    case Slot::GprRt: return PutName(out, kGprText[f.rt()]);
    case Slot::GprRd: return PutName(out, kGprText[f.rd()]);
    case Slot::Sa: return PutHex(out, f.sa(), piece.digits);
    case Slot::ImmS: return PutSignedImmediate(out, f.imm());
    case Slot::ImmU: return PutHex(out, f.imm(), piece.digits);
    case Slot::ImmX:
        return PutHex(out, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(f.imm()))), piece.digits);
    case Slot::Branch: return PutHex(out, f.branch(), piece.digits);
    case Slot::Jump: return PutHex(out, f.jump(), piece.digits);
    case Slot::Code: return PutHex(out, f.code(), piece.digits);
    case Slot::Cofun: return PutHex(out, f.cofun(), piece.digits);
    case Slot::Cp0RdSel: return PutName(out, kCp0Text[f.rd() * 8 + (f.word & 7)]);
    case Slot::FprRt: return PutName(out, kFprText[f.rt()]);
    case Slot::FprRd: return PutName(out, kFprText[f.rd()]);
    case Slot::FcrRd: return PutName(out, kFcrText[f.rd()]);
    case Slot::C2dRt: return PutName(out, kCop2DataText[f.rt()]);
    case Slot::C2dRd: return PutName(out, kCop2DataText[f.rd()]);
    case Slot::C2cRd: return PutName(out, kCop2ControlText[f.rd()]);
    case Slot::Sf: return PutName(out, kSfText[(f.word >> 19) & 1]);
    case Slot::V: return PutName(out, kVText[(f.word >> 15) & 3]);
    case Slot::Mx: return PutName(out, kMxText[(f.word >> 17) & 3]);
    case Slot::Cv: return PutName(out, kCvText[(f.word >> 13) & 3]);
    case Slot::Lm: return PutName(out, kLmText[(f.word >> 10) & 1]);
    }
    return out;
}

// Writes a row's compiled format: every piece's length is known before it is
// stored, so nothing is parsed, counted or copied byte by byte. Returns where
// the terminator went, so that nobody needs to count again.
char* FormatRow(const Row& row, const Fields& f, char* szText)
{
    const RowFormat& format = row.format;
    char* out = CopyExact(szText, format.lead, format.leadLength);
    for (unsigned i = 0; i < format.count; ++i) {
        const Piece& piece = format.pieces[i];
        out = PutSlot(out, piece, f);
        out = CopyExact(out, piece.literal, piece.length);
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
    unsigned nLength = 0;
    StoreChars<uint64_t>(g_szImmediate, SignedImmediateChars(nValue, nLength));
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
