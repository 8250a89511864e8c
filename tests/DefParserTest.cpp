// The region definition file parser: lines in, regions, struct types and names out.
#include "TestSupport.h"

#include "labels/LabelTable.h"
#include "regions/DefParser.h"
#include "regions/RegionDefinitions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <utility>

namespace {

// Indexed by the numeric value of RegionKind, so the order must be that of the enum. A kind
// inserted there without a name here would shift the names behind it, and the last kind would read
// past the array.
constexpr const char* kRegionKindNames[] = {"DATA",  "CODE",    "JMPTBL",    "FTABLE", "STRING",
                                            "STRUC", "POINTER", "TRAPTABLE", "CHAR"};
// Follows the order of FieldKind in the same way. These names are printed for the kind that was
// parsed, so "flags:byte" still appears as BYTE.
constexpr const char* kFieldKindNames[] = {"POINTER", "BYTE", "WORD", "DWORD", "STRUCT", "DATA", "CHAR"};

// Eight upper-case digits with leading zeros, whatever the case in the text: 800100ff is expected
// as 800100FF.
std::string Hex(uint32_t n)
{
    // Eight digits and the terminating NUL; a 32-bit value cannot need more.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", n);
    return buf;
}

// One line per region, then one per type: what a test states it expects.
std::string Describe(const RegionDefinitions& defs)
{
    // Regions come first and types after them, wherever they stood in the text. Within each list
    // the order is that of the lines, so a case also pins how the parser links its entries.
    std::string s;
    for (const Region* r = defs.m_pRegions; r != nullptr; r = r->m_pNext) {
        s += kRegionKindNames[static_cast<int>(r->m_nKind)];
        s += " " + Hex(r->m_nFirst) + "-" + Hex(r->m_nLast);
        // Which member of m_param may be read depends on the kind. FTABLE is a table too but takes
        // no base, so none is printed for it.
        if (r->m_nKind == RegionKind::JMPTBL || r->m_nKind == RegionKind::TRAPTABLE)
            s += " base " + Hex(r->m_param.nTableBase);
        // A null type is a valid result: the region is kept even when its name was not found, as
        // for "STRUC Nope 1 2".
        if (r->m_nKind == RegionKind::STRUC)
            s += " type " + (r->m_param.pType ? "'" + r->m_param.pType->m_strName + "'" : std::string("null"));
        s += "\n";
    }
    for (const StructType* t = defs.m_pTypes; t != nullptr; t = t->m_pNext) {
        // The size is signed and can go negative. In FieldSizesAndNestedNames the other fields add
        // up to 28 and huge adds -2147483648, giving -2147483620.
        s += "type '" + t->m_strName + "' size " + std::to_string(t->Size()) + ":";
        for (const StructField* f = t->m_pFields; f != nullptr; f = f->m_pNext) {
            // Prints the bytes of the whole field, not its count: "a:BYTE 2" gives 2, and
            // "buf:DATA 10" gives 16 because counts are hexadecimal. The quotes make a blank at
            // the end of a name visible.
            s += " '" + f->m_strName + "' " + kFieldKindNames[static_cast<int>(f->m_nKind)] + " " +
                 std::to_string(f->m_nSize);
            if (f->m_nKind == FieldKind::STRUCT)
                s += f->m_pType ? " ('" + f->m_pType->m_strName + "')" : std::string(" (null)");
            s += ";";
        }
        s += "\n";
    }
    return s;
}

struct ParseCase {
    const char* name;
    std::string text;
    std::string expected;                                      // Describe() of the result
    // Empty by default, so cases without a LABEL section can leave it out.
    std::vector<std::pair<uint32_t, const char*>> labels = {}; // "": the address has no name
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class DefParserTest : public testing::TestWithParam<ParseCase> {
protected:
    // The parser puts names into this global table, so it must exist before a text is parsed. A
    // new one per case matters because the first name of an address wins: a leftover name would
    // hide the one under test.
    void SetUp() override { g_pLabels = new CLabelTable(); }
    void TearDown() override
    {
        delete g_pLabels;
        // Cleared after the delete, so that no later test finds a dangling pointer.
        g_pLabels = nullptr;
    }
};

const std::string kTypes = "STRUCT Vec\nx:WORD\ny:WORD\nENDS\n"
                           "STRUCT Obj\npos:STRUCT Vec\nflags:byte\ntag:CHAR 8\nnext:POINTER\nENDS\n";
// Obj's 17 bytes are 4 for the nested Vec, 1, 8 and 4 for the pointer, with no padding between
// them.
const char* const kTypesDescribed = "type 'Vec' size 4: 'x' WORD 2; 'y' WORD 2;\n"
                                    "type 'Obj' size 17: 'pos' STRUCT 4 ('Vec'); 'flags' BYTE 1; 'tag' CHAR 8; "
                                    "'next' POINTER 4;\n";

TEST_P(DefParserTest, LinesGiveRegionsTypesAndNames)
{
    const ParseCase& c = GetParam();
    RegionDefinitions defs("");
    defs.ParseText(c.text, g_pLabels);
    EXPECT_EQ(Describe(defs), c.expected);
    for (const auto& [nAddress, pszName] : c.labels) {
        std::string strName;
        g_pLabels->Freeze();
        CLabelCursor(*g_pLabels).Lookup(nAddress, strName);
        EXPECT_EQ(strName, pszName) << Hex(nAddress);
    }
}

// Table counts are hexadecimal: JMPTBL 80020000 10 has 16 entries of 2 bytes and ends at 8002001F,
// while FTABLE and TRAPTABLE entries take 4. The end is the start plus the size minus 1, so FTABLE
// 0 0 wraps to FFFFFFFF. A type is found by name only once its block is closed: S naming itself
// gets null, but a second S finds the first. In the LABEL section keywords lose their meaning, so
// ENDS names address E "NDS".
INSTANTIATE_TEST_SUITE_P(
    Lines, DefParserTest,
    testing::Values(
        ParseCase{"EndStopsReading", "DATA 80010000 800100FF\nEND\nCODE 80010100 80010FFF\n",
                  "DATA 80010000-800100FF\n"},
        ParseCase{"EndInAnyCaseButAlone", "end\nDATA 1 2\n", ""},
        ParseCase{"EndWithBlanksIsNoEnd", "End \n END\nDATA 1 2\n", "DATA 00000001-00000002\n"},
        ParseCase{"LowerCaseKeywordAndDigits", "data 80010000 800100ff\n", "DATA 80010000-800100FF\n"},
        ParseCase{"EveryRangeKeyword", "CHAR 1 2\nCODE 3 4\nSTRING 5 6\nPOINTER 7 8\n",
                  "CHAR 00000001-00000002\nCODE 00000003-00000004\nSTRING 00000005-00000006\n"
                  "POINTER 00000007-00000008\n"},
        ParseCase{"TablesCountEntriesInHex",
                  "JMPTBL 80020000 10 80000000\nFTABLE 80030000 4\nTRAPTABLE 80040000 2 80000000\n",
                  "JMPTBL 80020000-8002001F base 80000000\nFTABLE 80030000-8003000F\n"
                  "TRAPTABLE 80040000-80040007 base 80000000\n"},
        ParseCase{"CountZeroEndsOneBelowTheFirst", "JMPTBL 80020000 0 5\nFTABLE 0 0\n",
                  "JMPTBL 80020000-8001FFFF base 00000005\nFTABLE 00000000-FFFFFFFF\n"},
        ParseCase{"MissingAndMalformedNumbers",
                  "DATA 80010000\nDATA 0x1000 0x2000\nDATA 1000h 2000\nDATA 123456789 2000\n"
                  "DATA,1000,2000\nDATA 1000,2000\n",
                  "DATA 80010000-00000000\nDATA 00000000-00000000\nDATA 00001000-00000000\n"
                  "DATA 23456789-00002000\nDATA 00000000-00000000\nDATA 00001000-00002000\n"},
        ParseCase{"PrefixMatchedKeywords", "DATABASE 10 20\nCODES 30 40\nJMPTBLX 50 1 2\n",
                  "DATA 00000010-00000020\nCODE 00000030-00000040\nJMPTBL 00000050-00000051 base 00000002\n"},
        ParseCase{"IgnoredLines", " DATA 1 2\nENDS\nBOGUS 1 2\n// DATA 3 4\n\n\nDATA 5 6\n",
                  "DATA 00000005-00000006\n"},
        ParseCase{"FirstRegionIsTheHeadWhateverItsKind", "TRAPTABLE 100 1 7\nDATA 1 2\n",
                  "TRAPTABLE 00000100-00000103 base 00000007\nDATA 00000001-00000002\n"},
        ParseCase{"StructBlocksAndStrucLines",
                  kTypes + "STRUC Obj 80050000 80050043\nSTRUC Obj\nSTRUC    Vec 10 20\nSTRUC Nope 1 2\n",
                  "STRUC 80050000-80050043 type 'Obj'\nSTRUC 00000010-00000020 type 'Vec'\n"
                  "STRUC 00000001-00000002 type null\n" +
                      std::string(kTypesDescribed)},
        ParseCase{"StrucFindsOnlyEarlierTypes", "STRUC Late 1 2\nSTRUCT Late\na:BYTE\nENDS\n",
                  "STRUC 00000001-00000002 type null\ntype 'Late' size 1: 'a' BYTE 1;\n"},
        ParseCase{"FieldSizesAndNestedNames",
                  kTypes + "STRUCT T\npos:STRUCT vec\nq:STRUCT Vec \nr:STRUCT  Vec\nbuf:DATA 10\nb:BYTE\nd:DATA\n"
                           "c:char 3 9\nnocolon WORD\nsp: WORD\n  Name With Blanks :DWORD\nx:STRUCTVec\n"
                           "huge:DATA 80000000\nENDS\n",
                  std::string(kTypesDescribed) +
                      "type 'T' size -2147483620: 'pos' STRUCT 0 (null); 'q' STRUCT 0 (null); "
                      "'r' STRUCT 4 ('Vec'); 'buf' DATA 16; 'b' BYTE 1; 'd' DATA 0; 'c' CHAR 3; "
                      "'Name With Blanks ' DWORD 4; 'x' STRUCT 0 (null); 'huge' DATA -2147483648;\n"},
        ParseCase{"KeywordsInsideABlockAreFields", "STRUCT S\nDATA 1 2\nSTRUCT:WORD\n ENDS\nENDSTRUCT\nDATA 3 4\n",
                  "DATA 00000003-00000004\ntype 'S' size 2: 'STRUCT' WORD 2;\n"},
        ParseCase{"StructNameIsTheRestOfTheLine", "STRUCT   My Type // note\nENDS\nSTRUCT\nENDS\n",
                  "type 'My Type // note' size 0:\ntype '' size 0:\n"},
        ParseCase{"OpenBlockAtEndKeepsItsFields", "STRUCT S\na:BYTE 2\n", "type 'S' size 2: 'a' BYTE 2;\n"},
        ParseCase{"TypeThatNamesItselfNestsNothing", "STRUCT S\na:BYTE\nme:STRUCT S\nb:BYTE\nENDS\n",
                  "type 'S' size 2: 'a' BYTE 1; 'me' STRUCT 0 (null); 'b' BYTE 1;\n"},
        ParseCase{"FirstOfTwoSameNamedTypesIsFound", "STRUCT S\na:BYTE\nENDS\nSTRUCT S\nin:STRUCT S\nENDS\n",
                  "type 'S' size 1: 'a' BYTE 1;\ntype 'S' size 1: 'in' STRUCT 1 ('S');\n"},
        ParseCase{"LabelSection",
                  "LABEL whatever\n80010000  Main_Loop ; entry\n80010004\tTabbed\tx\n80010008 Semi;x\n"
                  "80010000 Second\n8001000C   \n// 80010010 Comment\nDATA 1 2\nENDS\n80010014Glued\n",
                  "",
                  {{0x80010000, "Main_Loop"},
                   {0x80010004, "Tabbed"},
                   {0x80010008, "Semi"},
                   {0x8001000C, ""},
                   {0x80010010, ""},
                   {0xDA, "TA"}, // D and A are digits: the keyword is read as a label
                   {0xE, "NDS"},
                   {0x80010014, "Glued"}}},
        ParseCase{"CrLfLinesAndALastLineWithoutLf",
                  "DATA 1 2\r\nLABEL\r\n10 Name\r\n20 Last",
                  "DATA 00000001-00000002\n",
                  {{0x10, "Name"}, {0x20, "Last"}}},
        ParseCase{"LongLinesComeInPiecesOf199",
                  // 199 characters, then a piece of 51 that is a line of its own.
                  "DATA 1 2" + std::string(191, ' ') + "CODE 3 4" + std::string(43, ' ') + "\nDATA 5 6" +
                      std::string(191, ' ') + "\r\nCODE 7 8\n",
                  "DATA 00000001-00000002\nCODE 00000003-00000004\nDATA 00000005-00000006\n"
                  "CODE 00000007-00000008\n"},
        ParseCase{"NulEndsALine", std::string("DATA 1 2\0DATA 3 4\nCODE 5 6\n", 27),
                  "DATA 00000001-00000002\nCODE 00000005-00000006\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DefParser, HexTokensAndRangeLines)
{
    // Punctuation and bytes above 7F before a number are skipped, but a letter that is no hex
    // digit is not: reading stops there and each later number is 0. Digits beyond eight push out
    // the first ones, so 123456789ABCDEF0 leaves 9ABCDEF0.
    struct {
        const char* text;
        std::array<uint32_t, 3> numbers;
    } const cases[] = {
        {"W 1 2 3", {1, 2, 3}},
        {"W\t-1-2(3)", {1, 2, 3}},
        {"W 0x10 20 30", {0, 0, 0}}, // the x stops every later number
        {"W 10h 20 30", {0x10, 0, 0}},
        {"W abcdef01 ABCDEF01", {0xABCDEF01, 0xABCDEF01, 0}},
        {"W 123456789ABCDEF0 1", {0x9ABCDEF0, 1, 0}},
        {"W \x80\xFF"
         "5 6",
         {5, 6, 0}},
        {"W", {0, 0, 0}},
        {"W5 6 7", {6, 7, 0}}, // the first word runs to the first blank
        {"W G1 2", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The nines show that all three numbers are written, also when the line has none: "W" must
        // give 0, 0, 0.
        uint32_t n[3] = {9, 9, 9};
        ParseRangeLine(c.text, n[0], n[1], &n[2]);
        EXPECT_EQ((std::array<uint32_t, 3>{n[0], n[1], n[2]}), c.numbers) << c.text;
    }
    // Two blanks without a number behind them: the result is 0 and the cursor is not moved over
    // them.
    const char* pszText = "  ";
    const char* pCursor = pszText;
    EXPECT_EQ(ParseHexToken(pCursor), 0u);
    EXPECT_EQ(pCursor, pszText); // at the end of the text the cursor stays
}

TEST(DefParser, MissingEmptyAndUnreadableFilesGiveEmptyDefinitions)
{
    TempDir dir;
    WriteFile(dir.File("empty.def"), "");
    // No path, no such file, an empty file and a path without a file name must all end the same
    // way, with both lists null and no exception.
    for (const std::string& strPath : {std::string(), dir.File("absent.def"), dir.File("empty.def"), dir.File("")}) {
        RegionDefinitions defs(strPath);
        EXPECT_EQ(defs.m_pRegions, nullptr) << strPath;
        EXPECT_EQ(defs.m_pTypes, nullptr) << strPath;
    }
}

TEST(DefParser, ReadsAFileAndNamesItsLabels)
{
    TempDir dir;
    WriteFile(dir.File("a.def"), "CODE 80010000 8001000F\r\nLABEL\r\n80010000 MainLoop\r\n");
    g_pLabels = new CLabelTable();
    {
        RegionDefinitions defs(dir.File("a.def"), g_pLabels);
        EXPECT_EQ(Describe(defs), "CODE 80010000-8001000F\n");
        std::string strName;
        g_pLabels->Freeze();
        CLabelCursor(*g_pLabels).Lookup(0x80010000, strName);
        EXPECT_EQ(strName, "MainLoop");
    }
    delete g_pLabels;
    g_pLabels = nullptr;
}

TEST(DefParser, ManyRegionsKeepTheirOrderAndFreeWithoutRecursion)
{
    std::string strText;
    // Region i covers 16 bytes from i * 16, so the start alone tells which line a region came
    // from. The count is high on purpose: freeing the list by one nested call per region would go
    // 200000 deep and could exhaust the stack when defs is destroyed.
    for (int i = 0; i < 200000; ++i)
        strText += "DATA " + Hex(static_cast<uint32_t>(i) * 16) + " " + Hex(static_cast<uint32_t>(i) * 16 + 15) + "\n";
    RegionDefinitions defs("");
    defs.ParseText(strText);
    uint32_t nExpected = 0;
    // ASSERT stops at the first region out of place; EXPECT could report up to 200000 failures.
    for (const Region* r = defs.m_pRegions; r != nullptr; r = r->m_pNext, nExpected += 16)
        ASSERT_EQ(r->m_nFirst, nExpected);
    // Catches a list that is too short, which the loop would accept. 200000 regions bring the
    // expected start to 3200000.
    EXPECT_EQ(nExpected, 200000u * 16);
}

} // namespace
