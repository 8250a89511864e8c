// The assembler source: GNU as and ld turn it back into the span's bytes, and with the analysis's
// references into the bytes the compiler's own link gives at another address.
#include "ExecutableFixture.h"
#include "TestSupport.h"

#include "analysis/Analysis.h"
#include "gas/GasJob.h"
#include "gas/GasSymbols.h"
#include "gas/GasSyntax.h"
#include "gas/GasWriter.h"
#include "support/WholeImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

bool HaveBinutils()
{
    static const bool bHave = std::system("command -v mipsel-linux-gnu-as >/dev/null 2>&1 && "
                                          "command -v mipsel-linux-gnu-ld >/dev/null 2>&1 && "
                                          "command -v mipsel-linux-gnu-objcopy >/dev/null 2>&1") == 0;
    return bHave;
}

#define SKIP_WITHOUT_BINUTILS()                                                                                        \
    if (!HaveBinutils())                                                                                               \
    GTEST_SKIP() << "binutils-mipsel-linux-gnu is not installed"

std::string Hex(uint32_t n)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "0x%08X", n);
    return buf;
}

// Assembles and links a source at nBase with the commands the README gives;
// returns the linked bytes, or fails the test with the tools' messages.
std::string Build(const TempDir& dir, const std::string& strSource, uint32_t nBase, bool bLittle)
{
    WriteFile(dir.File("t.s"), strSource);
    const std::string ld = bLittle ? "mipsel-linux-gnu-ld" : "mipsel-linux-gnu-ld -EB";
    const std::string cmd = "cd '" + dir.File("") + "' && rm -f t.o t.elf t.bin && " +
                            "mipsel-linux-gnu-as -march=r3000 " + (bLittle ? "-EL" : "-EB") + " -o t.o t.s 2> log && " +
                            ld + " -nostdlib -Ttext=" + Hex(nBase) + " -e " + Hex(nBase) +
                            " -o t.elf t.o 2>> log && mipsel-linux-gnu-objcopy -O binary -R .reginfo"
                            " -R .MIPS.abiflags -R .gnu.attributes -R .pdr t.elf t.bin 2>> log";
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "the tools refused the source:\n" << ReadFile(dir.File("log"));
        return {};
    }
    return ReadFile(dir.File("t.bin"));
}

struct Written {
    std::string strSource;
    gas::WriteStats stats;
};

// Every aligned word of the span called code, one function over it all: the
// writer's instruction forms are what these tests are about, and the real
// analysis would call most random words data.
analysis::Result EveryWordCode(const analysis::ImageView& image)
{
    analysis::Result r;
    const uint32_t a = image.nBase + image.nStart;
    const uint32_t e = a + (image.nEnd - image.nStart + 1);
    r.nFirstWord = (a + 3) & ~3u;
    for (uint32_t x = r.nFirstWord; x >= a && x + 4 <= e && x + 4 > x; x += 4)
        r.words.push_back(analysis::WordKind::Code);
    if (!r.words.empty())
        r.functions.push_back({r.nFirstWord, static_cast<uint32_t>(r.nFirstWord + 4 * r.words.size())});
    return r;
}

Written Write(const std::string& strImage, uint32_t nStart, uint32_t nEnd, uint32_t nBase, bool bLittle,
              const analysis::Result* pResult = nullptr,
              const std::vector<std::pair<uint32_t, std::string>>& names = {},
              const std::vector<gas::ForcedRegion>& regions = {})
{
    analysis::ImageView image = WholeImage(strImage, nBase, bLittle);
    image.nStart = nStart;
    image.nEnd = nEnd;
    const analysis::Result allCode = EveryWordCode(image);
    char* pBuffer = nullptr;
    size_t nSize = 0;
    std::FILE* pFile = open_memstream(&pBuffer, &nSize);
    Written w;
    EXPECT_TRUE(gas::WriteGasSource(pFile, image, pResult != nullptr ? *pResult : allCode, names, regions, &w.stats));
    std::fclose(pFile);
    w.strSource.assign(pBuffer, nSize);
    std::free(pBuffer);
    return w;
}

std::string Bytes(const std::vector<uint32_t>& words, bool bLittle)
{
    return test_bytes::PackWords(words, bLittle ? test_bytes::Order::Little : test_bytes::Order::Big);
}

// Every R3000 instruction form GNU as writes: each must come back as that
// instruction, not as .word, and as the same bytes.
constexpr const char* kForms[] = {
    "sll $t0,$t1,31",
    "srl $v0,$v1,1",
    "sra $a0,$a1,7",
    "sllv $t0,$t1,$t2",
    "srlv $s0,$s1,$s2",
    "srav $t8,$t9,$k0",
    "jr $ra",
    "jalr $ra,$t9",
    "jalr $a0,$a1",
    "syscall 0x12345",
    "break 0x3ff,0x155",
    "break 7",
    "mfhi $v0",
    "mthi $v1",
    "mflo $a0",
    "mtlo $a1",
    "mult $a0,$a1",
    "multu $t0,$t1",
    "div $0,$a0,$a1",
    "divu $0,$t0,$t1",
    "add $t0,$t1,$t2",
    "addu $v0,$a0,$a1",
    "sub $t3,$t4,$t5",
    "subu $sp,$sp,$t0",
    "and $a0,$a1,$a2",
    "or $a3,$zero,$t0",
    "xor $s0,$s1,$s2",
    "nor $gp,$fp,$ra",
    "slt $at,$t0,$t1",
    "sltu $at,$a0,$0",
    "bltz $a0,1b",
    "bgez $a1,1b",
    "bltzal $a2,1b",
    "bgezal $zero,1b",
    "j 1b",
    "jal 1b",
    "beq $a0,$a1,1b",
    "bne $t0,$0,1f",
    "blez $v0,1f",
    "bgtz $v1,1f",
    "addi $t0,$t1,-32768",
    "addiu $sp,$sp,-24",
    "slti $v0,$a0,32767",
    "sltiu $v0,$a0,-1",
    "andi $t0,$t1,0xffff",
    "ori $at,$at,0x8000",
    "xori $a0,$a0,1",
    "lui $gp,0x8001",
    "mfc0 $t0,$12",
    "mtc0 $k0,$14",
    "rfe",
    "tlbr",
    "tlbwi",
    "tlbwr",
    "tlbp",
    "c0 0x1234567",
    "mfc1 $t0,$f3",
    "mtc1 $t1,$f31",
    "cfc1 $t2,$31",
    "ctc1 $t3,$0",
    "c1 0x1ffffff",
    "bc1f 1b",
    "bc1t 1f",
    "mfc2 $t0,$7",
    "mtc2 $t1,$0",
    "cfc2 $t2,$31",
    "ctc2 $t3,$5",
    "bc2f 1f",
    "bc2t 1b",
    "bc0f 1f",
    "bc0t 1b",
    "lb $t0,-1($a0)",
    "lh $t1,2($a1)",
    "lwl $t2,3($a2)",
    "lw $t3,-32768($sp)",
    "lbu $t4,32767($gp)",
    "lhu $t5,0($0)",
    "lwr $t6,7($t7)",
    "sb $t0,1($a0)",
    "sh $t1,-2($a1)",
    "swl $t2,4($a2)",
    "sw $ra,20($sp)",
    "swr $t3,0($t4)",
    "lwc1 $f2,8($a0)",
    "swc1 $f4,-8($a1)",
    "lwc2 $5,12($a2)",
    "swc2 $31,-4($a3)",
    "nop",
    "rtps",
    "rtpt",
    "mvmva 1,0,0,3,0",
    "mvmva 0,3,2,1,1",
    "dcpl",
    "dpcs",
    "intpl",
    "sqr 1",
    "sqr 0",
    "ncs",
    "nct",
    "ncds",
    "ncdt",
    "dpct",
    "nccs",
    "ncct",
    "cdp",
    "cc",
    "nclip",
    "avsz3",
    "avsz4",
    "op 1",
    "op 0",
    "gpf 1",
    "gpl 0",
    "cop2 0x1234567",
};

std::string FormsSource()
{
    std::string s = ".set noreorder\n.set noat\n";
    std::string macros;
    // The writer's own macros make the geometry commands assemble here too.
    const std::string strImage(4, '\0');
    const Written w = Write(strImage, 0, 3, 0x80010000, true);
    const size_t nFirst = w.strSource.find(".macro");
    const size_t nLast = w.strSource.rfind(".endm");
    s += w.strSource.substr(nFirst, nLast + 5 - nFirst) + "\n.section .text\n1:\n";
    for (const char* pszForm : kForms)
        s += std::string(pszForm) + "\n";
    s += "1:\n";
    return s;
}

TEST(GasRebuild, EveryFormGnuAsWritesComesBackAsThatInstruction)
{
    SKIP_WITHOUT_BINUTILS();
    TempDir dir;
    for (bool bLittle : {true, false}) {
        SCOPED_TRACE(bLittle ? "little-endian" : "big-endian");
        const std::string strImage = Build(dir, FormsSource(), 0x80010000, bLittle);
        ASSERT_EQ(strImage.size() % 4, 0u);
        const Written w = Write(strImage, 0, static_cast<uint32_t>(strImage.size() - 1), 0x80010000, bLittle);
        EXPECT_EQ(w.stats.nFallbacks, 0u) << w.strSource;
        EXPECT_EQ(Build(dir, w.strSource, 0x80010000, bLittle), strImage) << w.strSource;
        for (const char* pszText :
             {"  rtps\n", "  mvmva 1,0,0,3,0\n", "  div     $zero,$a0,$a1\n", "  break   0x3ff,0x155\n"})
            EXPECT_NE(w.strSource.find(pszText), std::string::npos) << pszText;
    }
}

// Random words, each with the selector fields of one map (every primary
// opcode, SPECIAL function, REGIMM rt, coprocessor rs and geometry command)
// and every other bit random; half of them with the low bits cleared, so
// that more of them are instructions GNU as writes.
std::vector<uint32_t> RandomWordsOfEveryMap(std::mt19937& rng)
{
    std::vector<uint32_t> words;
    auto random = [&rng] { return static_cast<uint32_t>(rng()); };
    auto add = [&](uint32_t fixed, uint32_t fixedMask) {
        for (int k = 0; k < 4; ++k) {
            uint32_t w = (random() & ~fixedMask) | fixed;
            if (k & 1)
                w &= ~0x7FFu | fixedMask | (((w >> 26) == 0) ? 0x7FFu : 0xFFFFu);
            words.push_back(w);
        }
    };
    for (uint32_t op = 0; op < 64; ++op)
        add(op << 26, 0xFC000000);
    for (uint32_t funct = 0; funct < 64; ++funct)
        add(funct, 0xFC00003F);
    for (uint32_t rt = 0; rt < 32; ++rt)
        add(0x04000000 | rt << 16, 0xFC1F0000);
    for (uint32_t cop = 0; cop < 4; ++cop)
        for (uint32_t rs = 0; rs < 32; ++rs)
            add((0x10 + cop) << 26 | rs << 21, 0xFFE00000);
    for (uint32_t value :
         {0x0100001u, 0x0200030u, 0x0400012u, 0x0600029u, 0x0700010u, 0x0900011u, 0x0A00028u, 0x0C0001Eu,
          0x0D00020u, 0x0E00013u, 0x0F00016u, 0x0F0002Au, 0x100001Bu, 0x110003Fu, 0x1200014u, 0x130001Cu,
          0x1400006u, 0x150002Du, 0x160002Eu, 0x170000Cu, 0x190003Du, 0x1A0003Eu})
        for (uint32_t sfLm : {0u, 1u << 19, 1u << 10, (1u << 19) | (1u << 10)})
            words.push_back(0x4A000000 | value | sfLm | (value == 0x0400012u ? random() & 0x7E000 : 0));
    return words;
}

TEST(GasRebuild, RandomWordsOfEveryMapRebuildIdentically)
{
    SKIP_WITHOUT_BINUTILS();
    TempDir dir;
    std::mt19937 rng(20261214);
    for (bool bLittle : {true, false}) {
        SCOPED_TRACE(bLittle ? "little-endian" : "big-endian");
        const std::string strImage = Bytes(RandomWordsOfEveryMap(rng), bLittle);
        const Written w = Write(strImage, 0, static_cast<uint32_t>(strImage.size() - 1), 0x80010000, bLittle);
        EXPECT_GT(w.stats.nInstructions, 0u);
        EXPECT_EQ(Build(dir, w.strSource, 0x80010000, bLittle), strImage);
    }
}

std::string RandomBytes(uint32_t nSeed, size_t nLength)
{
    std::mt19937 rng(nSeed);
    std::string s;
    for (size_t i = 0; i < nLength; ++i)
        s += static_cast<char>(rng());
    return s;
}

// Spans that start or end off the word and 16-byte grid, labels inside
// instructions, names GNU as would misread or that collide, and regions out
// of order: still the same bytes.
TEST(GasRebuild, AwkwardSpansAndNamesRebuildIdentically)
{
    SKIP_WITHOUT_BINUTILS();
    TempDir dir;
    const std::string strImage = RandomBytes(7, 1500);
    const std::vector<std::pair<uint32_t, std::string>> names = {
        {0x80010102, "inside"},     {0x80010040, "sp"},  {0x80010044, "rtps"},    {0x80010048, "9lives"},
        {0x8001004C, "a b"},        {0x80010050, "dup"}, {0x80010054, "dup"},     {0x80010058, ".Lmine"},
        {0x8001005C, "D_80010060"}, {0x80010060, "x"},   {0x80010301, "in_data"}, {0x7FFFFF00, "before"},
    };
    std::vector<gas::ForcedRegion> regions(3);
    regions[0] = {0x80010100, 0x8001011F, false, gas::DataKind::String};
    regions[1] = {0x80010300, 0x80010312, false, gas::DataKind::Pointers};
    regions[2] = {0x80010400, 0x80010409, false, gas::DataKind::Halves};
    struct Case {
        uint32_t nBase, nStart, nEnd;
    };
    for (const Case& c : {Case{0x80010000, 0, 1499}, Case{0x80010000, 3, 1498}, Case{0x80010002, 0, 1000},
                          Case{0x80010000, 0x104, 0x113}, Case{0x80010000, 9, 37}, Case{0x80010001, 0, 19}}) {
        for (bool bLittle : {true, false}) {
            SCOPED_TRACE(Hex(c.nBase) + " " + std::to_string(c.nStart) + ".." + std::to_string(c.nEnd) +
                         (bLittle ? " little" : " big"));
            const Written w = Write(strImage, c.nStart, c.nEnd, c.nBase, bLittle, nullptr, names, regions);
            EXPECT_EQ(Build(dir, w.strSource, c.nBase + c.nStart, bLittle),
                      strImage.substr(c.nStart, c.nEnd - c.nStart + 1));
        }
    }
}

// A .def's regions out of address order and overlapping: the one listed
// first keeps its bytes, the rest come sorted, and the source still rebuilds.
// Jumps and calls to named places the span does not hold, where a local
// name's offset cannot reach (before the span, 256 MiB past its start), and
// branches into a head that begins off a word boundary: the source links to
// the span's bytes, and a named destination moves with the span.
TEST(GasRebuild, JumpsOutOfTheSpanAndIntoAnOddHeadLink)
{
    SKIP_WITHOUT_BINUTILS();
    TempDir dir;
    struct Case {
        const char* pszWhat;
        std::vector<uint32_t> words; // from nBase
        uint32_t nBase, nStart;
        std::vector<std::pair<uint32_t, std::string>> names;
        // Offset in the span of the word whose destination moves with it (~0u:
        // none, or one that 1 MiB higher lies in another 256 MiB region).
        uint32_t nMovedAt;
    };
    const Case cases[] = {
        {"jal before the span",
         {0x03E00008, 0, 0x0C004000, 0, 0x03E00008, 0, 0, 0},
         0x80010000,
         8,
         {{0x80010000, "f"}},
         0},
        {"jal before the span to a name ld's script assigns",
         {0x03E00008, 0, 0x0C004000, 0, 0x03E00008, 0, 0, 0},
         0x80010000,
         8,
         {{0x80010000, "__bss_start"}},
         0},
        {"j before the span",
         {0x03E00008, 0, 0x08004000, 0, 0x03E00008, 0, 0, 0},
         0x80010000,
         8,
         {{0x80010000, "f"}},
         0},
        {"j 256 MiB past the start",
         {0x0BFFFFFE, 0, 0x03E00008, 0, 0, 0, 0, 0},
         0x80000000,
         0,
         {{0x8FFFFFF8, "far"}},
         ~0u},
        {"branch into an odd head", {0, 0, 0, 0, 0x1000FFFD, 0, 0x03E00008, 0}, 0x80010000, 2, {}, ~0u},
        {"branch into an odd head, no .text", {0, 0, 0, 0, 0x1000FFFD, 0, 0x03E00008}, 0x80010000, 2, {}, ~0u},
        {"jal into an odd head", {0, 0x03E00008, 0, 0, 0x0C004001, 0, 0x03E00008, 0}, 0x80010000, 2, {}, 0xE},
    };
    for (const Case& c : cases) {
        for (bool bLittle : {true, false}) {
            SCOPED_TRACE(std::string(c.pszWhat) + (bLittle ? " little" : " big"));
            const std::string strImage = Bytes(c.words, bLittle);
            const uint32_t nEnd = static_cast<uint32_t>(strImage.size()) - 1;
            const Written w = Write(strImage, c.nStart, nEnd, c.nBase, bLittle, nullptr, c.names);
            const std::string strSpan = strImage.substr(c.nStart);
            EXPECT_EQ(Build(dir, w.strSource, c.nBase + c.nStart, bLittle), strSpan) << w.strSource;
            // m2c reads a .set's value into every line behind it, where an
            // offset from .Lspan is no C: names outside the span are set
            // only behind the last word.
            if (!c.names.empty() && c.names.front().first < c.nBase + c.nStart) {
                EXPECT_GT(w.strSource.find(".set " + c.names.front().second + ", .Lspan"), w.strSource.rfind("\n/* "))
                    << w.strSource;
            }
            if (c.nMovedAt == ~0u)
                continue;
            // 1 MiB higher the destination's field moves by as much.
            const std::string strMoved = Build(dir, w.strSource, c.nBase + c.nStart + 0x100000, bLittle);
            ASSERT_EQ(strMoved.size(), strSpan.size());
            const auto word = [bLittle](const std::string& b, size_t at) {
                uint32_t v = 0;
                for (int k = 0; k < 4; ++k)
                    v |= uint32_t{static_cast<uint8_t>(b[at + k])} << (bLittle ? 8 * k : 24 - 8 * k);
                return v;
            };
            EXPECT_EQ(word(strMoved, c.nMovedAt), word(strSpan, c.nMovedAt) + (0x100000 >> 2));
        }
    }
}

// A lui and its %lo on either side of a section boundary (the first or the
// last 16-byte one): ld pairs a %hi only with a %lo of its own section and
// links it wrong otherwise, so such a %hi stays a number.
TEST(GasRebuild, PairsAcrossTheEdgeSectionsLink)
{
    SKIP_WITHOUT_BINUTILS();
    TempDir dir;
    // lui $v0,0x8002 at 8; addiu $v0,$v0,-0x8000 at 0x10 (80018000: the
    // %lo's sign is what a %hi paired wrongly gets wrong); jr $ra
    const std::vector<uint32_t> words = {0, 0, 0x3C028002, 0, 0x24428000, 0x03E00008, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* pszWhat;
        uint32_t nStart, nEnd;
    };
    for (const Case& c : {Case{"lui before the first boundary", 8, 0x43}, Case{"%lo behind the last", 0, 0x17}}) {
        for (bool bLittle : {true, false}) {
            SCOPED_TRACE(std::string(c.pszWhat) + (bLittle ? " little" : " big"));
            const std::string strImage = Bytes(words, bLittle);
            const Written w = Write(strImage, c.nStart, c.nEnd, 0x80010000, bLittle);
            EXPECT_EQ(Build(dir, w.strSource, 0x80010000 + c.nStart, bLittle),
                      strImage.substr(c.nStart, c.nEnd - c.nStart + 1))
                << w.strSource;
            EXPECT_NE(w.strSource.find("addiu   $v0,$v0,%lo("), std::string::npos) << w.strSource;
        }
    }
}

TEST(GasRebuild, DefRegionsOutOfOrderStillRebuildIdentically)
{
    const gas::Definitions d = gas::ReadDefinitions("STRING 80010100 8001011F\nDATA 80010000 80010107\n"
                                                    "CODE 80010010 8001001B\nPOINTER 80010180 80010187\n"
                                                    "LABEL\n80010102 mid_string\n",
                                                    0x80010000, 0x80010200);
    ASSERT_EQ(d.regions.size(), 3u);
    const std::pair<uint32_t, uint32_t> expected[] = {
        {0x80010000, 0x800100FF}, {0x80010100, 0x8001011F}, {0x80010180, 0x80010187}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.regions[i].nFirst, expected[i].first) << i;
        EXPECT_EQ(d.regions[i].nLast, expected[i].second) << i;
    }
    EXPECT_EQ(d.regions[1].kind, gas::DataKind::String);
    SKIP_WITHOUT_BINUTILS();
    TempDir dir;
    const std::string strImage = RandomBytes(11, 0x200);
    for (bool bLittle : {true, false}) {
        SCOPED_TRACE(bLittle ? "little-endian" : "big-endian");
        const Written w = Write(strImage, 0, 0x1FF, 0x80010000, bLittle, nullptr, d.names, d.regions);
        EXPECT_EQ(Build(dir, w.strSource, 0x80010000, bLittle), strImage);
    }
}

// The bytes a region keeps are those no region listed before it took,
// however many earlier regions it meets; a span that ends at FFFFFFFF keeps
// the regions at the top.
TEST(GasDefinitions, LaterRegionsKeepOnlyTheGapsEarlierOnesLeft)
{
    struct Case {
        const char* pszDef;
        uint32_t a;
        uint64_t e;
        std::vector<std::pair<uint32_t, uint32_t>> expected;
    };
    const Case cases[] = {
        {"DATA 10 1F\nDATA 30 3F\nSTRING 0 4F\n",
         0,
         0x100,
         {{0x0, 0xF}, {0x10, 0x1F}, {0x20, 0x2F}, {0x30, 0x3F}, {0x40, 0x4F}}},
        {"DATA 10 2F\nSTRING 20 3F\nCODE 0 1F\n", 0, 0x100, {{0x0, 0xF}, {0x10, 0x2F}, {0x30, 0x3F}}},
        {"DATA 10 1F\nDATA 20 2F\nSTRING 18 27\n", 0, 0x100, {{0x10, 0x1F}, {0x20, 0x2F}}},
        {"DATA 0 FF\nSTRING 0 FF\n", 0x40, 0x80, {{0x40, 0x7F}}},
        {"DATA FFFFFFE0 FFFFFFEF\nSTRING FFFFFFF0 FFFFFFFF\n",
         0xFFFFFFE8,
         0x100000000ull,
         {{0xFFFFFFE8, 0xFFFFFFEF}, {0xFFFFFFF0, 0xFFFFFFFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszDef);
        const gas::Definitions d = gas::ReadDefinitions(c.pszDef, c.a, c.e);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const gas::ForcedRegion& r : d.regions)
            got.emplace_back(r.nFirst, r.nLast);
        EXPECT_EQ(got, c.expected);
    }
}

// Cutting each region against all those before it took hours for a .def of
// a few hundred thousand regions; against the merged runs it takes moments.
TEST(GasDefinitions, ManyRegionsAreCutInLinearTime)
{
    constexpr uint32_t kRegions = 300000;
    std::string strDef;
    char szLine[40];
    for (uint32_t i = 0; i < kRegions; ++i) {
        std::snprintf(szLine, sizeof szLine, "DATA %08X %08X\n", 0x80000000u + 32 * i, 0x80000000u + 32 * i + 15);
        strDef += szLine;
    }
    const auto start = std::chrono::steady_clock::now();
    const gas::Definitions d = gas::ReadDefinitions(strDef, 0x80000000u, 0x80000000ull + 32ull * kRegions);
    const double nSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(d.regions.size(), kRegions);
    EXPECT_LT(nSeconds, 20.0);
}

TEST(GasSymbols, UserNamesAreMadeSafeAndUnique)
{
    gas::CSymbols symbols;
    symbols.AddUser(0x10, "sp");
    symbols.AddUser(0x14, "mvmva");
    symbols.AddUser(0x18, "9lives");
    symbols.AddUser(0x1C, "a b-c");
    symbols.AddUser(0x20, "dup");
    symbols.AddUser(0x24, "dup");
    symbols.AddUser(0x28, "func_0000002C");
    symbols.AddFunction(0x2C, 0x30);
    symbols.AddUser(0x30, "first");
    symbols.AddUser(0x30, "second");
    symbols.Add(0x30, gas::SymbolKind::Function);
    symbols.Freeze();
    const std::pair<uint32_t, const char*> expected[] = {
        {0x10, "_sp"},
        {0x14, "_mvmva"},
        {0x18, "_9lives"},
        {0x1C, "a_b_c"},
        {0x20, "dup"},
        {0x24, "dup_00000024"},
        {0x28, "func_0000002C_00000028"},
        {0x2C, "func_0000002C"},
        {0x30, "first"},
    };
    for (const auto& [nAddress, pszName] : expected) {
        const gas::Symbol* s = symbols.Find(nAddress);
        ASSERT_NE(s, nullptr) << Hex(nAddress);
        EXPECT_EQ(symbols.Name(*s), pszName);
    }
}

// Every symbol's name, functions marked.
std::vector<std::string> NamesOf(const gas::CSymbols& symbols)
{
    std::vector<std::string> names;
    for (const gas::Symbol& s : symbols.All())
        names.push_back(symbols.Name(s) + (s.bFunction ? " function" : ""));
    return names;
}

// Runs found on the writer's threads are merged, not sorted again: the names
// must be those of one sort over everything, whatever the order of the runs
// and however they overlap each other and the names added before them.
TEST(GasSymbols, SortedRunsGiveTheNamesOfOneSort)
{
    using K = gas::SymbolKind;
    using Run = std::vector<std::pair<uint32_t, K>>;
    const std::vector<Run> runs = {
        {{0x10, K::Local}, {0x20, K::Data}, {0x40, K::Function}},
        {},
        {{0x08, K::Data}, {0x20, K::Local}, {0x30, K::Local}, {0x44, K::Data}},
        {{0x04, K::Local}, {0x30, K::Data}, {0x40, K::Local}},
    };
    auto fill = [](gas::CSymbols& symbols) {
        symbols.AddUser(0x30, "named");
        symbols.AddFunction(0x44, 0x50);
        symbols.Add(0x10, K::JumpTable);
        symbols.Add(0x3C, K::Data);
    };
    gas::CSymbols merged, sorted;
    fill(merged);
    fill(sorted);
    for (const Run& run : runs) {
        merged.AddSortedRun(run);
        for (const auto& [nAddress, kind] : run)
            sorted.Add(nAddress, kind);
    }
    merged.Freeze();
    sorted.Freeze();
    const std::vector<std::string> a = NamesOf(merged);
    EXPECT_EQ(a, NamesOf(sorted));
    const std::vector<std::string> expected = {
        ".L00000004", "D_00000008", "jtbl_00000010", "D_00000020",
        "named",      "D_0000003C", "func_00000040", "func_00000044 function",
    };
    EXPECT_EQ(a, expected);
}

// The frozen names are found through buckets of addresses: every lookup
// must give what a search of the whole list gives, at the first and last
// names, at bucket edges, between names, and outside them, also where names
// far apart make the buckets coarse.
TEST(GasSymbols, LookupsFindWhatASearchOfAllNamesFinds)
{
    const std::vector<std::vector<uint32_t>> sets = {
        {0x80010000},
        {0x80010000, 0x80010004, 0x80010008, 0x8001000C},
        {0x00000000, 0xFFFFFFFF},
        {0x00000000, 0x00000004, 0x80010000, 0x80010001, 0x80010002, 0x8001FFFC, 0xFFFFFFFC},
        {0x1F800000, 0x80010000, 0x80010010, 0x80010020, 0x80010030, 0x80010031, 0x80020000},
    };
    for (const std::vector<uint32_t>& addresses : sets) {
        gas::CSymbols symbols;
        for (uint32_t nAddress : addresses)
            symbols.Add(nAddress, gas::SymbolKind::Data);
        symbols.Freeze();
        std::vector<uint32_t> probes = {0, 1, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
        for (uint32_t nAddress : addresses)
            for (int64_t d = -17; d <= 17; ++d)
                probes.push_back(static_cast<uint32_t>(nAddress + d));
        const gas::SymbolList& all = symbols.All();
        for (uint32_t nProbe : probes) {
            const size_t nExpected = static_cast<size_t>(
                std::lower_bound(all.begin(), all.end(), nProbe,
                                 [](const gas::Symbol& sym, uint32_t v) { return sym.nAddress < v; }) -
                all.begin());
            EXPECT_EQ(symbols.LowerBound(nProbe), nExpected) << std::hex << "probe " << nProbe;
            const bool bNamed = std::find(addresses.begin(), addresses.end(), nProbe) != addresses.end();
            const gas::Symbol* pFound = symbols.Find(nProbe);
            EXPECT_EQ(pFound != nullptr, bNamed) << std::hex << "probe " << nProbe;
            if (pFound != nullptr) {
                EXPECT_EQ(pFound->nAddress, nProbe);
            }
        }
    }
}

// Enough runs and names that two threads merge them: still the names of
// one sort, however the runs overlap.
TEST(GasParts, ManyRunsMergedOnTwoThreadsGiveTheNamesOfOneSort)
{
    using K = gas::SymbolKind;
    std::mt19937 rng(11);
    gas::CSymbols merged, sorted;
    for (uint32_t n = 0; n < 500; ++n) {
        const uint32_t nAddress = 4 * (rng() % 40000);
        merged.AddFunction(nAddress, nAddress + 8);
        sorted.AddFunction(nAddress, nAddress + 8);
    }
    for (int r = 0; r < 9; ++r) {
        std::vector<std::pair<uint32_t, K>> run;
        for (int n = 0; n < 12000; ++n)
            run.emplace_back(4 * (rng() % 40000), static_cast<K>(rng() % 3));
        std::sort(run.begin(), run.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first < y.first : x.second > y.second;
        });
        run.erase(std::unique(run.begin(), run.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
                  run.end());
        merged.AddSortedRun(run);
        for (const auto& [nAddress, kind] : run)
            sorted.Add(nAddress, kind);
    }
    merged.Freeze();
    sorted.Freeze();
    EXPECT_EQ(NamesOf(merged), NamesOf(sorted));
}

// The walk that names destinations decodes only words whose opcode may have
// one: a row with a destination added under another opcode would lose its
// symbols. Random fields under every opcode.
TEST(GasSyntax, WordsSkippedForDestinationsHaveNone)
{
    std::mt19937 rng(17);
    for (uint32_t op = 0; op < 64; ++op) {
        int nWrong = 0;
        for (int k = 0; k < 20000; ++k) {
            const uint32_t w = op << 26 | (rng() & 0x03FFFFFFu);
            uint32_t nTarget = 0;
            if (!gas::CInstruction::MayHaveTarget(w) &&
                gas::CInstruction(w, 0x80010000u).Target(nTarget) != gas::TargetKind::None)
                ++nWrong;
        }
        EXPECT_EQ(nWrong, 0) << "opcode " << op;
    }
}

// The comment digits are spread in a register: every nibble value in every
// place, and both ends of the range.
TEST(GasText, HexDigitsAsPrintfWritesThem)
{
    for (uint32_t n : {0u, 1u, 9u, 10u, 15u, 0x10u, 0x9Au, 0x0123456Fu, 0x89ABCDEFu, 0xFEDCBA98u, 0x7FFFFFFFu,
                       0x80000000u, 0xFFFFFFFFu, 0xA0A0A0A0u, 0x09090909u}) {
        char want[9];
        std::snprintf(want, sizeof want, "%08X", n);
        gas::CText text;
        gas::AppendHex8(text, n);
        EXPECT_EQ(text.view(), want) << want;
    }
}

// Short pieces are copied with overlapping moves: every length around their
// bounds, appended after every misalignment, comes out as given.
TEST(GasText, PiecesOfEveryLengthComeOutWhole)
{
    const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
    gas::CText text;
    std::string expected;
    for (size_t nLead = 0; nLead < 9; ++nLead)
        for (size_t n = 0; n <= 40; ++n) {
            text += std::string_view(source).substr(nLead, n);
            expected.append(source, nLead, n);
            text += '|';
            expected += '|';
        }
    EXPECT_EQ(text.view(), expected);
    text.resize(3);
    text += "xyz";
    EXPECT_EQ(text.view(), "|0|xyz");
}

// Builds a program at 80010000 and 1 MiB higher in both byte orders, writes
// the source of the first with the analysis r (by hand, over nSize bytes),
// and expects the texts in it, no word as .word, and both builds back.
void ExpectSourceMoves(const char* pszProgram, uint32_t nSize, const analysis::Result& r,
                       const std::vector<std::pair<uint32_t, std::string>>& names,
                       std::initializer_list<const char*> texts)
{
    TempDir dir;
    constexpr uint32_t kBase = 0x80010000;
    for (bool bLittle : {true, false}) {
        SCOPED_TRACE(bLittle ? "little-endian" : "big-endian");
        const std::string strImage = Build(dir, pszProgram, kBase, bLittle);
        const std::string strShifted = Build(dir, pszProgram, kBase + 0x100000, bLittle);
        ASSERT_EQ(strImage.size(), nSize);
        const Written w = Write(strImage, 0, nSize - 1, kBase, bLittle, &r, names);
        const std::string& s = w.strSource;
        for (const char* pszText : texts)
            EXPECT_NE(s.find(pszText), std::string::npos) << pszText << "\n" << s;
        EXPECT_EQ(w.stats.nFallbacks, 0u);
        EXPECT_EQ(Build(dir, s, kBase, bLittle), strImage);
        EXPECT_EQ(Build(dir, s, kBase + 0x100000, bLittle), strShifted) << s;
    }
}

// The words of an analysis by hand over nSize bytes from nBase: code up to nCodeEnd, data behind.
void MarkWords(analysis::Result& r, uint32_t nBase, uint32_t nSize, uint32_t nCodeEnd)
{
    r.nFirstWord = nBase;
    r.words.assign(nSize / 4, analysis::WordKind::Data);
    for (size_t i = 0; i < (nCodeEnd - nBase) / 4; ++i)
        r.words[i] = analysis::WordKind::Code;
}

// The data behind the last instruction goes to .rodata from the next 16-byte
// boundary on that cuts no string, where ld places it right behind .text; where that cannot
// give the span's bytes (the span ends off a word, no code before or no data
// behind the boundary) everything stays in the text sections.
TEST(GasRebuild, DataBehindTheCodeGoesToReadOnlyData)
{
    SKIP_WITHOUT_BINUTILS();
    TempDir dir;
    constexpr uint32_t kBase = 0x80010000;
    const std::string strRandom = RandomBytes(31, 0x200);
    struct Case {
        const char* pszWhat;
        uint32_t nStart, nEnd, nCodeEnd; // offsets in the image
        uint32_t nReadOnly;              // offset where .rodata begins, 0: none
        uint32_t nStringEnd = 0;         // a string of the .def from nCodeEnd to here
    };
    for (const Case& c :
         {Case{"code then data", 0, 0x1FF, 0x100, 0x100}, Case{"code ending off the grid", 0, 0x1FF, 0x104, 0x110},
          Case{"a string across the boundary", 0, 0x1FF, 0x104, 0x130, 0x123},
          Case{"a head off the grid", 3, 0x1FF, 0x100, 0x100}, Case{"the span ends off a word", 0, 0x1FD, 0x100, 0},
          Case{"code into the last 16 bytes", 0, 0x1FF, 0x1F4, 0}, Case{"no code", 0, 0x1FF, 0, 0},
          Case{"no data", 0, 0x1FF, 0x200, 0}}) {
        for (bool bLittle : {true, false}) {
            SCOPED_TRACE(std::string(c.pszWhat) + (bLittle ? " little" : " big"));
            analysis::Result r;
            MarkWords(r, kBase, 0x200, kBase + c.nCodeEnd);
            if (c.nCodeEnd != 0)
                r.functions = {{kBase, kBase + c.nCodeEnd}};
            std::vector<gas::ForcedRegion> regions;
            if (c.nStringEnd != 0)
                regions.push_back({kBase + c.nCodeEnd, kBase + c.nStringEnd - 1, false, gas::DataKind::String});
            const Written w = Write(strRandom, c.nStart, c.nEnd, kBase, bLittle, &r, {}, regions);
            const std::string& src = w.strSource;
            const size_t nSection = src.find("\n.section .rodata");
            if (c.nReadOnly == 0) {
                EXPECT_EQ(nSection, std::string::npos) << src;
            } else {
                ASSERT_NE(nSection, std::string::npos) << src;
                char szFirst[16];
                std::snprintf(szFirst, sizeof szFirst, "\n/* %08X", kBase + c.nReadOnly);
                EXPECT_EQ(src.find("\n/* ", nSection + 1), src.find(szFirst, nSection + 1)) << src;
            }
            EXPECT_EQ(Build(dir, src, kBase + c.nStart, bLittle), strRandom.substr(c.nStart, c.nEnd - c.nStart + 1))
                << src;
        }
    }
}

// A small program as a compiler writes it, and the analysis of it by hand:
// a %hi/%lo pair across a jal's delay slot, a jump table, a string, a
// pointer, a $gp access. The source must rebuild it where it was linked and
// where it was linked 1 MiB higher.
constexpr const char kProgram[] = R"(.set noreorder
.set noat
.section .text
main:
    lui   $a0, %hi(greeting)
    jal   helper
    addiu $a0, $a0, %lo(greeting)
    sltiu $at, $a1, 2
    beq   $at, $0, 1f
    lui   $v0, %hi(table)
    sll   $a1, $a1, 2
    addu  $v0, $v0, $a1
    lw    $v0, %lo(table)($v0)
    jr    $v0
    nop
case0:
    jr    $ra
    lw    $t0, -0x7ff0($gp)
case1:
    lui   $t1, %hi(table+4)
    jr    $ra
    sw    $0, %lo(table+4)($t1)
1:  jr    $ra
    nop
helper:
    jr    $ra
    nop
table:
    .word case0, case1
greeting:
    .ascii "hello\n\0\0"
handler:
    .word helper
counts:
    .word 0, 0, 0, 0
)";

TEST(GasWriter, AnalysisNamesPairsTablesStringsAndPointers)
{
    SKIP_WITHOUT_BINUTILS();
    // Addresses in the program above; GNU as pads .text to 16 bytes, so the
    // image ends in 12 zero bytes.
    constexpr uint32_t kBase = 0x80010000;
    const uint32_t kHelper = kBase + 0x48, kTable = kBase + 0x50;
    const uint32_t kGreeting = kBase + 0x58, kHandler = kBase + 0x60, kCounts = kBase + 0x64;
    analysis::Result r;
    r.functions = {{kBase, kHelper}, {kHelper, kTable}};
    r.tables = {{kTable, 2, kBase + 0x24, analysis::TableRule::BoundCheck}};
    r.refs = {{kBase, analysis::RefKind::Hi, kGreeting},         {kBase + 8, analysis::RefKind::Lo, kGreeting},
              {kBase + 0x14, analysis::RefKind::Hi, kTable},     {kBase + 0x20, analysis::RefKind::Lo, kTable},
              {kBase + 0x30, analysis::RefKind::GpRel, kCounts}, {kBase + 0x34, analysis::RefKind::Hi, kTable + 4},
              {kBase + 0x3C, analysis::RefKind::Lo, kTable + 4}};
    r.strings = {{kGreeting, 8}};
    r.pointers = {{kHandler, kHelper}};
    r.nFirstWord = kBase;
    r.words.assign(0x80 / 4, analysis::WordKind::Data);
    for (size_t i = 0; i < 0x50 / 4; ++i)
        r.words[i] = analysis::WordKind::Code;
    ExpectSourceMoves(kProgram, 0x80, r, {{kCounts, "counts"}},
                      {"    .type func_80010000, @function\nfunc_80010000:\n", "lui     $a0,%hi(D_80010058)",
                       "jal     func_80010048", "addiu   $a0,$a0,%lo(D_80010058)",
                       "lw      $v0,%lo(jtbl_80010050)($v0)", "jtbl_80010050:\n", ".word .L8001002C\n",
                       ".word .L80010034\n", ".ascii \"hello\\n\\000\\000\"", ".word func_80010048\n", "counts:\n",
                       "%hi(jtbl_80010050+0x4)", "sw      $zero,%lo(jtbl_80010050+0x4)($t1)",
                       "lw      $t0,-0x7ff0($gp)  /* %gp_rel(counts) */", "beq     $at,$zero,.L80010040",
                       "    .size func_80010000, 0x48\n"});
}

// What the analysis leaves out and the source must still name so that it
// moves: a second lui of an address in the delay slot of the branch back to
// the %lo, a lui whose %lo lies behind a call, a table of code addresses it
// did not take for pointers, a pointer to a field of a .bss object, and a
// function it did not find (its jal kept as an instruction).
constexpr const char kMissed[] = R"(.set noreorder
.set noat
.section .text
main:
    lui   $v0, %hi(buffer)
1:  lw    $a0, %lo(buffer)($v0)
    lui   $t1, %hi(table)
    jal   helper
    nop
    addiu $t1, $t1, %lo(table)
    bne   $a0, $0, 1b
    lui   $v0, %hi(buffer)
    jr    $ra
    nop
helper:
    jr    $ra
    nop
orphan:
    jal   helper
    nop
table:
    .word main+8, helper+4
field:
    .word buffer+4
end:
buffer = end + 0x40
)";

TEST(GasWriter, NamesWhatTheAnalysisMissedSoThatItMoves)
{
    SKIP_WITHOUT_BINUTILS();
    constexpr uint32_t kBase = 0x80010000;
    const uint32_t kHelper = kBase + 0x28, kOrphan = kBase + 0x30, kBuffer = kBase + 0x44 + 0x40;
    analysis::Result r;
    r.functions = {{kBase, kHelper}, {kHelper, kOrphan}};
    r.refs = {{kBase, analysis::RefKind::Hi, kBuffer}, {kBase + 4, analysis::RefKind::Lo, kBuffer}};
    MarkWords(r, kBase, 0x50, kOrphan);
    ExpectSourceMoves(kMissed, 0x50, r, {},
                      {"lui     $t1,%hi(D_80010038)", "addiu   $t1,$t1,%lo(D_80010038)",
                       "/* 8001001C 3C028001 */  lui     $v0,%hi(D_80010084)\n", ".word .L80010008\n",
                       ".word .L8001002C\n", ".word D_80010084 + 0x4\n",
                       "/* 80010030 0C00400A */  jal     func_80010028\n"});
}

// Tables of code addresses that the analysis did not take for jump tables
// (handlers, destinations it could not bound) are named as tables, also
// with zero words behind (a terminator, padding); an object with another
// word that holds no code address, or of one word (a pointer), keeps its
// data name, and a name of the user's stays.
constexpr const char kCodeTables[] = R"(.set noreorder
.set noat
.section .text
main:
    lui   $t0, %hi(handlers)
    addiu $t0, $t0, %lo(handlers)
    lui   $t1, %hi(mixed)
    addiu $t1, $t1, %lo(mixed)
    lui   $t2, %hi(single)
    addiu $t2, $t2, %lo(single)
    lui   $t3, %hi(pair)
    jr    $ra
    addiu $t3, $t3, %lo(pair)
helper:
    jr    $ra
    nop
handlers:
    .word main, helper, helper+4, main+8
mixed:
    .word helper, 0x1234
single:
    .word helper
pair:
    .word main+4, helper, 0
)";

TEST(GasWriter, ObjectsOfCodeAddressesAreNamedAsTables)
{
    SKIP_WITHOUT_BINUTILS();
    constexpr uint32_t kBase = 0x80010000;
    const uint32_t kHelper = kBase + 0x24, kHandlers = kBase + 0x2C, kMixed = kBase + 0x3C;
    const uint32_t kSingle = kBase + 0x44, kPair = kBase + 0x48;
    analysis::Result r;
    r.functions = {{kBase, kHelper}, {kHelper, kHandlers}};
    struct Pair {
        uint32_t nHi, nLo, nTarget;
    };
    for (const Pair& p :
         {Pair{0, 4, kHandlers}, Pair{8, 0xC, kMixed}, Pair{0x10, 0x14, kSingle}, Pair{0x18, 0x20, kPair}})
        r.refs.insert(r.refs.end(), {{kBase + p.nHi, analysis::RefKind::Hi, p.nTarget},
                                     {kBase + p.nLo, analysis::RefKind::Lo, p.nTarget}});
    MarkWords(r, kBase, 0x60, kHandlers);
    // The split names every data object as the suggested .def does: D_ and its address.
    ExpectSourceMoves(kCodeTables, 0x60, r, {{kHandlers, "D_8001002C"}, {kPair, "pairs"}},
                      {"addiu   $t0,$t0,%lo(jtbl_8001002C)",
                       "jtbl_8001002C:\n/* 8001002C 80010000 */  .word func_80010000\n", ".word .L80010028\n",
                       "D_8001003C:\n", "D_80010044:\n", "addiu   $t3,$t3,%lo(pairs)", "pairs:\n"});
}

// A string the linker stored as the end of a longer one ("t" in "punct",
// "?RGBE" one byte into "#?RGBE"): the longer string is written cut at the
// tail, with the tail's label there, so that the code names the tail and the
// bytes stay the same.
constexpr const char kTails[] = R"(.set noreorder
.set noat
.section .text
main:
    lui   $a0, %hi(punct)
    addiu $a0, $a0, %lo(punct)
    lui   $a1, %hi(punct+4)
    addiu $a1, $a1, %lo(punct+4)
    lui   $a2, %hi(rgbe+1)
    jr    $ra
    addiu $a2, $a2, %lo(rgbe+1)
    nop
punct:
    .ascii "punct\0\0\0"
rgbe:
    .ascii "#?RGBE\0\0"
)";

TEST(GasWriter, StringTailsAreNamedInsideTheStringThatHoldsThem)
{
    SKIP_WITHOUT_BINUTILS();
    constexpr uint32_t kBase = 0x80010000;
    const uint32_t kPunct = kBase + 0x20, kRgbe = kBase + 0x28;
    analysis::Result r;
    r.functions = {{kBase, kPunct}};
    r.refs = {{kBase, analysis::RefKind::Hi, kPunct},         {kBase + 4, analysis::RefKind::Lo, kPunct},
              {kBase + 8, analysis::RefKind::Hi, kPunct + 4}, {kBase + 12, analysis::RefKind::Lo, kPunct + 4},
              {kBase + 16, analysis::RefKind::Hi, kRgbe + 1}, {kBase + 24, analysis::RefKind::Lo, kRgbe + 1}};
    r.strings = {{kPunct, 8}, {kRgbe, 8}};
    r.stringTails = {{kPunct + 4, kPunct}, {kRgbe + 1, kRgbe}};
    MarkWords(r, kBase, 0x30, kPunct);
    ExpectSourceMoves(kTails, 0x30, r, {},
                      {"addiu   $a0,$a0,%lo(D_80010020)", "lui     $a1,%hi(D_80010024)",
                       "addiu   $a1,$a1,%lo(D_80010024)", "addiu   $a2,$a2,%lo(D_80010029)",
                       "D_80010020:\n/* 80010020 */           .ascii \"punc\"\nD_80010024:\n",
                       "D_80010024:\n/* 80010024 */           .ascii \"t\\000\\000\\000\"\n",
                       "D_80010028:\n/* 80010028 */           .ascii \"#\"\nD_80010029:\n"});
}

TEST(GasWriter, RegionsOfTheDefWinOverTheAnalysis)
{
    const std::string strImage = Bytes({0x27BDFFE8, 0x6C6C6568, 0x0000006F, 0x80010000}, true);
    const std::vector<gas::ForcedRegion> regions = {{0x80010004, 0x8001000B, false, gas::DataKind::String},
                                                    {0x8001000C, 0x8001000F, false, gas::DataKind::Pointers}};
    const Written w = Write(strImage, 0, 15, 0x80010000, true, nullptr, {{0x80010000, "start"}}, regions);
    for (const char* pszText : {"addiu   $sp,$sp,-0x18", ".ascii \"hello\\000\\000\\000\"", ".word start\n"})
        EXPECT_NE(w.strSource.find(pszText), std::string::npos) << pszText << "\n" << w.strSource;
}

// A file is written by the threads that make the parts, each at its place;
// a stream without places (here one in memory) in order by one thread. Both
// give the same text, behind the header, over parts of every length, and
// where the span was cut does not show in it; a write that fails part way is
// reported, with its cause.
TEST(GasParts, WrittenAtTheirPlacesGiveTheStreamsText)
{
    std::mt19937 rng(7);
    std::vector<uint32_t> words;
    while (words.size() < 300000) // a little over four parts of names, many of text
        for (uint32_t w : RandomWordsOfEveryMap(rng))
            words.push_back(w);
    const std::string strImage = Bytes(words, true);
    analysis::ImageView image = WholeImage(strImage, 0x80010000, true);
    image.nStart = 2;
    image.nEnd = image.nLength - 3;
    // Strings and data regions over places where the span is cut into
    // parts: their lines still count from their start, or from a name
    // inside them (a region of 64 KiB spans several parts).
    analysis::Result result = EveryWordCode(image);
    result.strings.push_back({0x80014000 - 20, 100});
    const std::vector<gas::ForcedRegion> regions{{0x80017FF3, 0x80018010, false, gas::DataKind::Bytes},
                                                 {0x80020001, 0x80030000, false, gas::DataKind::Bytes}};
    const std::vector<std::pair<uint32_t, std::string>> names{{0x80028003, "inside"}};
    const std::string strStream =
        Write(strImage, image.nStart, image.nEnd, image.nBase, true, &result, names, regions).strSource;
    ASSERT_GT(strStream.size(), size_t{1} << 20);
    // The trailer (names outside the span) follows the last part in both ways of writing.
    ASSERT_NE(strStream.find("Outside the span"), std::string::npos);
    for (const char* pszLine : {"/* 80013FEC */", "/* 8001401C */", "/* 80017FF3 */", "/* 8001800B */"})
        EXPECT_NE(strStream.find(pszLine), std::string::npos) << pszLine;
    for (const char* pszLine : {"/* 80014000 ", "/* 80018000 "})
        EXPECT_EQ(strStream.find(pszLine), std::string::npos) << pszLine << " begins a line of its own";
    // In the large region (where branches of the random code name places
    // too) a short line of bytes ends a run: a name or the region's end
    // follows it, never more bytes of the same run.
    std::istringstream lines(strStream);
    std::string strLine, strShort;
    while (std::getline(lines, strLine)) {
        const bool bBytes = strLine.rfind("/* ", 0) == 0 && strLine.find(".byte ") != std::string::npos &&
                            std::stoul(strLine.substr(3, 8), nullptr, 16) - 0x80020001u < 0x10000u;
        if (bBytes && !strShort.empty())
            ADD_FAILURE() << "a run of bytes broken where no name is:\n" << strShort << "\n" << strLine;
        strShort.clear();
        if (bBytes && std::count(strLine.begin(), strLine.end(), ',') < 7)
            strShort = strLine;
    }
    const size_t nMiddle = strStream.find("\n.section .text\n");
    ASSERT_NE(nMiddle, std::string::npos);
    EXPECT_EQ(strStream.find("\n.section .text\n", nMiddle + 1), std::string::npos)
        << "the middle section is opened again where a part begins";

    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    ASSERT_TRUE(gas::WriteGasSource(pFile, image, result, names, regions, nullptr));
    std::string strFile(strStream.size() + 1, '\0');
    std::rewind(pFile);
    strFile.resize(std::fread(strFile.data(), 1, strFile.size(), pFile));
    EXPECT_TRUE(strFile == strStream) << "the file's text differs from the stream's";

    // The file may grow to a little past the header only: the first part's
    // write fails with the cause the system gives.
    std::FILE* pShort = std::tmpfile();
    ASSERT_NE(pShort, nullptr);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = strStream.find("\n.section .text") + 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    errno = 0;
    const bool bWritten = gas::WriteGasSource(pShort, image, result, names, regions, nullptr);
    const int nErrno = errno;
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    std::fclose(pShort);
    std::fclose(pFile);
    EXPECT_FALSE(bWritten);
    EXPECT_EQ(nErrno, EFBIG);
}

// The command line: the source beside the image by default, the .def beside
// it read for names, the listing untouched; errors name the file and cause.
TEST(GasCli, WritesTheSourceBesideTheImage)
{
    TempDir dir;
    const std::string image = dir.File("prog.bin");
    WriteFile(image, WordsBigEndian({0x27BDFFE8, 0x1000FFFE, 0x00000000}));
    WriteFile(dir.File("prog.def"), "LABEL\n80010000 start\n");
    std::string err;
    ASSERT_EQ(RunCli("--format gas -b 80010000 " + Quote(image), &err), 0) << err;
    EXPECT_EQ(err, "");
    const std::string source = ReadFile(dir.File("prog.s"));
    EXPECT_NE(source.find("start:\n/* 80010000 27BDFFE8 */  addiu   $sp,$sp,-0x18\n"), std::string::npos) << source;
    EXPECT_NE(source.find("beq     $zero,$zero,start\n"), std::string::npos) << source;
    EXPECT_FALSE(std::filesystem::exists(dir.File("prog.asm")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("prog.s.part")));

    EXPECT_EQ(RunCli("--format objdump " + Quote(image), &err), 2);
    EXPECT_NE(err.find("'objdump' is not a format"), std::string::npos) << err;
    EXPECT_EQ(RunCli("--format gas " + Quote(dir.File("missing.bin")), &err), 1);
    EXPECT_NE(err.find("missing.bin: No such file or directory"), std::string::npos) << err;
}

// A span whose last byte is at FFFFFFFF (even or odd start, one part or
// many, set by -b, by -e or by an executable loaded at the top), where one
// past the end is 2^32: a source that links to the span's bytes, no crash,
// no endless loop, no temporary left.
TEST(GasCli, SpansAtTheTopOfTheAddressSpace)
{
    TempDir dir;
    TempDir build;
    exe_fixture::ConsoleExe exe;
    exe.nLoad = exe.nEntry = 0xFFFFF800;
    exe.text = {0x27BDFFE8, 0xAFBF0010, 0x0FFFFE00, 0, 0x1000FFFC, 0};
    WriteFile(dir.File("top.exe"), exe.Bytes());
    const std::map<std::string, std::string> images = {{"top.exe", exe.Bytes()},
                                                       {"small.bin", RandomBytes(5, 24)},
                                                       {"odd.bin", RandomBytes(3, 0x4001)},
                                                       {"big.bin", RandomBytes(4, 0x10000)}};
    for (const auto& [strName, strBytes] : images)
        WriteFile(dir.File(strName), strBytes);
    struct Case {
        const char* pszArgs;
        const char* pszImage;
        uint32_t nFrom, nTo; // the span, file offsets, inclusive
        bool bLittle;
    };
    const Case cases[] = {
        {"-b FFFFFFE8", "small.bin", 0, 23, false},     {"-b FFFFFFE8 -s 9 -e 17", "small.bin", 9, 23, false},
        {"-l -b FFFFBFFF", "odd.bin", 0, 0x4000, true}, {"-b FFFFBFFF -s 3 -e 4000", "odd.bin", 3, 0x4000, false},
        {"-l -b FFFF0000", "big.bin", 0, 0xFFFF, true}, {"", "top.exe", 0x800, 0xFFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszArgs) + " " + c.pszImage);
        WriteFile(dir.File("out.s"), "old");
        std::string err;
        ASSERT_EQ(RunCli(std::string("-q --format gas ") + c.pszArgs + " -o " + Quote(dir.File("out.s")) + " " +
                             Quote(dir.File(c.pszImage)),
                         &err),
                  0)
            << err;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), {}), 5);
        const std::string strSource = ReadFile(dir.File("out.s"));
        const std::string strSpan = images.at(c.pszImage).substr(c.nFrom, c.nTo - c.nFrom + 1);
        // Every byte of the span is in the source, not only its header.
        EXPECT_NE(strSource.find("/* FFFFFFF"), std::string::npos);
        if (HaveBinutils()) {
            EXPECT_EQ(Build(build, strSource, static_cast<uint32_t>(0x100000000ull - strSpan.size()), c.bLittle),
                      strSpan);
        }
    }
    // A suggestion stops short of the wrap, not of the top: one across it
    // is refused, one up to FFFFFFFF covers the span.
    const std::string strSuggest = std::string(VORENTIX_CLI) + " -q --suggest-def " + Quote(dir.File("out.s"));
    std::string err;
    WriteFile(dir.File("out.s"), "old");
    EXPECT_EQ(RunCommand(strSuggest + " -b FFFFFFF0 " + Quote(dir.File("small.bin")), &err), 1);
    EXPECT_NE(err.find("small.bin: the span runs past address 0xFFFFFFFF"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(dir.File("out.s")), "old");
    EXPECT_EQ(RunCommand(strSuggest + " -b FFFFFFE8 " + Quote(dir.File("small.bin")), &err), 0) << err;
    EXPECT_NE(ReadFile(dir.File("out.s")).find("FFFFFFFF\n"), std::string::npos) << ReadFile(dir.File("out.s"));
}

// The assembler source and the suggested .def replace their output only
// when complete, through a hidden temporary beside the file a link names
// (the link stays, the mode is kept, nothing is left behind); a device is
// written where it is.
TEST(GasCli, OutputsGoThroughTemporariesBesideTheirTargets)
{
    TempDir dir;
    const std::string image = dir.File("prog.bin");
    WriteFile(image, WordsBigEndian({0x27BDFFE8, 0x1000FFFE, 0x00000000}));
    std::filesystem::create_directories(dir.File("out"));
    const std::string strCli = std::string(VORENTIX_CLI) + " -b 80010000 ";
    for (const std::string strOption : {"--format gas -o ", "--suggest-def "}) {
        const std::string target = dir.File("out/target");
        WriteFile(target, "old");
        ::chmod(target.c_str(), 0640);
        std::filesystem::remove(dir.File("link"));
        std::filesystem::create_symlink("out/target", dir.File("link"));
        std::string err;
        ASSERT_EQ(RunCommand(strCli + strOption + Quote(dir.File("link")) + " " + Quote(image), &err), 0) << err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link"))) << strOption;
        EXPECT_NE(ReadFile(target), "old") << strOption;
        EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::owner_write |
                                                                     std::filesystem::perms::group_read)
            << strOption;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("out")), {}), 1) << strOption;
        EXPECT_EQ(RunCommand(strCli + strOption + "/dev/null " + Quote(image), &err), 0) << strOption << err;
    }
}

} // namespace
