// Instruction decoder: dispatch over the opcode rows and the row formatter.
#include "decoder/Decoder.h"

#include "decoder/DecoderTables.h"
#include "decoder/Formatter.h"
#include "decoder/Instruction.h"
#include "decoder/OpcodeRows.h"
#include "decoder/RowChoice.h"
#include "decoder/TextPieces.h"

#include <array>
#include <cstring>
#include <iterator>
#include <utility>

thread_local char g_szImmediate[8];

namespace {

using namespace mips;

// digits 0: as many as the number needs.
[[gnu::always_inline]] inline char* PutHex(char* out, uint32_t n, unsigned digits)
{
    const unsigned count = digits != 0 ? digits : SignificantDigits(n);
    return StoreExact(out, HexChars(n, count), count);
}

// The text goes to g_szImmediate as well, which holds the last immediate
// printed, as FormatSignedImmediate leaves it. Its terminator is stored with
// it, so that 4 to 8 bytes always go as two overlapping moves, without a
// branch on the length: that byte is the text's terminator or is
// overwritten by the literal that follows the slot.
char* PutSignedImmediate(char* out, uint32_t imm)
{
    unsigned length = 0;
    const uint64_t chars = SignedImmediateChars(imm, length);
    StoreChars<uint64_t>(g_szImmediate, chars);
    StoreChars<uint32_t>(out, chars);
    StoreChars<uint32_t>(out + length - 3, chars >> (8 * (length - 3)));
    return out + length;
}

// The listing's spelling: the register names, numbers in hexadecimal with as
// many digits as the format fixes, destinations as addresses.
struct ListingSyntax {
    template <size_t N>
    [[gnu::always_inline]] char* Lead(char* out, const char (&text)[N], size_t n, const Fields&) const
    {
        std::memcpy(out, text, n);
        return out + n;
    }
    template <size_t N>
    [[gnu::always_inline]] char* Literal(char* out, const char (&text)[N], size_t n) const
    {
        std::memcpy(out, text, n);
        return out + n;
    }
    [[gnu::always_inline]] char* Put(char* out, Slot slot, unsigned digits, const Fields& f) const;
};

// Inlined into each row's writer, where the slot and the width are constants:
// the switch folds away.
[[gnu::always_inline]] inline char* ListingSyntax::Put(char* out, Slot slot, unsigned digits, const Fields& f) const
{
    switch (slot) {
    case Slot::None: return out;
    case Slot::GprRs: return PutName<kGprText>(out, f.Rs());
    case Slot::GprRt: return PutName<kGprText>(out, f.Rt());
    case Slot::GprRd: return PutName<kGprText>(out, f.Rd());
    case Slot::Sa: return PutHex(out, f.Sa(), digits);
    case Slot::ImmS: return PutSignedImmediate(out, f.Imm());
    case Slot::ImmU: return PutHex(out, f.Imm(), digits);
    case Slot::ImmX:
        return PutHex(out, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(f.Imm()))), digits);
    case Slot::Branch: return PutHex(out, f.branch(), digits);
    case Slot::Jump: return PutHex(out, f.jump(), digits);
    case Slot::Code: return PutHex(out, f.code(), digits);
    case Slot::Cofun: return PutHex(out, f.cofun(), digits);
    case Slot::Cp0RdSel: return PutName<kCp0Text>(out, f.Rd() * 8 + (f.word & 7));
    case Slot::FprRt: return PutName<kFprText>(out, f.Rt());
    case Slot::FprRd: return PutName<kFprText>(out, f.Rd());
    case Slot::FcrRd: return PutName<kFcrText>(out, f.Rd());
    case Slot::C2dRt: return PutName<kCop2DataText>(out, f.Rt());
    case Slot::C2dRd: return PutName<kCop2DataText>(out, f.Rd());
    case Slot::C2cRd: return PutName<kCop2ControlText>(out, f.Rd());
    case Slot::Sf: return PutName<kSfText>(out, (f.word >> 19) & 1);
    case Slot::V: return PutName<kVText>(out, (f.word >> 15) & 3);
    case Slot::Mx: return PutName<kMxText>(out, (f.word >> 17) & 3);
    case Slot::Cv: return PutName<kCvText>(out, (f.word >> 13) & 3);
    case Slot::Lm: return PutName<kLmText>(out, (f.word >> 10) & 1);
    }
    return out;
}

inline bool CondHolds(Cond c, const Fields& f)
{
    switch (c) {
    case Cond::Always: return true;
    case Cond::RdZero: return f.Rd() == 0;
    case Cond::RtZero: return f.Rt() == 0;
    case Cond::Funct63: return f.Funct() == 63;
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
// Inlined into each row's writer, where the row is a constant and all but
// the word's own tests fold away; pass 1 runs it over the row it is given.
template <Text kText, typename Format>
[[gnu::always_inline]] inline bool Emit(const Row& row, const Fields& f, Out& out, uint32_t& nTarget,
                                        [[maybe_unused]] Format format)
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
        out.end = format(f, out.text);
    else
        out.text[0] = row.fmt[0];
    return true;
}

// One function per row, its pieces unrolled, the mnemonic column and the
// literals stored as constants, every length but the names' and the signed
// immediates' known while compiling: no format string is interpreted per
// word. Returns where the terminator went, so that nobody needs to count
// again.
// clang-format off
template <const Row& (*RowAt)(size_t), size_t I>
constexpr const RowFormat& FormatOf()
{
    return RowAt(I).format;
}

template <const Row& (*RowAt)(size_t), size_t I>
char* FormatRowAt(const Fields& f, char* out)
{
    out = FormatRow<&FormatOf<RowAt, I>>(f, ListingSyntax{}, out);
    *out = '\0';
    return out;
}

// A row's whole decode once the map has chosen it: condition, target and
// text, with the row known while compiling.
using Writer = bool (*)(const Fields& f, Out& out, uint32_t& nTarget);

template <const Row& (*RowAt)(size_t), size_t I>
bool WriteRowAt(const Fields& f, Out& out, uint32_t& nTarget)
{
    static constexpr const Row& kRow = RowAt(I);
    return Emit<Text::Write>(kRow, f, out, nTarget, &FormatRowAt<RowAt, I>);
}

// The writers of a table, in its order; RowAt gives entry i's row.
template <const Row& (*RowAt)(size_t), size_t N>
constexpr std::array<Writer, N> Writers()
{
    return []<size_t... I>(std::index_sequence<I...>) {
        return std::array<Writer, N>{&WriteRowAt<RowAt, I>...};
    }(std::make_index_sequence<N>{});
}

constexpr const Row& PrimaryAt(size_t i) { return kPrimary[i].row; }
constexpr const Row& SpecialAt(size_t i) { return kSpecial[i]; }
constexpr const Row& RegimmAt(size_t i) { return kRegimm[i]; }
constexpr const Row& NopAt(size_t) { return kNop; }
constexpr const Row& CopFallbackAt(size_t i) { return kCopFallback[i]; }
constexpr const Row& GteAt(size_t i) { return kGteCommands[i].row; }
// clang-format on

// A coprocessor map's rows, flattened per coprocessor: the sixteen moves by
// rs, then the false and the true branch.
constexpr size_t kCopRows = 18;
constexpr const Row& CopRow(size_t i)
{
    const CopMap& map = kCop[i / kCopRows];
    const size_t k = i % kCopRows;
    return k < map.moves.size() ? map.moves[k] : k == map.moves.size() ? map.branchFalse : map.branchTrue;
}

// Funct 0 is sll but for the all-zero word: only the words of funct 0 pay
// for telling the two apart.
bool WriteShiftOrNop(const Fields& f, Out& out, uint32_t& nTarget)
{
    return f.word == 0 ? WriteRowAt<NopAt, 0>(f, out, nTarget) : WriteRowAt<SpecialAt, 0>(f, out, nTarget);
}

constexpr auto kSpecialWriters = [] {
    std::array<Writer, kSpecial.size()> w = Writers<SpecialAt, kSpecial.size()>();
    w[0] = &WriteShiftOrNop;
    return w;
}();
constexpr auto kRegimmWriters = Writers<RegimmAt, kRegimm.size()>();
constexpr auto kCopFallbackWriters = Writers<CopFallbackAt, std::size(kCopFallback)>();
constexpr auto kGteWriters = Writers<GteAt, std::size(kGteCommands)>();
constexpr auto kCopWriters = Writers<CopRow, kCop.size() * kCopRows>();

// Pass 2 calls the row's own writer; pass 1 examines the row.
template <Text kText>
[[gnu::always_inline]] inline bool EmitRow(const Row& row, Writer write, const Fields& f, Out& out, uint32_t& nTarget)
{
    if constexpr (kText == Text::Write)
        return write(f, out, nTarget);
    else
        return Emit<Text::Mark>(row, f, out, nTarget, nullptr);
}

bool Holds(Req r, uint32_t bit)
{
    return r == Req::Any || (r == Req::One) == (bit != 0);
}

// The geometry command's index in kGteCommands, or -1 for the fallback text.
int GteIndex(const Fields& f)
{
    const uint32_t value = f.word & kGteCommandMask;
    for (size_t i = 0; i < std::size(kGteCommands); ++i) {
        const GteCommand& g = kGteCommands[i];
        if (g.value != value)
            continue;
        if (Holds(g.sf, (f.word >> 19) & 1) && Holds(g.lm, (f.word >> 10) & 1) &&
            (!g.bitsZero || ((f.word >> 13) & 0x3F) == 0))
            return static_cast<int>(i);
        break;
    }
    return -1;
}

template <Text kText, unsigned nCop>
bool DecodeCop(const Fields& f, Out& out, uint32_t& nTarget)
{
    const CopMap& map = kCop[nCop];
    const size_t first = nCop * kCopRows;
    if (f.Rs() == 8) {
        nTarget = f.branch();
        if (f.Rt() > 1)
            return false;
        const size_t k = map.moves.size() + f.Rt();
        return EmitRow<kText>(CopRow(first + k), kCopWriters[first + k], f, out, nTarget);
    }
    if (f.Rs() < map.moves.size() && map.moves[f.Rs()].fmt != nullptr)
        return EmitRow<kText>(map.moves[f.Rs()], kCopWriters[first + f.Rs()], f, out, nTarget);
    if (!f.co())
        return true;
    if constexpr (nCop == 0) {
        for (const Cop0Function& fn : kCop0Functions) {
            if (fn.funct == f.Funct()) {
                if constexpr (kText == Text::Write)
                    out.end = std::strcpy(out.text, fn.text) + std::strlen(fn.text);
                else
                    out.text[0] = fn.text[0];
                return true;
            }
        }
    }
    if constexpr (nCop == 2) {
        if (const int i = GteIndex(f); i >= 0)
            return EmitRow<kText>(kGteCommands[i].row, kGteWriters[i], f, out, nTarget);
    }
    return EmitRow<kText>(kCopFallback[nCop], kCopFallbackWriters[nCop], f, out, nTarget);
}

template <Text kText>
bool DecodeSpecial(const Fields& f, Out& out, uint32_t& nTarget)
{
    if constexpr (kText == Text::Write) {
        return kSpecialWriters[f.Funct()](f, out, nTarget);
    } else {
        if (f.word == 0)
            return Emit<kText>(kNop, f, out, nTarget, nullptr);
        return Emit<kText>(kSpecial[f.Funct()], f, out, nTarget, nullptr);
    }
}

template <Text kText>
bool DecodeRegimm(const Fields& f, Out& out, uint32_t& nTarget)
{
    // Branches and refused words leave their destination behind; the trap
    // rows have none to give.
    const Row& row = kRegimm[f.Rt()];
    if (row.fmt == nullptr || row.target)
        nTarget = f.branch();
    return EmitRow<kText>(row, kRegimmWriters[f.Rt()], f, out, nTarget);
}

// Pass 2's first dispatch: a row's own writer, or the decoder of the map
// the opcode leads to. One indirect call instead of a switch over the maps
// followed by another.
template <size_t I>
constexpr Writer PrimaryWriter()
{
    switch (kPrimary[I].map) {
    case Map::Refuse:
    case Map::Row: return &WriteRowAt<PrimaryAt, I>;
    case Map::Special: return &DecodeSpecial<Text::Write>;
    case Map::Regimm: return &DecodeRegimm<Text::Write>;
    case Map::Cop0: return &DecodeCop<Text::Write, 0>;
    case Map::Cop1: return &DecodeCop<Text::Write, 1>;
    case Map::Cop2: return &DecodeCop<Text::Write, 2>;
    }
    return nullptr;
}

// clang-format off
constexpr auto kPrimaryWriters = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<Writer, kPrimary.size()>{PrimaryWriter<I>()...};
}(std::make_index_sequence<kPrimary.size()>{});
// clang-format on

template <Text kText>
bool Decode(uint32_t nWord, uint32_t nPc, Out& out, uint32_t& nTarget)
{
    const Fields f{{nWord}, nPc};
    if constexpr (kText == Text::Write) {
        return kPrimaryWriters[f.Op()](f, out, nTarget);
    } else {
        const PrimaryRow& primary = kPrimary[f.Op()];
        switch (primary.map) {
        case Map::Refuse: return false;
        case Map::Row: return Emit<kText>(primary.row, f, out, nTarget, nullptr);
        case Map::Special: return DecodeSpecial<kText>(f, out, nTarget);
        case Map::Regimm: return DecodeRegimm<kText>(f, out, nTarget);
        case Map::Cop0: return DecodeCop<kText, 0>(f, out, nTarget);
        case Map::Cop1: return DecodeCop<kText, 1>(f, out, nTarget);
        case Map::Cop2: return DecodeCop<kText, 2>(f, out, nTarget);
        }
        return false;
    }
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

namespace mips {

RowChoice ChooseRow(uint32_t nWord)
{
    const Fields f{{nWord}, 0};
    const uint32_t op = f.Op() << 26;
    auto rowChoice = [&f](const Row& row, uint32_t nFixed) {
        RowChoice c;
        if (row.fmt == nullptr)
            return c;
        c.kind = CondHolds(row.cond, f) ? Choice::Row : Choice::Silent;
        c.row = &row;
        c.nFixed = nFixed;
        return c;
    };
    const PrimaryRow& primary = kPrimary[f.Op()];
    switch (primary.map) {
    case Map::Refuse: return {};
    case Map::Row: return rowChoice(primary.row, op);
    case Map::Special: return nWord == 0 ? rowChoice(kNop, 0) : rowChoice(kSpecial[f.Funct()], f.Funct());
    case Map::Regimm: return rowChoice(kRegimm[f.Rt()], op | (f.Rt() << 16));
    case Map::Cop0:
    case Map::Cop1:
    case Map::Cop2: break;
    }
    const unsigned nCop = f.Op() - 16;
    const CopMap& map = kCop[nCop];
    if (f.Rs() == 8)
        return f.Rt() > 1 ? RowChoice{}
                          : rowChoice(f.Rt() == 0 ? map.branchFalse : map.branchTrue, op | (8u << 21) | (f.Rt() << 16));
    if (f.Rs() < map.moves.size() && map.moves[f.Rs()].fmt != nullptr)
        return rowChoice(map.moves[f.Rs()], op | (f.Rs() << 21));
    if (!f.co())
        return RowChoice{Choice::Silent};
    if (nCop == 0) {
        for (const Cop0Function& fn : kCop0Functions)
            if (fn.funct == f.Funct())
                return RowChoice{Choice::Cop0Function, nullptr, fn.text, -1, op | (1u << 25) | fn.funct, fn.gnu};
    }
    if (nCop == 2) {
        if (const int i = GteIndex(f); i >= 0)
            return RowChoice{Choice::Gte, &kGteCommands[i].row, nullptr, i, nWord};
    }
    return rowChoice(kCopFallback[nCop], op | (1u << 25));
}

} // namespace mips
