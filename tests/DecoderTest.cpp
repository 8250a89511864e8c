// Decoder cases: one row per word with its text, result and target.
#include "decoder/Decoder.h"
#include "TestSupport.h"
#include "decoder/DecoderTables.h"
#include "decoder/Instruction.h"
#include "job/DisassemblyJob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

namespace {

// Checks the decoder on hand-picked words, from the printed text down to the facts behind it.
// Table rows go through DecodeWord, which hands back a result, a text and a target; further tests
// read words from an image through CDisassemblyJob, or compare mips::Decode and its facts with
// what DecodeWord reports. The outputs are preset before a decode, so that one left untouched can
// be told from one that was written. Two pieces of state outlive a call and are set explicitly
// where a test depends on them: the byte order and the text in g_szImmediate.
struct DecodeCase {
    uint32_t word;
    // Matters to branches and jumps, whose targets are worked out from it; most other rows leave
    // it at 0.
    uint32_t pc;
    // Separate from the text: jr with rd 1 (0x03E00808) is accepted yet prints nothing, while op
    // 63 is refused. A refused word can still report a target, as 0x04040001 does.
    bool result;
    const char* text; // "" for no text
    uint32_t target;  // FFFFFFFF for none
};

// Cannot be mistaken for a real destination, because branch and jump targets here are multiples of
// 4.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// clang-format off
const DecodeCase kCases[] = {
    {0x00000000, 0, true, "nop", kNone},
    {0x00000040, 0, true, "sll     $0,$0,0x01", kNone},
    {0x03E00008, 0, true, "jr      $ra", kNone},
    {0x03E00808, 0, true, "", kNone},                                  // jr with rd 1
    {0x03E10008, 0, true, "jr      $ra", kNone},                       // rt is not examined
    {0xFC000000, 0, false, "", kNone},                                 // op 63
    {0x1000FFFF, 0x80010000, true, "beq     $0,$0,0x80010000", 0x80010000},
    {0x0BFFFFFF, 0x8FFFFFFC, true, "j       0x9ffffffc", 0x9FFFFFFC},
    {0x0C004010, 0x80010008, true, "jal     0x80010040", 0x80010040},
    {0x2084FFFF, 0, true, "addi    $a0,$a0,-0x1", kNone},
    {0x20848000, 0, true, "addi    $a0,$a0,-0x8000", kNone},
    {0x20847FFF, 0, true, "addi    $a0,$a0,0x7fff", kNone},
    {0x3084FFFF, 0, true, "andi    $a0,$a0,0xffff", kNone},
    {0x3C1F0001, 0, true, "lui     $ra,0x0001", kNone},
    {0x27BDFFE8, 0, true, "addiu   $sp,$sp,-0x18", kNone},
    {0xAFBF0010, 0, true, "sw      $ra,0x10($sp)", kNone},
    {0x8FDE0000, 0, true, "lw      $fp,0x0($fp)", kNone},
    {0xC3A40004, 0, true, "ll      $a0,0x4($sp)", kNone},
    {0x18010004, 0, true, "", kNone},                                  // blez with rt 1
    {0x18800004, 0x100, true, "blez    $a0,0x00000114", 0x114},
    {0x1C800004, 0x100, true, "bgtz    $a0,0x00000114", 0x114},
    {0x7000003F, 0, true, "sdbbp    0", kNone},
    {0x70000002, 0, true, "", kNone},                                  // SPECIAL2 other than sdbbp
    {0x04040001, 0x1000, false, "", 0x1008},                           // REGIMM rt 4 leaves its target
    {0x04110003, 0x1000, true, "bgezal  $0,0x00001010", 0x1010},
    {0x0413FFFF, 0x1000, true, "bgezall $0,0x00001000", 0x1000},
    {0x0488FFFE, 0x1000, true, "tgei    $a0,0xfffffffe", kNone},
    {0x04897FFF, 0x1000, true, "tgeiu   $a0,0x00007fff", kNone},
    {0x0000000C, 0, true, "syscall 0x00000", kNone},
    {0x03FFFFCD, 0, true, "break   0xfffff", kNone},
    {0x00851021, 0, true, "addu    $v0,$a0,$a1", kNone},
    {0x0080F809, 0, true, "jalr    $ra,$a0", kNone},
    {0x00850018, 0, true, "mult    $a0,$a1", kNone},
    {0x00851018, 0, true, "", kNone},                                  // mult with rd 2
    {0x00000001, 0, false, "", kNone},                                 // SPECIAL funct 1
    {0x5085FFFF, 0x20, true, "beql    $a0,$a1,0x00000020", 0x20},
    {0x5C000000, 0, false, "", kNone},                                 // bgtzl is not decoded
    {0xBC000000, 0, false, "", kNone},                                 // cache
    {0xD4000000, 0, false, "", kNone},                                 // ldc1
    {0xF8000000, 0, true, "sdc2    vxy0,0x0($0)", kNone},
    // coprocessor 0
    {0x40086000, 0, true, "mfc0    $t0,Status", kNone},
    {0x40886001, 0, true, "mtc0    $t0,IntCtl", kNone},
    {0x4000F800, 0, true, "mfc0    $0,DESAVE", kNone},
    {0x40086004, 0, true, "mfc0    $t0,$12,4", kNone},                 // select without a name
    {0x400867F8, 0, true, "mfc0    $t0,Status", kNone},                // bits 3..10 are not examined
    {0x4000FFFF, 0, true, "mfc0    $0,$31,7", kNone},
    {0x40286000, 0, true, "", kNone},
    {0x40446000, 0, true, "", kNone},                                  // cfc0 has no row
    {0x42000001, 0, true, "tlbr", kNone},
    {0x42000002, 0, true, "tlbwi", kNone},
    {0x42000006, 0, true, "tlbwr", kNone},
    {0x42000008, 0, true, "tlbp", kNone},
    {0x42000010, 0, true, "rfe", kNone},
    {0x42000018, 0, true, "eret", kNone},
    {0x42000004, 0, true, "cop0    0x0000004", kNone},
    {0x42FFFF01, 0, true, "tlbr", kNone},                              // the funct field alone names it
    {0x43FFFFFF, 0, true, "cop0    0x1ffffff", kNone},
    {0x41000001, 0x1000, true, "bc0f    0x00001008", 0x1008},
    {0x41020001, 0x1000, false, "", 0x1008},
    {0x4101FFFF, 0x1000, true, "bc0t    0x00001000", 0x1000},
    // coprocessor 1
    {0x45000003, 0x1000, true, "bc1f    0x00001010", 0x1010},
    {0x4400F800, 0, true, "mfc1    $0,cp1r31", kNone},
    {0x4440F800, 0, true, "cfc1    $0,cp1cr31", kNone},
    {0x46000000, 0, true, "cop1    0x0000000", kNone},
    {0x44600000, 0, true, "", kNone},
    {0x4484F800, 0, true, "mtc1    $a0,cp1r31", kNone},
    {0x44C4F800, 0, true, "ctc1    $a0,cp1cr31", kNone},
    {0x4501FFFF, 0x1000, true, "bc1t    0x00001000", 0x1000},
    {0x4503FFFF, 0x1000, false, "", 0x1000},                           // bc1 with rt 3
    {0xE7E5FFFC, 0, true, "swc1    cp1r5,-0x4($ra)", kNone},
    {0xC4A40010, 0, true, "lwc1    cp1r4,0x10($a1)", kNone},
    // coprocessor 2
    {0x49000003, 0x1000, true, "bc2f    0x00001010", 0x1010},
    {0x48046800, 0, true, "mfc2    $a0,sxy1", kNone},
    {0x48C4F800, 0, true, "ctc2    $a0,flag", kNone},
    {0x4884B800, 0, true, "mtc2    $a0,cp2cr23", kNone},
    {0x4844D000, 0, true, "cfc2    $a0,h", kNone},
    {0x4901FFFF, 0x1000, true, "bc2t    0x00001000", 0x1000},
    {0x49100000, 0x1000, false, "", 0x1004},                           // bc2 with rt 16
    {0x48200000, 0, true, "", kNone},                                  // rs 1 with CO 0
    {0xEBE17FFF, 0, true, "swc2    vz0,0x7fff($ra)", kNone},
    {0x4A180001, 0, true, "rtps", kNone},
    {0x4A100001, 0, true, "cop2    0x0100001", kNone},
    {0x4A180401, 0, true, "cop2    0x0180401", kNone},
    {0x4AD80420, 0, true, "nct", kNone},
    {0x4AD80020, 0, true, "cop2    0x0d80020", kNone},
    {0x4A400012, 0, true, "mvmva   v0,multrm,addtr,nolimit", kNone},
    {0x4A4FE412, 0, true, "mvmva12 ir,nomult,noadd,limit", kNone},
    {0x4A1A0001, 0, true, "cop2    0x01a0001", kNone},                 // rtps with mx 1
    {0x4AF80416, 0, true, "ncdt", kNone},
    {0x4AF8002A, 0, true, "dpct", kNone},                              // same high bits as ncdt
    {0x4AF8042A, 0, true, "cop2    0x0f8042a", kNone},
    {0x4B98003D, 0, true, "gpf12", kNone},
    {0x4BA0003E, 0, true, "gpl  ", kNone},
    {0x4AA80428, 0, true, "sqr12", kNone},
    {0x4AA00428, 0, true, "sqr  ", kNone},
    {0x4B78000C, 0, true, "op12", kNone},
    {0x4B70000C, 0, true, "op  ", kNone},
    {0x4B400006, 0, true, "nclip", kNone},
    {0x4B480006, 0, true, "cop2    0x1480006", kNone},
    {0xC8378000, 0, true, "lwc2    cp2cr23,-0x8000($at)", kNone},
};
// clang-format on

TEST(Decoder, WordsGiveTheirTextResultAndTarget)
{
    for (const DecodeCase& c : kCases) {
        // Starts empty because a word without text leaves the buffer alone; the comparison with ""
        // relies on this.
        char text[500] = "";
        // Set afresh for each row, so that a target from the previous word cannot pass for this
        // one's.
        uint32_t target = kNone;
        const bool result = DecodeWord(c.word, c.pc, text, target);
        // The trace adds the word in hexadecimal to a failure of the three checks below, which
        // would otherwise not say which row failed.
        SCOPED_TRACE(testing::Message() << std::hex << "word 0x" << c.word);
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(text, c.text);
        // Checked whatever the result was. For 0x04040001 at 0x1000 the decode fails, yet the
        // target is 0x1000 + 4 + 1 * 4 = 0x1008.
        EXPECT_EQ(target, c.target);
    }
}

// The job reads each word through the byte-order indices and moves on by 4,
// also past a refused word.
TEST(Decoder, JobDecodesInEitherByteOrderAndStepsByFour)
{
    TempDir dir;
    // The length is given because the image holds zero bytes; without it the string would end at
    // the third byte. The twelve bytes are jr $ra in big-endian order, the same word in
    // little-endian order, then 0xFC000000, which the decoder refuses.
    WriteFile(dir.File("image.bin"), std::string("\x03\xE0\x00\x08\x08\x00\xE0\x03\xFC\x00\x00\x00", 12));
    CDisassemblyJob job(dir.File("image.bin"), 0, 11, 0x1000, dir.File("image.asm"), "", nullptr);
    // One row per word of the image, in file order; the rows cannot be reordered without changing
    // the image too.
    const struct {
        bool bLittleEndian;
        bool result;
        const char* text;
    } steps[] = {{false, true, "jr      $ra"}, {true, true, "jr      $ra"}, {false, false, ""}};
    for (uint32_t i = 0; i < std::size(steps); ++i) {
        // Switched between decodes of the same job, so the new order must take effect on the very
        // next word: bytes 08 00 E0 03 read as 0x03E00008 only in little-endian order.
        SetByteOrder(steps[i].bLittleEndian);
        char text[32] = "";
        uint32_t target = kNone;
        EXPECT_EQ(job.DecodeInstruction(text, target), steps[i].result);
        EXPECT_STREQ(text, steps[i].text);
        // jr takes its destination from a register, so there is no address to report, and the
        // refused word has none either.
        EXPECT_EQ(target, kNone);
        // The position after the three steps is 4, 8 and 12.
        EXPECT_EQ(job.m_nPos, 4 * (i + 1));
    }
    // The setting is not tied to the job and would carry over into later tests, so big-endian is
    // put back whichever order the last row used.
    SetByteOrder(false);
}

// What the rows say of a word, with its own fields applied: where it goes,
// what it writes, what it loads or stores, whether GNU as takes it back.
TEST(Decoder, InstructionFactsFollowTheWordsFields)
{
    using mips::Flow;
    // The expected facts for one word. A 0 in target or written stands for none, which works for
    // written because $0 can never hold a result.
    struct Case {
        uint32_t word;
        Flow flow;
        uint32_t target; // at 0x80010000
        uint32_t written;
        bool memory;
        // In the rows below, lui has Hi, while addiu, loads and stores have Lo; ori has None
        // although it carries an immediate as well.
        mips::Half half;
        bool gnu;
        const char* what;
    };
    // Branches count from the delay slot at 0x80010004, so an offset of 3 gives 0x80010004 + 12 =
    // 0x80010010. Jumps keep the top four bits of that address: index 0x03FFFFFF gives 0x0FFFFFFC,
    // and with the segment 0x8FFFFFFC.
    constexpr uint32_t kPc = 0x80010000;
    // Several rows differ in one field alone, to show that the opcode does not settle the facts.
    // bgezal on $0 always branches and counts as a Call, on $v0 it is a Branch, and both write
    // register 31.
    const Case cases[] = {
        {0x10000003, Flow::BranchAlways, 0x80010010, 0, false, mips::Half::None, true, "beq $0,$0"},
        {0x10400003, Flow::Branch, 0x80010010, 0, false, mips::Half::None, true, "beq $v0,$0"},
        {0x0411FFFF, Flow::Call, 0x80010000, 31, false, mips::Half::None, true, "bal (bgezal $0)"},
        {0x0451FFFF, Flow::Branch, 0x80010000, 31, false, mips::Half::None, true, "bgezal $v0 links"},
        {0x07F10001, Flow::Branch, 0x80010008, 31, false, mips::Half::None, false, "bgezal $ra: GNU as refuses"},
        {0x04010002, Flow::BranchAlways, 0x8001000C, 0, false, mips::Half::None, true, "bgez $0"},
        {0x0C004010, Flow::Call, 0x80010040, 31, false, mips::Half::None, true, "jal"},
        {0x08004010, Flow::Jump, 0x80010040, 0, false, mips::Half::None, true, "j"},
        {0x0BFFFFFF, Flow::Jump, 0x8FFFFFFC, 0, false, mips::Half::None, true, "j: the delay slot's segment"},
        {0x03E00008, Flow::JumpReg, 0, 0, false, mips::Half::None, true, "jr $ra"},
        {0x03E00808, Flow::JumpReg, 0, 0, false, mips::Half::None, true, "jr with rd set still jumps"},
        {0x0080F809, Flow::CallReg, 0, 31, false, mips::Half::None, true, "jalr $a0"},
        {0x00802009, Flow::CallReg, 0, 4, false, mips::Half::None, false, "jalr $a0,$a0: GNU as refuses"},
        {0x5C400003, Flow::None, 0, 0, false, mips::Half::None, true, "bgtzl: no row, goes nowhere"},
        {0x51000003, Flow::Branch, 0x80010010, 0, false, mips::Half::None, false, "beql: a later set's"},
        {0x45010004, Flow::Branch, 0x80010014, 0, false, mips::Half::None, true, "bc1t"},
        {0x45020004, Flow::None, 0, 0, false, mips::Half::None, true, "cop1 branch beyond true: none"},
        {0x8FA40010, Flow::None, 0, 4, true, mips::Half::Lo, true, "lw $a0,16($sp)"},
        {0xAFA40010, Flow::None, 0, 0, true, mips::Half::Lo, true, "sw"},
        {0xFBA40010, Flow::None, 0, 0, false, mips::Half::Lo, false, "sdc2: wider than a word"},
        {0xC8A40010, Flow::None, 0, 0, true, mips::Half::Lo, true, "lwc2 writes no general register"},
        {0x3C048001, Flow::None, 0, 4, false, mips::Half::Hi, true, "lui"},
        {0x24840010, Flow::None, 0, 4, false, mips::Half::Lo, true, "addiu"},
        {0x34840010, Flow::None, 0, 4, false, mips::Half::None, true, "ori"},
        {0x00851021, Flow::None, 0, 2, false, mips::Half::None, true, "addu"},
        {0x00850018, Flow::None, 0, 0, false, mips::Half::None, true, "mult"},
        {0x40046000, Flow::None, 0, 4, false, mips::Half::None, true, "mfc0"},
        {0x40846000, Flow::None, 0, 0, false, mips::Half::None, true, "mtc0"},
        {0x4A180001, Flow::None, 0, 0, false, mips::Half::None, true, "rtps"},
    };
    for (const Case& c : cases) {
        const mips::Instruction in = mips::Decode(c.word, kPc);
        EXPECT_EQ(in.flow, c.flow) << c.what;
        // The target is read only when the instruction says it has one; otherwise 0 stands in, to
        // match the rows without a destination.
        EXPECT_EQ(in.HasTarget() ? in.target : 0, c.target) << c.what;
        EXPECT_EQ(in.Written(), c.written) << c.what;
        // The written register can also be had from the word alone, without a full decode; both
        // ways must give the same number.
        EXPECT_EQ(mips::WrittenRegister(c.word), c.written) << c.what;
        EXPECT_EQ(in.AccessesMemory(), c.memory) << c.what;
        EXPECT_EQ(in.facts->half, c.half) << c.what;
        EXPECT_EQ(in.AcceptedByGnuAs(), c.gnu) << c.what;
        // A word whose opcode leads nowhere needs none of its fields: the
        // fast path and the maps agree on its facts.
        EXPECT_EQ(in.facts, &mips::FactsOf(c.word)) << c.what;
        // The listing reports the same destination for every branch it prints.
        char text[32] = "";
        uint32_t nTarget = kNone;
        size_t nLength = 0;
        // The guard is needed because DecodeWord may leave a target for a branch it refuses, as
        // for 0x4503FFFF in the table above, whereas mips::Decode reports none for such a word.
        // Only accepted words that printed text and have a target are compared.
        if (DecodeWord(c.word, kPc, text, nTarget, nLength) && nLength != 0 && in.HasTarget()) {
            EXPECT_EQ(nTarget, in.target) << c.what;
        }
    }
}

// The low 16 bits are taken as a signed number and printed as a sign and a magnitude.
TEST(Decoder, SignedImmediateText)
{
    // 0xFFF0 is -16 and prints as -0x10. 0x8000 is the lowest value, whose magnitude does not fit
    // a signed 16-bit number, and 0x12345 shows that higher bits are dropped.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0x0"}, {0x7FFF, "0x7fff"}, {0xFFFF, "-0x1"}, {0xFFF0, "-0x10"}, {0x8000, "-0x8000"}, {0x12345, "0x2345"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_STREQ(FormatSignedImmediate(value), text);
}

// The formatter copies names from tables of its own, built from the same
// lists as g_decoderTables: every register of every table must print as
// g_decoderTables spells it (cp0 selects without a name as "$rd,sel").
TEST(Decoder, EveryRegisterPrintsAsTheTablesSpellIt)
{
    const DecoderTables& t = g_decoderTables;
    // Returns a copy, since the buffer ends with the call. Address 0 will do because none of the
    // words built below has a target.
    auto decoded = [](uint32_t word) {
        char text[32] = "";
        uint32_t target = kNone;
        DecodeWord(word, 0, text, target);
        return std::string(text);
    };
    for (uint32_t r = 0; r < 32; ++r) {
        SCOPED_TRACE(testing::Message() << "register " << r);
        // r << 11 fills the rd field while rs and rt stay 0, so the tested name comes first and
        // both sources print as $0. For r = 2 the word is 0x00001021, addu $v0,$0,$0.
        EXPECT_EQ(decoded(0x00000021u | r << 11), std::string("addu    ") + t.gprNames[r] + ",$0,$0");
        // The same field names the coprocessor register in the moves below, with rt left at 0 for
        // the general register. The rs field picks the table: 0 for data registers, 2 for control
        // registers.
        EXPECT_EQ(decoded(0x44000000u | r << 11), std::string("mfc1    $0,") + t.fprNames[r]);
        EXPECT_EQ(decoded(0x44400000u | r << 11), std::string("cfc1    $0,") + t.fcrNames[r]);
        EXPECT_EQ(decoded(0x48000000u | r << 11), std::string("mfc2    $0,") + t.cop2DataNames[r]);
        EXPECT_EQ(decoded(0x48400000u | r << 11), std::string("cfc2    $0,") + t.cop2ControlNames[r]);
        for (uint32_t sel = 0; sel < 8; ++sel) {
            // The cp0 table holds eight selects per register: Status, register 12 select 0, is
            // entry 96. Entry 100, select 4, has no name, so the expected text is "$12,4".
            const char* name = t.cp0Names[r * 8 + sel];
            const std::string expected = name != nullptr ? name : "$" + std::to_string(r) + "," + std::to_string(sel);
            EXPECT_EQ(decoded(0x40000000u | r << 11 | sel), "mfc0    $0," + expected);
        }
    }
}

// A decode leaves the last immediate it printed in g_szImmediate, as
// FormatSignedImmediate would have.
TEST(Decoder, DecodeLeavesItsImmediateText)
{
    for (const auto& [word, immediate] : {std::pair{0x8FBF0010u, "0x10"}, std::pair{0x2084FFFFu, "-0x1"},
                                          std::pair{0x20848000u, "-0x8000"}, std::pair{0x27BD0000u, "0x0"}}) {
        // Puts "0x7fff" in the shared buffer first. None of the expected texts equals it, so a
        // decode that failed to update the buffer would be caught.
        FormatSignedImmediate(0x7FFF);
        char text[32] = "";
        uint32_t target = kNone;
        DecodeWord(word, 0, text, target);
        EXPECT_STREQ(g_szImmediate, immediate) << std::hex << word;
    }
}

// Callers that preset an empty string depend on this: a word without text must not disturb the
// buffer.
TEST(Decoder, NoTextIsWrittenWhenNoRowPrints)
{
    // Covers both ways of printing nothing: 0xFC000000 and 0x00000001 are refused, while
    // 0x03E00808 and 0x40286000 are accepted without text.
    for (uint32_t word : {0xFC000000u, 0x03E00808u, 0x00000001u, 0x40286000u}) {
        char text[500];
        // The filler makes stray writes visible. The terminator goes in afterwards, so the buffer
        // is an empty string followed by Z bytes.
        std::memset(text, 'Z', sizeof text);
        text[0] = '\0';
        uint32_t target = kNone;
        DecodeWord(word, 0, text, target);
        EXPECT_EQ(text[0], '\0');
        // An empty first byte alone would not prove the point, since a decoder could write a text
        // and then cut it off at the start; the second byte would then no longer be Z.
        EXPECT_EQ(text[1], 'Z') << std::hex << word;
    }
}

} // namespace
