// The definition file check: each doubtful line with the finding it must produce, and clean lines with none.
#include "regions/DefCheck.h"

#include <gtest/gtest.h>

namespace {

// "LINE: message" per finding, one a line: what a case states it expects.
std::string Findings(const std::string& strText, const DefCheckImage* pImage = nullptr)
{
    // Joins the findings in the order they are returned, so a case pins their order as well as
    // their wording. No findings give an empty string, which is what a clean text expects.
    std::string s;
    for (const DefFinding& f : CheckDefinitionText(strText, pImage))
        s += std::to_string(f.nLine) + ": " + f.strMessage + "\n";
    return s;
}

// One case of the parameterised test below. To add a case, add a row to the instantiation; the
// test body needs no change.
struct CheckCase {
    // Becomes the last part of the test's name, so it must be unique within the list and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // A std::string and not a char pointer, because LongLinesAndNulBytes puts a NUL inside the
    // text. That case passes the length 15 explicitly; a plain literal would end at the NUL and
    // lose the part being tested.
    std::string text;
    // Compared as one whole string, so an additional finding fails a case just as a missing one
    // does. Each finding ends in a line feed, the last one too.
    std::string expected; // Findings() of the text
};

// GoogleTest finds this overload through the namespace of CheckCase and uses it when it prints a
// parameter. Without it a failure would show the bytes of the struct instead of the case's name.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no set-up: the check takes the text as an argument and returns its findings, and the cases
// share no state. It exists to tie CheckCase to the test as its parameter.
class DefCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(DefCheckTest, LinesGiveTheirFindings)
{
    // No image is passed, so these cases cover the lines themselves and the order of the regions.
    // Findings about the image or the span have a test of their own at the end.
    EXPECT_EQ(Findings(GetParam().text), GetParam().expected);
}

const std::string kTypes = "STRUCT Vec\nx:WORD\ny:WORD\nENDS\n"
                           "STRUCT Obj\npos:STRUCT Vec\nflags:byte\ntag:CHAR 8\nnext:POINTER\nENDS\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, DefCheckTest,
    testing::Values(
        CheckCase{"CleanFileHasNoFindings",
                  "// a comment\n\ndata 80010000 800100ff\r\nJMPTBL 80020000 10 80000000\nFTABLE 80030000 4\n" +
                      kTypes +
                      "STRUC Obj 80050000 80050043\nDATA 80060000,80060010\n   \nLABEL\n// names\n80010000  Main_Loop "
                      "; entry\n"
                      "80010004\tTabbed\nEND\n\n// after the end\n",
                  ""},
        CheckCase{"LinesWithoutAKeyword",
                  " DATA 1 2\nDAAT 1 2\nCOED 1 2\nTRAPTABEL 1 2 3\nThis is a note\nENDS\nEnd \n\tEND\n",
                  "1: line ignored: blanks before the keyword DATA\n"
                  "2: line ignored: 'DAAT' is no keyword (did you mean DATA?)\n"
                  "3: line ignored: 'COED' is no keyword (did you mean CODE?)\n"
                  "4: line ignored: 'TRAPTABEL' is no keyword (did you mean TRAPTABLE?)\n"
                  "5: line ignored: it begins with no keyword\n"
                  "6: ENDS outside a STRUCT block: line ignored\n"
                  "7: END with blanks before or behind it does not end the file: line ignored\n"
                  "8: END with blanks before or behind it does not end the file: line ignored\n"},
        CheckCase{"FirstWordsThatMerelyBeginWithAKeyword", "DATABASE 10 20\nLABELS\n",
                  "1: 'DATABASE' is read as the keyword DATA\n2: 'LABELS' is read as the keyword LABEL\n"},
        CheckCase{"Numbers",
                  "DATA 0x1000 0x2000\nDATA 1000h 2000\nCODE 80010000\nDATA\nJMPTBL 100 10\nFTABLE 200\n"
                  "DATA 123456789 23456790\nDATA START END\nDATA 1000 20G0\nDATA,1000,2000\nJMPTBL 300 4 80000000\n",
                  "1: '0X1000': numbers take no 0x prefix, the first address reads as 0, every later number of the "
                  "line as 0\n"
                  "2: '1000H': numbers take no h suffix, the first address reads as 1000, every later number of the "
                  "line as 0\n"
                  "2: region 00001000-00000000 ends below its first address: nothing is listed\n"
                  "3: missing last address, read as 0\n"
                  "3: region 80010000-00000000 ends below its first address: nothing is listed\n"
                  "4: missing first address and last address, read as 0\n"
                  "4: region 00000000-00000000 lies below the end of the region at line 1 (00000000-00000000): the "
                  "walk passes over it\n"
                  "5: missing table base, read as 0\n"
                  "6: missing entry count, read as 0\n"
                  "6: region 00000200-000001FF ends below its first address: nothing is listed\n"
                  "7: '123456789' has more than eight digits: the first address reads as 23456789\n"
                  "8: 'START' is no hexadecimal number: the first address reads as 0, every later number of the "
                  "line as 0\n"
                  "8: region 00000000-00000000 lies below the end of the region at line 7 (23456789-23456790): the "
                  "walk passes over it\n"
                  "9: '20G0' ends at 'G': the last address reads as 20\n"
                  "9: region 00001000-00000020 ends below its first address: nothing is listed\n"
                  "10: 'DATA,1000,2000' is read as the keyword DATA\n"
                  "10: missing first address and last address, read as 0\n"
                  "10: region 00000000-00000000 lies below the end of the region at line 7 (23456789-23456790): the "
                  "walk passes over it\n"
                  "11: region 00000300-00000307 lies below the end of the region at line 7 (23456789-23456790): the "
                  "walk passes over it\n"},
        CheckCase{"StrucLines",
                  "STRUC Late 1 2\nSTRUCT Late\na:BYTE\nENDS\nSTRUC late 3 4\nSTRUC Nope 5 6\nSTRUC Late\n"
                  "STRUC Late\t7\nSTRUC\nSTRUC Late\t7 8\n",
                  "1: type 'Late' is declared later, at line 2: only types declared before are found; the region "
                  "lists nothing\n"
                  "5: type 'late' is not declared; 'Late' (line 2) differs in case: the region lists nothing\n"
                  "6: type 'Nope' is not declared: the region lists nothing\n"
                  "7: STRUC line ignored: no addresses behind the type name 'Late'\n"
                  "8: STRUC line ignored: only a space, not a tab, ends the type name\n"
                  "9: STRUC line ignored: it names no type\n"
                  "10: type 'Late\\t7' is not declared: only a space, not a tab, ends the type name; the region "
                  "lists nothing\n"},
        CheckCase{"FieldLines",
                  "STRUCT T\nb:BYTE\nsp: WORD\nw:WROD\nz:QUUX\ne:\nnocolon WORD\nd:DATA\nc:CHAR 0x10\n"
                  "n:WORDS\nhuge:DATA 80000000\nDATA 1 2\n  ENDS\nENDS\n",
                  "1: type 'T' has a negative size: a STRUC region of it lists nothing\n"
                  "3: field line ignored: blanks before the type word WORD\n"
                  "4: field line ignored: 'WROD' is no type word (did you mean WORD?)\n"
                  "5: field line ignored: 'QUUX' is no type word\n"
                  "6: field line ignored: no type word behind the colon\n"
                  "7: field line without a colon: ignored\n"
                  "8: missing count, read as 0\n"
                  "9: '0X10': numbers take no 0x prefix, the count reads as 0\n"
                  "10: 'WORDS' is read as the type word WORD\n"
                  "11: count 80000000 makes the field's size negative\n"
                  "12: line ignored: no keyword is read inside the STRUCT block opened at line 1 (ENDS missing?)\n"
                  "13: ENDS with blanks before it does not close the block: line ignored\n"},
        CheckCase{"NestedTypes",
                  kTypes + "STRUCT T\na:STRUCT vec\nb:STRUCT Vec \nc:STRUCT Later\nme:STRUCT T\nok:STRUCT Obj\n"
                           "d:STRUCT Vec // note\nENDS\nSTRUCT Later\nx:BYTE\nENDS\n",
                  "12: type 'vec' is not declared; 'Vec' (line 1) differs in case: the field gets no type and size "
                  "0\n"
                  "13: type 'Vec ' is not declared: the blanks around the name are part of it; the field gets no "
                  "type and size 0\n"
                  "14: type 'Later' is declared later, at line 19: only types declared before are found; the field "
                  "gets no type and size 0\n"
                  "15: type 'T' cannot contain itself: the field gets no type and size 0\n"
                  "17: type 'Vec // note' is not declared: the name runs to the end of the line; the field gets no "
                  "type and size 0\n"},
        CheckCase{"TypeDeclarations",
                  "STRUCT Empty\nENDS\nSTRUCT\na:BYTE\nENDS\nSTRUCT My Type\na:BYTE\nENDS\nSTRUCT S\na:BYTE\nENDS\n"
                  "STRUCT S\nb:BYTE\nENDS\nSTRUCT Open\nx:BYTE\n",
                  "1: type 'Empty' has size 0: a STRUC region of it lists nothing\n"
                  "3: STRUCT line declares a type without a name\n"
                  "6: type name 'My Type' holds a space: the name runs to the end of the line, and no STRUC line "
                  "can name it\n"
                  "12: type 'S' is declared before, at line 9: that one is found by its name\n"
                  "15: STRUCT block 'Open' is not closed by ENDS: every later line is read as one of its fields\n"},
        CheckCase{"LabelLines",
                  "LABEL\n80010000 Main\n80010000 Second\n8001000C\n8001000C ; no name\n80010014Glued\n"
                  "0x80010018 Hex\n80010020h Suffixed\n80010024,Comma\nMain_Loop\nDATA 1 2\nEND \n80010028 Fine\n"
                  "8001002C;comment\n",
                  "3: address 80010000 is already named 'Main' at line 2: 'Second' is ignored\n"
                  "4: label line names nothing\n"
                  "5: label line names nothing\n"
                  "6: '80010014GLUED' ends at 'G': the address reads as 80010014, naming it 'Glued'\n"
                  "7: '0X80010018': numbers take no 0x prefix, the address reads as 0, naming it 'x80010018'\n"
                  "8: '80010020H': numbers take no h suffix, the address reads as 80010020, naming it 'h'\n"
                  "9: '80010024,COMMA': no blank behind the address, which reads as 80010024, naming it ',Comma'\n"
                  "10: 'MAIN_LOOP' is no hexadecimal number: the address reads as 0, naming it 'Main_Loop'\n"
                  "10: address 00000000 is already named 'x80010018' at line 7: 'Main_Loop' is ignored\n"
                  "11: no keyword is read in the LABEL section: read as a label line\n"
                  "12: END with blanks before or behind it does not end the file: read as a label line\n"
                  "14: label line names nothing\n"},
        CheckCase{"LabelNamesWithControlBytes", "LABEL\n80010000 Es\x1b[2Jc\n80010004 Bare\rCR\n80010004 Kept\n",
                  "2: label name 'Es\x1b[2Jc' holds a control character: the line is ignored\n"
                  "3: label name 'Bare\rCR' holds a control character: the line is ignored\n"},
        CheckCase{"TextAfterEnd", "DATA 1 2\nEND\n\n// note\nCODE 3 4\nDATA 5 6\n",
                  "5: not read: the END at line 2 ended the file\n"},
        CheckCase{"LongLinesAndNulBytes",
                  "DATA 1 2" + std::string(191, ' ') + "CODE 3 4" + std::string(400, ' ') + "\n" +
                      std::string("DATA 5 6\0 junk\n", 15),
                  "1: line longer than 199 characters: read in pieces of 199, each a line of its own\n"
                  "2: NUL byte: the rest of the line is not read\n"},
        CheckCase{"RegionOrder",
                  "CODE 80010000 8001FFFF\nDATA 80000000 800000FF\nDATA 80010100 800101FF\n"
                  "STRING 8001F000 80020FFF\nCHAR 80030000 80030010\nFTABLE 80040000 0\n",
                  "2: region 80000000-800000FF lies below the end of the region at line 1 (80010000-8001FFFF): the "
                  "walk passes over it\n"
                  "3: region 80010100-800101FF lies below the end of the region at line 1 (80010000-8001FFFF): the "
                  "walk passes over it\n"
                  "4: region 8001F000-80020FFF overlaps the region at line 1 (80010000-8001FFFF): it is listed only "
                  "from 80020000 on\n"
                  "6: region 80040000-8003FFFF ends below its first address: nothing is listed\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The same text is checked with an image and then without one. The second, empty result shows that
// the findings of the first come from the image alone and not from the lines or their order.
TEST(DefCheck, RegionsOutsideTheImageOrTheSpan)
{
    const std::string strText = "DATA 7FFF0000 7FFF00FF\nDATA 80000010 8000001F\nDATA 80000100 8000010F\n"
                                "DATA 80000F00 80001100\nDATA 80002000 800020FF\n";
    // 0x1000 bytes at 80000000, listed from 80000100 to 80000FFF.
    const DefCheckImage image{0x80000000, 0x1000, 0x100, 0xFFFFFFFF};
    EXPECT_EQ(Findings(strText, &image),
              "1: region 7FFF0000-7FFF00FF lies outside the image (80000000-80000FFF): nothing is listed\n"
              "2: region 80000010-8000001F lies outside the span (80000100-80000FFF): nothing is listed\n"
              "4: region 80000F00-80001100 reaches outside the image (80000000-80000FFF)\n"
              "5: region 80002000-800020FF lies outside the image (80000000-80000FFF): nothing is listed\n");
    // Without an image only the order of the regions counts.
    EXPECT_EQ(Findings(strText), "");
}

} // namespace
