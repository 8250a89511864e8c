// Symbol files: both line formats, comments, and the lines that are reported and skipped.
#include "labels/SymbolFile.h"

#include <gtest/gtest.h>

namespace {

struct SymbolCase {
    const char* line;
    const char* expected; // "ADDRESS NAME" as read, or "! message"
};

TEST(SymbolFile, EachLineGivesANameOrAProblem)
{
    const SymbolCase cases[] = {
        // The assignment form: hexadecimal behind 0x, decimal without it.
        {"func_80010000 = 0x80010000;", "80010000 func_80010000"},
        {"  Main=0X8001ABCD ;  // type:func size:0x40", "8001ABCD Main"},
        {"counter = 4096;", "00001000 counter"},
        {"no_semicolon = 0x10", "00000010 no_semicolon"},
        {"= 0x10;", "! no name before the '='"},
        {"two words = 0x10;", "! name 'two words' holds a blank"},
        {"x = 0x1G;", "! '0x1G' is no address (0x and up to eight hexadecimal digits, or decimal)"},
        {"x = 80010000h;", "! '80010000h' is no address (0x and up to eight hexadecimal digits, or decimal)"},
        {"x = 0x100000000;", "! '0x100000000' is no address (0x and up to eight hexadecimal digits, or decimal)"},
        {"x = 0x10; y = 0x20;", "! text behind the ';'"},
        // The label form: hexadecimal, with or without 0x.
        {"80010000  Main_Loop ; entry", "80010000 Main_Loop"},
        {"0x80010004\tTabbed", "80010004 Tabbed"},
        {"80010008 Semi;x", "80010008 Semi"},
        {"8001000C", "! no name behind the address"},
        {"8001000C ; only a comment", "! no name behind the address"},
        {"Main 80010000", "! 'Main' is no address (up to eight hexadecimal digits)"},
        {"123456789 Long", "! '123456789' is no address (up to eight hexadecimal digits)"},
        {"80010010 Name trailing", "! text behind the name 'Name' (a comment begins with ';' or '//')"},
        // Control bytes would reach the listing's lines and the terminal.
        {"80010014 Es\x1b[2Jc", "! name 'Es\x1b[2Jc' holds a control character"},
        {"bell\a = 0x10;", "! name 'bell\a' holds a control character"},
        {"80010018 del\x7f", "! name 'del\x7f' holds a control character"},
    };
    for (const SymbolCase& c : cases) {
        std::vector<SymbolName> names;
        std::vector<SymbolProblem> problems;
        ReadSymbolText(c.line, names, problems);
        std::string got;
        for (const SymbolName& n : names) {
            char buf[9];
            std::snprintf(buf, sizeof buf, "%08X", n.nAddress);
            got += std::string(buf) + " " + n.strName;
        }
        for (const SymbolProblem& p : problems)
            got += "! " + p.strMessage;
        EXPECT_EQ(got, c.expected) << c.line;
    }
}

TEST(SymbolFile, LinesAreNumberedAndCommentsAndBlankLinesSkipped)
{
    std::vector<SymbolName> names;
    std::vector<SymbolProblem> problems;
    ReadSymbolText("// symbol_addrs.txt\r\n\r\nA = 0x10;\r\n   \nbad\n10 B // note\nC = 0x20;", names, problems);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].strName, "A");
    EXPECT_EQ(names[1].strName, "B");
    EXPECT_EQ(names[1].nAddress, 0x10u);
    EXPECT_EQ(names[2].strName, "C");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].nLine, 5);
}

} // namespace
