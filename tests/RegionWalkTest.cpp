// The region walk at its limits: it always advances, ends each pass with one
// post, and never reads a byte outside the image.
#include "TestSupport.h"

#include "decoder/DecoderTables.h"
#include "labels/LabelTable.h"
#include "regions/RegionDefinitions.h"
#include "regions/TextFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

struct WalkCase {
    const char* name;
    std::string image;
    uint32_t nBase;
    uint32_t nStart;
    uint32_t nEnd;
    const char* def;
    std::string listing;
    std::vector<uint32_t> posts; // WM_JOB_PROGRESS positions of each pass
};

void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

std::string Counting(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>(i);
    return s;
}

class RegionWalkTest : public testing::TestWithParam<WalkCase> {
protected:
    void SetUp() override { SetByteOrder(false); }
    TempDir m_dir;
    CNotifyQueue m_queue;
};

TEST_P(RegionWalkTest, AdvancesAndEndsEachPassOnce)
{
    const WalkCase& c = GetParam();
    WriteFile(m_dir.File("image.bin"), c.image);
    WriteFile(m_dir.File("image.def"), c.def);
    auto pJob = std::make_unique<CDisassemblyJob>(m_dir.File("image.bin"), c.nStart, c.nEnd, c.nBase,
                                                  m_dir.File("image.asm"), m_dir.File("image.def"), &m_queue);
    const auto messages = RunBothPassesWithin(*pJob, m_queue, c.nStart, c.nEnd, 20);
    ASSERT_TRUE(messages.has_value()) << "the walk did not end";
    EXPECT_EQ(CheckPassNotifications(*messages, pJob->m_nEnd), c.posts);
    pJob.reset();
    EXPECT_EQ(ReadFile(m_dir.File("image.asm")), c.listing);
}

// Pointers, struct instances and table entries that would reach past the
// image's last byte end their region; the spare bytes behind the image
// (zero) would otherwise show up as values.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    ImageEnd, RegionWalkTest,
    testing::Values(
        WalkCase{"Pointer", Bytes({0, 0, 0, 0x10, 0xAA, 0xBB}), 0, 0, 0xFFFF, "POINTER 0 7\n",
                 "00000000    00000010\r\n", {8}},
        WalkCase{"StructInstance", Counting(10), 0, 0, 0xFFFF, "STRUCT S\na:DWORD\nENDS\nSTRUC S 0 B\n",
                 "; S_0\r\n00000000 \r\n              a           : 00010203\r\n"
                 "; S_1\r\n00000004 \r\n              a           : 04050607\r\n",
                 {0xC}},
        WalkCase{"JumpTable", Counting(5), 0, 0, 0xFFFF, "JMPTBL 0 4 100\n",
                 "00000000  00000101 00\r\n00000002  00000303 01\r\n", {8}},
        WalkCase{"FunctionTable", Counting(7), 0, 0, 0xFFFF, "FTABLE 0 2\n", "00000000 00010203 00\r\n\r\n", {8}},
        WalkCase{"TrapTable", Counting(6), 0, 0, 0xFFFF, "TRAPTABLE 0 2 0\n",
                 "00000000 00000001  0203            F00F0000000000\r\n\r\n", {8}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A STRUC region without a usable type is passed over; a field without a
// type or with a negative size shows no value; the walk goes on behind them.
INSTANTIATE_TEST_SUITE_P(
    Types, RegionWalkTest,
    testing::Values(
        WalkCase{"MissingType", Counting(16), 0, 0, 0xF, "STRUC Missing 0 7\nDATA 8 9\n", "00000008" + std::string(25, ' ') + "08 09 \r\n",
                 {8, 0xA, 0x10}},
        WalkCase{"SizeZero", Counting(16), 0, 0, 0xF, "STRUCT Z\nd:DATA\nENDS\nSTRUC Z 0 7\nDATA 8 9\n",
                 "00000008" + std::string(25, ' ') + "08 09 \r\n", {8, 0xA, 0x10}},
        WalkCase{"NegativeSize", Counting(16), 0, 0, 0xF,
                 "STRUCT N\nbig:DATA 80000000\nx:WORD\nENDS\nSTRUC N 0 7\nDATA 8 9\n", "00000008" + std::string(25, ' ') + "08 09 \r\n",
                 {8, 0xA, 0x10}},
        // Size -1 + 2 + 4 = 5: neg shows nothing and takes no room, so b
        // would reach past the instance's five bytes and shows nothing.
        WalkCase{"NegativeField", Counting(16), 0, 0, 0xF,
                 "STRUCT N\nneg:DATA FFFFFFFF\na:WORD\nb:DATA 4\nENDS\nSTRUC N 0 4\n",
                 "; N_0\r\n00000000 \r\n              neg         : \r\n              a           : 0001\r\n"
                 "              b           : \r\n",
                 {5, 0x10}},
        WalkCase{"NestedFieldWithoutType", Counting(16), 0, 0, 0xF, "STRUCT S\nn:STRUCT Nope\na:BYTE\nENDS\nSTRUC S 0 1\n",
                 "; S_0\r\n00000000 \r\n              n           : \r\n\r\n              a           : 00\r\n"
                 "; S_1\r\n00000001 \r\n              n           : \r\n\r\n              a           : 01\r\n",
                 {2, 0x10}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Addresses wrap at 2^32; positions must not.
INSTANTIATE_TEST_SUITE_P(
    Wrap, RegionWalkTest,
    testing::Values(
        // The position behind FFFFFFFF would be 0: the pass ends instead.
        WalkCase{"LastAddressFFFFFFFF", Counting(0x100), 0, 0, 0xFF, "DATA F0 FFFFFFFF\n",
                 "000000F0 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \r\n", {0x100}},
        // A count of 0 at address 0 makes the last address FFFFFFFF.
        WalkCase{"CountZeroTableAtZero", Counting(8), 0, 0, 7, "JMPTBL 0 0 10\n",
                 "00000000  00000011 00\r\n00000002  00000213 01\r\n00000004  00000415 02\r\n"
                 "00000006  00000617 03\r\n",
                 {8}},
        // Position 100 has address 0; the region's end lies 2^32 positions on.
        WalkCase{"RegionEndPastTheTop", Counting(0x110), 0xFFFFFF00, 0x100, 0x10F, "DATA 0 FFFFFFFF\n",
                 "00000000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n", {0x110}},
        // Seen from position 100 (address 0), FFFFFF80 lies behind: passed over.
        WalkCase{"RegionBehindAWrappedPosition", Counting(0x120), 0xFFFFFF00, 0x100, 0x11F,
                 "DATA FFFFFF80 FFFFFFFF\nDATA 10 13\n", "00000010 10 11 12 13 \r\n", {0x114, 0x120}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Span, RegionWalkTest,
    testing::Values(
        WalkCase{"RegionBeyondTheSpan", Counting(0x20), 0, 0, 0xF, "DATA 18 1F\n", "", {0x18}},
        WalkCase{"DataCutAtTheSpanEnd", Counting(0x10), 0, 0, 7, "DATA 4 B\n", "00000004             04 05 06 07 \r\n",
                 {0xC}},
        WalkCase{"TableRunsPastTheSpanEnd", Counting(0x10), 0, 0, 3, "FTABLE 0 3\n",
                 "00000000 00010203 00\r\n00000004 04050607 01\r\n00000008 08090A0B 02\r\n\r\n", {0xC}},
        WalkCase{"StartBeyondTheImage", Counting(0x10), 0, 0x20, 0x30, "DATA 0 F\n", "", {0x20}},
        WalkCase{"EmptyImage", "", 0, 0, 0x30, "DATA 0 F\n", "", {1}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });
// clang-format on

// The example region set of the format's documentation: its posts, and what
// pass 1 leaves in the label table.
TEST(RegionWalk, ExamplePostsAndPassOneLabels)
{
    SetByteOrder(false);
    const std::string strCase = std::string(VORENTIX_TEST_DATA) + "/every_kind";
    TempDir dir;
    CNotifyQueue queue;
    CDisassemblyJob job(strCase + ".bin", 0, 0x3FF, 0x80000000, dir.File("out.asm"), strCase + ".def", &queue);
    const auto messages = RunBothPassesWithin(job, queue, 0, 0x3FF, 20);
    ASSERT_TRUE(messages.has_value());
    EXPECT_EQ(CheckPassNotifications(*messages, job.m_nEnd),
              (std::vector<uint32_t>{0x2B, 0x48, 0x104, 0x118, 0x128, 0x138, 0x143, 0x172, 0x400}));

    struct {
        uint32_t nAddress;
        const char* pszName;
        std::vector<uint32_t> refs;
    } const labels[] = {
        {0x80000040, "\"Hi\\n\"", {}},
        {0x80000044, "\"\"", {}},
        {0x80000046, "\"A\"", {}},
        {0x80000140, "\"AB\"", {}},
        {0x80000340, "F8000030000", {0x80000130}},
        {0x80000150, "Obj_0", {}},
        {0x80000161, "Obj_1", {0x8000015D}},
        {0x80000300, "Handler", {0x80000110}},
        {0x80001010, "", {0x80000100}},
        {0x80001020, "", {0x80000102}},
        {0x00000000, "", {0x80000114}}, // not from the trap entry without a target
        {0x80000100, "", {0x80000120}},
    };
    for (const auto& l : labels) {
        std::string strName;
        std::vector<uint32_t> refs;
        CLabelCursor cursor(*g_pLabels);
        for (const RefNode* r = cursor.Lookup(l.nAddress, strName); r != nullptr; r = r->m_pNext)
            refs.push_back(r->m_nFrom);
        EXPECT_EQ(strName, l.pszName) << std::hex << l.nAddress;
        EXPECT_EQ(refs, l.refs) << std::hex << l.nAddress;
    }
}

// Types that contain each other cannot come from a definition file, but a
// rendering must still end: the inner repetition is cut off.
TEST(RegionWalk, TypesContainingEachOtherAreCutOff)
{
    g_nPass = 2;
    g_pLabels = new CLabelTable();
    g_pLabels->Freeze();
    StructType a("A");
    auto* pB = new StructType("B");
    a.Append(pB);
    a.AddField(new StructField("x", FieldKind::BYTE, 1));
    auto* pToB = new StructField("b", FieldKind::STRUCT, 0);
    a.AddField(pToB);
    pB->AddField(new StructField("y", FieldKind::BYTE, 1));
    auto* pToA = new StructField("a", FieldKind::STRUCT, 0);
    pB->AddField(pToA);
    pToA->SetType(&a);
    pToB->SetType(pB);

    const uint8_t data[] = {1, 2, 3, 4};
    std::string strOut;
    CLabelCursor labels(*g_pLabels);
    a.Render(0, labels, "", strOut, data);
    EXPECT_EQ(strOut, "x           : 01\r\n"
                      "b           : \r\n"
                      "        y           : 02\r\n"
                      "        a           : \r\n\r\n"
                      "\r\n");
    delete g_pLabels;
    g_pLabels = nullptr;
}

} // namespace

// Region rows write their hex fields without printf: the same text as "%0NX",
// also where a value needs more digits than the width (a table's entry index).
TEST(AppendHexTest, WritesWhatPrintfWould)
{
    for (const uint32_t nValue : {0u, 0x5u, 0x7Fu, 0xFFu, 0x100u, 0xABCDu, 0x12345u, 0x80000000u, 0xFFFFFFFFu}) {
        for (const unsigned nDigits : {1u, 2u, 8u}) {
            char sz[16];
            std::snprintf(sz, sizeof sz, "%0*X", static_cast<int>(nDigits), nValue);
            std::string strOut = "x";
            AppendHex(strOut, nValue, nDigits);
            EXPECT_EQ(strOut, std::string("x") + sz) << nValue << " " << nDigits;
        }
    }
}
