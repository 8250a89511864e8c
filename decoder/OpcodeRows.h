// Opcode rows: each map of the instruction set as constexpr data.
//
// A row is a format string, the fields that fill its slots in order, the
// condition under which it prints, and the instruction's facts: where it may
// go next, what it writes, what it reads or stores, whether it can take a
// %hi or %lo, whether GNU as writes it back and compilers emit it. A row
// whose condition fails is handled without text; a missing row refuses.
#pragma once

#include "decoder/RowFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace mips {

enum class Cond : uint8_t { Always, RdZero, RtZero, Funct63 };

// Where an instruction may go next. Branch, Jump and Call have a fixed
// destination; JumpReg and CallReg go where a register says.
enum class Flow : uint8_t {
    None,
    Branch,       // conditional, pc-relative
    BranchAlways, // beq $0,$0 / bgez $0
    Jump,         // j
    Call,         // jal, bal
    JumpReg,      // jr
    CallReg,      // jalr
};

constexpr bool HasDestination(Flow f)
{
    return f == Flow::Branch || f == Flow::BranchAlways || f == Flow::Jump || f == Flow::Call;
}

// The general register field an instruction writes (Ra: $ra itself).
enum class Writes : uint8_t { None, Rt, Rd, Ra };
enum class Access : uint8_t { None, Load, Store };
// Which half of an address the 16-bit immediate may stand for.
enum class Half : uint8_t { None, Hi, Lo };
// When the word's own fields turn a branch into another flow: beq $0,$0 and
// bgez $0 always go, bgezal $0 is a call (bal).
enum class Zero : uint8_t { None, RsRtAlways, RsAlways, RsCall };
// A word GNU as writes otherwise although the row is its own: jalr with one
// register twice, bltzal and bgezal on $ra, which they would overwrite.
enum class GnuUnless : uint8_t { None, RsIsRd, RsIsRa };

struct Facts {
    Flow flow = Flow::None;
    Zero zero = Zero::None;
    bool links = false; // leaves the return address in the register it writes
    Writes writes = Writes::None;
    Access access = Access::None;
    uint8_t width = 0; // bytes loaded or stored
    Half half = Half::None;
    // GNU as (-march=r3000, .set noreorder, .set noat) turns the row's text
    // back into exactly this word; the R3000 compilers emit it. Both false
    // for rows of later instruction sets and EJTAG.
    bool gnu = true;
    GnuUnless gnuUnless = GnuUnless::None;
    bool compiled = true;
};

namespace facts {
// clang-format off
constexpr Facts Later(Facts f) { f.gnu = false; f.compiled = false; return f; }
constexpr Facts kNone{};
constexpr Facts kBranch{.flow = Flow::Branch};
constexpr Facts kJump{.flow = Flow::Jump};
constexpr Facts kCall{.flow = Flow::Call, .links = true, .writes = Writes::Ra};
constexpr Facts kBranchLink{.flow = Flow::Branch, .links = true, .writes = Writes::Ra, .gnuUnless = GnuUnless::RsIsRa};
// bgezal $0 is bal.
constexpr Facts kBranchLinkOrCall{.flow = Flow::Branch, .zero = Zero::RsCall, .links = true, .writes = Writes::Ra, .gnuUnless = GnuUnless::RsIsRa};
constexpr Facts kJumpReg{.flow = Flow::JumpReg};
constexpr Facts kCallReg{.flow = Flow::CallReg, .links = true, .writes = Writes::Rd, .gnuUnless = GnuUnless::RsIsRd};
constexpr Facts kRt{.writes = Writes::Rt};
constexpr Facts kRd{.writes = Writes::Rd};
constexpr Facts kLo{.writes = Writes::Rt, .half = Half::Lo};
constexpr Facts kHi{.writes = Writes::Rt, .half = Half::Hi};
constexpr Facts Load(uint8_t width, Writes w = Writes::Rt) { return {.writes = w, .access = Access::Load, .width = width, .half = Half::Lo}; }
constexpr Facts Store(uint8_t width) { return {.access = Access::Store, .width = width, .half = Half::Lo}; }
// clang-format on
} // namespace facts

struct Row {
    const char* fmt = nullptr; // null: no row, the word is refused
    std::array<Slot, 5> slots{};
    Cond cond = Cond::Always;
    bool target = false; // reports a fixed destination: the facts' flow has one
    Facts facts{};
    // fmt as the formatter writes it, derived when the table is built: no
    // format string is parsed while words are decoded.
    RowFormat format{};

    constexpr Row() = default;
    constexpr Row(const char* f, std::array<Slot, 5> s = {}, Cond c = Cond::Always, Facts fa = {})
        : fmt(f), slots(s), cond(c), target(HasDestination(fa.flow)), facts(fa), format(CompileFormat(f, s))
    {
    }
};

// How the primary opcode dispatches.
enum class Map : uint8_t { Refuse, Row, Special, Regimm, Cop0, Cop1, Cop2 };

struct PrimaryRow {
    Map map = Map::Refuse;
    Row row{};
};

using S = Slot;

// clang-format off
// Primary opcodes, by op (bits 31..26).
//      0        1        2        3        4        5        6        7
//  0 SPECIAL  REGIMM   j        jal      beq      bne      blez     bgtz
//  1 addi     addiu    slti     sltiu    andi     ori      xori     lui
//  2 COP0     COP1     COP2     -        beql     bnel     -        -
//  3 -        -        -        -        SPECIAL2 -        -        -
//  4 lb       lh       lwl      lw       lbu      lhu      lwr      -
//  5 sb       sh       swl      sw       -        -        swr      -
//  6 ll       lwc1     lwc2     -        -        -        -        -
//  7 -        swc1     swc2     -        -        -        sdc2     -
constexpr std::array<PrimaryRow, 64> kPrimary = [] {
    std::array<PrimaryRow, 64> t{};
    auto row = [&](int op, const char* fmt, std::array<Slot, 5> slots, Facts f, Cond cond = Cond::Always) {
        t[op] = {Map::Row, {fmt, slots, cond, f}};
    };
    using namespace facts;
    t[0].map = Map::Special;
    t[1].map = Map::Regimm;
    row(2, "j       0x%08x", {S::Jump}, kJump);
    row(3, "jal     0x%08x", {S::Jump}, kCall);
    row(4, "beq     %s,%s,0x%08x", {S::GprRs, S::GprRt, S::Branch}, {.flow = Flow::Branch, .zero = Zero::RsRtAlways});
    row(5, "bne     %s,%s,0x%08x", {S::GprRs, S::GprRt, S::Branch}, kBranch);
    row(6, "blez    %s,0x%08x", {S::GprRs, S::Branch}, kBranch, Cond::RtZero);
    row(7, "bgtz    %s,0x%08x", {S::GprRs, S::Branch}, kBranch, Cond::RtZero);
    row(8, "addi    %s,%s,%s", {S::GprRt, S::GprRs, S::ImmS}, kLo);
    row(9, "addiu   %s,%s,%s", {S::GprRt, S::GprRs, S::ImmS}, kLo);
    row(10, "slti    %s,%s,%s", {S::GprRt, S::GprRs, S::ImmS}, kRt);
    row(11, "sltiu   %s,%s,%s", {S::GprRt, S::GprRs, S::ImmS}, kRt);
    row(12, "andi    %s,%s,0x%04x", {S::GprRt, S::GprRs, S::ImmU}, kRt);
    row(13, "ori     %s,%s,0x%04x", {S::GprRt, S::GprRs, S::ImmU}, kRt);
    row(14, "xori    %s,%s,0x%04x", {S::GprRt, S::GprRs, S::ImmU}, kRt);
    row(15, "lui     %s,0x%04x", {S::GprRt, S::ImmU}, kHi);
    t[16].map = Map::Cop0;
    t[17].map = Map::Cop1;
    t[18].map = Map::Cop2;
    row(20, "beql    %s,%s,0x%08x", {S::GprRs, S::GprRt, S::Branch}, Later(kBranch));
    row(21, "bnel    %s,%s,0x%08x", {S::GprRs, S::GprRt, S::Branch}, Later(kBranch));
    row(28, "sdbbp    %x", {S::Code}, Later(kNone), Cond::Funct63);
    row(32, "lb      %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Load(1));
    row(33, "lh      %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Load(2));
    row(34, "lwl     %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Load(4));
    row(35, "lw      %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Load(4));
    row(36, "lbu     %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Load(1));
    row(37, "lhu     %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Load(2));
    row(38, "lwr     %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Load(4));
    row(40, "sb      %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Store(1));
    row(41, "sh      %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Store(2));
    row(42, "swl     %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Store(4));
    row(43, "sw      %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Store(4));
    row(46, "swr     %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Store(4));
    row(48, "ll      %s,%s(%s)", {S::GprRt, S::ImmS, S::GprRs}, Later(Load(4)));
    row(49, "lwc1    %s,%s(%s)", {S::FprRt, S::ImmS, S::GprRs}, Load(4, Writes::None));
    row(50, "lwc2    %s,%s(%s)", {S::C2dRt, S::ImmS, S::GprRs}, Load(4, Writes::None));
    row(57, "swc1    %s,%s(%s)", {S::FprRt, S::ImmS, S::GprRs}, Store(4));
    row(58, "swc2    %s,%s(%s)", {S::C2dRt, S::ImmS, S::GprRs}, Store(4));
    row(62, "sdc2    %s,%s(%s)", {S::C2dRt, S::ImmS, S::GprRs}, Later(Store(8)));
    return t;
}();

// The all-zero word, the only one that reads as nop.
constexpr Row kNop{"nop", {}, Cond::Always, facts::kNone};

// SPECIAL, by funct (bits 5..0).
//      0        1        2        3        4        5        6        7
//  0 sll      -        srl      sra      sllv     -        srlv     srav
//  1 jr       jalr     -        -        syscall  break    -        -
//  2 mfhi     mthi     mflo     mtlo     -        -        -        -
//  3 mult     multu    div      divu     -        -        -        -
//  4 add      addu     sub      subu     and      or       xor      nor
//  5 -        -        slt      sltu     -        -        -        -
constexpr std::array<Row, 64> kSpecial = [] {
    std::array<Row, 64> t{};
    auto row = [&](int funct, const char* fmt, std::array<Slot, 5> slots, Facts f, Cond cond = Cond::Always) {
        t[funct] = {fmt, slots, cond, f};
    };
    using namespace facts;
    row(0, "sll     %s,%s,0x%02x", {S::GprRd, S::GprRt, S::Sa}, kRd);
    row(2, "srl     %s,%s,0x%02x", {S::GprRd, S::GprRt, S::Sa}, kRd);
    row(3, "sra     %s,%s,0x%02x", {S::GprRd, S::GprRt, S::Sa}, kRd);
    row(4, "sllv    %s,%s,%s", {S::GprRd, S::GprRt, S::GprRs}, kRd);
    row(6, "srlv    %s,%s,%s", {S::GprRd, S::GprRt, S::GprRs}, kRd);
    row(7, "srav    %s,%s,%s", {S::GprRd, S::GprRt, S::GprRs}, kRd);
    row(8, "jr      %s", {S::GprRs}, kJumpReg, Cond::RdZero);
    row(9, "jalr    %s,%s", {S::GprRd, S::GprRs}, kCallReg);
    row(12, "syscall 0x%05x", {S::Code}, kNone);
    row(13, "break   0x%05x", {S::Code}, kNone);
    row(16, "mfhi    %s", {S::GprRd}, kRd);
    row(17, "mthi    %s", {S::GprRs}, kNone, Cond::RdZero);
    row(18, "mflo    %s", {S::GprRd}, kRd);
    row(19, "mtlo    %s", {S::GprRs}, kNone, Cond::RdZero);
    row(24, "mult    %s,%s", {S::GprRs, S::GprRt}, kNone, Cond::RdZero);
    row(25, "multu   %s,%s", {S::GprRs, S::GprRt}, kNone, Cond::RdZero);
    row(26, "div     %s,%s", {S::GprRs, S::GprRt}, kNone, Cond::RdZero);
    row(27, "divu    %s,%s", {S::GprRs, S::GprRt}, kNone, Cond::RdZero);
    row(32, "add     %s,%s,%s", {S::GprRd, S::GprRs, S::GprRt}, kRd);
    row(33, "addu    %s,%s,%s", {S::GprRd, S::GprRs, S::GprRt}, kRd);
    row(34, "sub     %s,%s,%s", {S::GprRd, S::GprRs, S::GprRt}, kRd);
    row(35, "subu    %s,%s,%s", {S::GprRd, S::GprRs, S::GprRt}, kRd);
    row(36, "and     %s,%s,%s", {S::GprRd, S::GprRs, S::GprRt}, kRd);
    row(37, "or      %s,%s,%s", {S::GprRd, S::GprRs, S::GprRt}, kRd);
    row(38, "xor     %s,%s,%s", {S::GprRd, S::GprRs, S::GprRt}, kRd);
    row(39, "nor     %s,%s,%s", {S::GprRd, S::GprRs, S::GprRt}, kRd);
    row(42, "slt     %s,%s,%s", {S::GprRd, S::GprRs, S::GprRt}, kRd);
    row(43, "sltu    %s,%s,%s", {S::GprRd, S::GprRs, S::GprRt}, kRd);
    return t;
}();

// REGIMM, by rt (bits 20..16). Every word of this map stores its branch
// target before it prints or is refused; the trap rows have no destination
// and print their immediate sign-extended to 32 bits.
//      0        1        2        3        4        5        6        7
//  0 bltz     bgez     bltzl    bgezl    -        -        -        -
//  1 tgei     tgeiu    -        -        -        -        -        -
//  2 bltzal   bgezal   bltzall  bgezall  -        -        -        -
//  3 -        -        -        -        -        -        -        -
constexpr std::array<Row, 32> kRegimm = [] {
    std::array<Row, 32> t{};
    auto row = [&](int rt, const char* fmt, std::array<Slot, 5> slots, Facts f) {
        t[rt] = {fmt, slots, Cond::Always, f};
    };
    using namespace facts;
    row(0, "bltz    %s,0x%08x", {S::GprRs, S::Branch}, kBranch);
    row(1, "bgez    %s,0x%08x", {S::GprRs, S::Branch}, {.flow = Flow::Branch, .zero = Zero::RsAlways});
    row(2, "bltzl   %s,0x%08x", {S::GprRs, S::Branch}, Later(kBranch));
    row(3, "bgezl   %s,0x%08x", {S::GprRs, S::Branch}, Later(kBranch));
    row(8, "tgei    %s,0x%08x", {S::GprRs, S::ImmX}, Later(kNone));
    row(9, "tgeiu   %s,0x%08x", {S::GprRs, S::ImmX}, Later(kNone));
    row(16, "bltzal  %s,0x%08x", {S::GprRs, S::Branch}, kBranchLink);
    row(17, "bgezal  %s,0x%08x", {S::GprRs, S::Branch}, kBranchLinkOrCall);
    row(18, "bltzall %s,0x%08x", {S::GprRs, S::Branch}, Later(kBranchLink));
    row(19, "bgezall %s,0x%08x", {S::GprRs, S::Branch}, Later(kBranchLink));
    return t;
}();

// One coprocessor's moves (by rs) and its two branches (rs 8, by rt 0 and 1).
struct CopMap {
    std::array<Row, 16> moves{};
    Row branchFalse{};
    Row branchTrue{};
};

constexpr CopMap MakeCopMap(const char* mf, Slot mfReg, const char* cf, Slot cfReg, const char* mt, Slot mtReg,
                            const char* ct, Slot ctReg, const char* bf, const char* bt)
{
    CopMap m{};
    // Moves from the coprocessor write rt; moves to it write no general register.
    if (mf != nullptr)
        m.moves[0] = {mf, {S::GprRt, mfReg}, Cond::Always, facts::kRt};
    if (cf != nullptr)
        m.moves[2] = {cf, {S::GprRt, cfReg}, Cond::Always, facts::kRt};
    if (mt != nullptr)
        m.moves[4] = {mt, {S::GprRt, mtReg}};
    if (ct != nullptr)
        m.moves[6] = {ct, {S::GprRt, ctReg}};
    m.branchFalse = {bf, {S::Branch}, Cond::Always, facts::kBranch};
    m.branchTrue = {bt, {S::Branch}, Cond::Always, facts::kBranch};
    return m;
}

// Coprocessors 0, 1 and 2.
constexpr std::array<CopMap, 3> kCop = {
    MakeCopMap("mfc0    %s,%s", S::Cp0RdSel, nullptr, S::None, "mtc0    %s,%s", S::Cp0RdSel, nullptr, S::None,
               "bc0f    0x%08x", "bc0t    0x%08x"),
    MakeCopMap("mfc1    %s,%s", S::FprRd, "cfc1    %s,%s", S::FcrRd, "mtc1    %s,%s", S::FprRd, "ctc1    %s,%s",
               S::FcrRd, "bc1f    0x%08x", "bc1t    0x%08x"),
    MakeCopMap("mfc2    %s,%s", S::C2dRd, "cfc2    %s,%s", S::C2cRd, "mtc2    %s,%s", S::C2dRd, "ctc2    %s,%s",
               S::C2cRd, "bc2f    0x%08x", "bc2t    0x%08x"),
};

// Fallback texts of coprocessor operations (CO set) that no row names.
constexpr Row kCopFallback[3] = {
    {"cop0    0x%07x", {S::Cofun}},
    {"cop1    0x%07x", {S::Cofun}},
    {"cop2    0x%07x", {S::Cofun}},
};

// System coprocessor control functions, by funct.
struct Cop0Function {
    uint8_t funct;
    const char* text;
    bool gnu = true; // as Facts::gnu: eret is of a later instruction set
};
constexpr Cop0Function kCop0Functions[] = {
    {1, "tlbr"}, {2, "tlbwi"}, {6, "tlbwr"}, {8, "tlbp"}, {16, "rfe"}, {24, "eret", false},
};

// Geometry commands. The command value is the word AND 0x1F01BFF; a row
// prints only when its requirements on sf, lm and bits 13..18 hold.
constexpr uint32_t kGteCommandMask = 0x1F01BFF;
enum class Req : uint8_t { Zero, One, Any };

struct GteCommand {
    uint32_t value;
    Row row;
    Req sf;
    Req lm;
    bool bitsZero; // mx, v and cv must all be 0
};

constexpr GteCommand kGteCommands[] = {
    // value      text                                           sf        lm        13..18 zero
    {0x0100001, {"rtps"}, Req::One, Req::Zero, true},
    {0x0200030, {"rtpt"}, Req::One, Req::Zero, true},
    {0x0400012, {"mvmva%s %s,%s,%s,%s", {S::Sf, S::V, S::Mx, S::Cv, S::Lm}}, Req::Any, Req::Any, false},
    {0x0600029, {"dcpl"}, Req::One, Req::Zero, true},
    {0x0700010, {"dpcs"}, Req::One, Req::Zero, true},
    {0x0900011, {"intpl"}, Req::One, Req::Zero, true},
    {0x0A00028, {"sqr%s", {S::Sf}}, Req::Any, Req::One, true},
    {0x0C0001E, {"ncs"}, Req::One, Req::One, true},
    {0x0D00020, {"nct"}, Req::One, Req::One, true},
    {0x0E00013, {"ncds"}, Req::One, Req::One, true},
    {0x0F00016, {"ncdt"}, Req::One, Req::One, true},
    {0x0F0002A, {"dpct"}, Req::One, Req::Zero, true},
    {0x100001B, {"nccs"}, Req::One, Req::One, true},
    {0x110003F, {"ncct"}, Req::One, Req::One, true},
    {0x1200014, {"cdp"}, Req::One, Req::One, true},
    {0x130001C, {"cc"}, Req::One, Req::One, true},
    {0x1400006, {"nclip"}, Req::Zero, Req::Zero, true},
    {0x150002D, {"avsz3"}, Req::One, Req::Zero, true},
    {0x160002E, {"avsz4"}, Req::One, Req::Zero, true},
    {0x170000C, {"op%s", {S::Sf}}, Req::Any, Req::Zero, true},
    {0x190003D, {"gpf%s", {S::Sf}}, Req::Any, Req::Zero, true},
    {0x1A0003E, {"gpl%s", {S::Sf}}, Req::Any, Req::Zero, true},
};
// clang-format on

// ---- compile-time checks: no row can overflow the 31-character text -------

constexpr size_t MaxTextLength(const Row& r)
{
    if (r.fmt == nullptr)
        return 0;
    size_t n = 0;
    size_t slot = 0;
    for (const char* p = r.fmt; *p != '\0'; ++p) {
        if (*p != '%') {
            ++n;
            continue;
        }
        size_t width = 0;
        ++p;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + static_cast<size_t>(*p++ - '0');
        const size_t w = SlotWidth(r.slots[slot++]);
        n += w > width ? w : width;
    }
    return n;
}

template <size_t N>
constexpr size_t MaxTextLength(const std::array<Row, N>& rows)
{
    size_t m = 0;
    for (const Row& r : rows)
        m = MaxTextLength(r) > m ? MaxTextLength(r) : m;
    return m;
}

constexpr size_t kMaxText = 31;
static_assert([] {
    for (const PrimaryRow& p : kPrimary)
        if (MaxTextLength(p.row) > kMaxText)
            return false;
    for (const CopMap& c : kCop)
        if (MaxTextLength(c.moves) > kMaxText || MaxTextLength(c.branchFalse) > kMaxText ||
            MaxTextLength(c.branchTrue) > kMaxText)
            return false;
    for (const GteCommand& g : kGteCommands)
        if (MaxTextLength(g.row) > kMaxText)
            return false;
    return MaxTextLength(kSpecial) <= kMaxText && MaxTextLength(kRegimm) <= kMaxText;
}());

} // namespace mips
