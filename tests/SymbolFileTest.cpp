// Symbol files: every line format, attributes, comments, and the lines that are reported and skipped.
#include "labels/SymbolFile.h"

#include <gtest/gtest.h>

namespace {

// "ADDRESS NAME [type] [data type] [0xSIZE]", as the cases write what a line gives.
std::string Describe(const SymbolName& n)
{
    static const char* const kTypes[] = {"", " func", " label", " jtbl", " string", " data"};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X ", n.nAddress);
    std::string s = buf + n.strName + kTypes[static_cast<size_t>(n.type)];
    if (!n.strDataType.empty())
        s += " " + n.strDataType;
    if (n.nSize != 0) {
        std::snprintf(buf, sizeof buf, " 0x%x", n.nSize);
        s += buf;
    }
    return s;
}

// Feeds text to ReadSymbolText and checks the two lists it fills, names and problems. The table
// test reads one line at a time into fresh lists and flattens both into a single string, so a line
// that gives a name as well as a problem, or neither, fails too. The second test reads a whole
// text at once and checks the order of the names and the line number kept with a problem.
struct SymbolCase {
    const char* line;
    const char* expected; // "ADDRESS NAME" as read, or "! message"
};

TEST(SymbolFile, EachLineGivesANameOrAProblem)
{
    const SymbolCase cases[] = {
        // The assignment form: hexadecimal behind 0x, decimal without it.
        {"func_80010000 = 0x80010000;", "80010000 func_80010000"},
        {"  Main=0X8001ABCD ;  // type:func size:0x40", "8001ABCD Main func 0x40"},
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
        {"123456789 Long", "! '123456789' is no address (up to eight hexadecimal digits)"},
        {"80010010 Name trailing", "! text behind the name 'Name' (a comment begins with ';' or '//')"},
        // Control bytes would reach the listing's lines and the terminal: skipped, yet read.
        {"80010014 Es\x1b[2Jc", "~ name 'Es\x1b[2Jc' holds a control character"},
        {"bell\a = 0x10;", "~ name 'bell\a' holds a control character"},
        {"80010018 del\x7f", "~ name 'del\x7f' holds a control character"},
        {"Main Loop", "! neither 'Main' nor 'Loop' is an address"},
        {"Main", "! 'Main' is no symbol line (name = 0xADDRESS;, ADDRESS NAME, nm's ADDRESS TYPE NAME or Ghidra's "
                 "NAME ADDRESS [f|l])"},
        {"one two three four", "! 'one two three four' is no symbol line (name = 0xADDRESS;, ADDRESS NAME, nm's "
                               "ADDRESS TYPE NAME or Ghidra's NAME ADDRESS [f|l])"},
        // nm: 8 or 16 digits (sign-extended), -S sizes; undefined, absolute and debugging symbols skipped.
        {"ffffffff80010000 T main", "80010000 main func"},
        {"80010040 t local_label", "80010040 local_label label"},
        {"0000000000001000 D counter", "00001000 counter data"},
        {"80020000 00000010 B buffer", "80020000 buffer data 0x10"},
        {"80030000 R rodata_thing", "80030000 rodata_thing data"},
        {"80010080 W weak_fn", "80010080 weak_fn func"},
        {"00000000 A _gp", ""},
        {"         U puts", ""},
        {"         w __gmon_start__", ""},
        {"libc.a(printf.o):", ""},
        {"7fffffff80010000 T odd",
         "! '7fffffff80010000' is no 32-bit address (up to 16 hexadecimal digits, the upper 8 "
         "a sign extension)"},
        {"0000000180010000 T high", "! '0000000180010000' is no 32-bit address (up to 16 hexadecimal digits, the upper "
                                    "8 a sign extension)"},
        // Ghidra: NAME ADDRESS [f|l], with or without 0x or an address space.
        {"Main 80010000", "80010000 Main label"},
        {"InitPad 0x80010040 f", "80010040 InitPad func"},
        {"loop_top ram:80010010 l", "80010010 loop_top label"},
        {"Main 80010000 x", "! 'x' is neither f (a function) nor l (a label)"},
        // splat's attributes: type and size read, the splitter's own skipped, ignore:true drops the line.
        {"f = 0x80010000; // type:func size:0x40 rom:0x1000", "80010000 f func 0x40"},
        {"t = 0x80010100; // type:jtbl size:32", "80010100 t jtbl 0x20"},
        {"s = 0x80010200; // type:asciz size:0xC", "80010200 s string 0xc"},
        {"c = 0x80010200; // type:char*", "80010200 c string char*"},
        {"v = 0x80010300; // type:Vec3f size:0xC", "80010300 v data Vec3f 0xc"},
        {"l = 0x80010400; // type:label", "80010400 l label"},
        {"j = 0x80010400; // type:jtbl_label", "80010400 j label"},
        {"z = 0x80010500; // size:0x10", "80010500 z 0x10"},
        {"b = 0x80010600; // size:0 type:func",
         "80010600 b func~ 'size:0' is no size (0x and hexadecimal digits, or decimal, above 0): the name is read "
         "without it"},
        {"gone = 0x80010700; // ignore:true size:0x10", ""},
    };
    for (const SymbolCase& c : cases) {
        std::vector<SymbolName> names;
        std::vector<SymbolProblem> problems;
        ReadSymbolText(c.line, names, problems);
        std::string got;
        for (const SymbolName& n : names)
            got += Describe(n);
        for (const SymbolProblem& p : problems)
            got += (p.bUnreadable ? "! " : "~ ") + p.strMessage;
        EXPECT_EQ(got, c.expected) << c.line;
    }
}

TEST(SymbolFile, LinesAreNumberedAndCommentsAndBlankLinesSkipped)
{
    std::vector<SymbolName> names;
    std::vector<SymbolProblem> problems;
    ReadSymbolText("// symbol_addrs.txt\r\n\r\nA = 0x10;\r\n   \nbad\n18 B // note\nC = 0x20;", names, problems);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].strName, "A");
    EXPECT_EQ(names[1].strName, "B");
    EXPECT_EQ(names[1].nAddress, 0x18u);
    EXPECT_EQ(names[2].strName, "C");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].nLine, 5);
}

// A line that reads in two ways takes the format of the file's other lines;
// a format given for the file reads every line that way only.
TEST(SymbolFile, AmbiguousLinesFollowTheFileAndAGivenFormatRules)
{
    struct Case {
        const char* text;
        SymbolFormat format;
        const char* expected; // the names read, "|"-separated, then "!" and the problems' lines
    };
    const Case cases[] = {
        // "add 0BEEF" is an address and a name either way round: the other lines say which.
        {"Main 80010000\nadd 0BEEF\n", SymbolFormat::Auto, "80010000 Main label|0000BEEF add label"},
        {"80010000 Main\nadd 0BEEF\n", SymbolFormat::Auto, "80010000 Main|00000ADD 0BEEF"},
        // "a b f": nm's "ADDRESS TYPE NAME" or Ghidra's "NAME ADDRESS f".
        {"80010000 T main\na b f\n", SymbolFormat::Auto, "80010000 main func|0000000A f data"},
        {"main 80010000 f\na b f\n", SymbolFormat::Auto, "80010000 main func|0000000B a func"},
        {"80010000 Main\n", SymbolFormat::Ghidra, "!1"},
        {"Main 80010000\n", SymbolFormat::Labels, "!1"},
        {"ffffffff80010000 T main\nx = 0x10;\n", SymbolFormat::Nm, "80010000 main func!2"},
        {"x = 0x10;\n80010000 T main\n", SymbolFormat::Splat, "00000010 x!2"},
    };
    for (const Case& c : cases) {
        std::vector<SymbolName> names;
        std::vector<SymbolProblem> problems;
        ReadSymbolText(c.text, names, problems, c.format);
        std::string got;
        for (const SymbolName& n : names)
            got += (got.empty() ? "" : "|") + Describe(n);
        for (const SymbolProblem& p : problems)
            got += "!" + std::to_string(p.nLine);
        EXPECT_EQ(got, c.expected) << c.text;
    }
    SymbolFormat f = SymbolFormat::Auto;
    EXPECT_TRUE(SymbolFormatFromName("ghidra", f));
    EXPECT_EQ(f, SymbolFormat::Ghidra);
    EXPECT_FALSE(SymbolFormatFromName("Nm", f));
}

// A second name or description for an address is a warning and the first
// stays; a name given twice is a warning, both are kept.
TEST(SymbolFile, RepeatsAndConflictsAreWarnedAbout)
{
    std::vector<SymbolName> names;
    std::vector<SymbolProblem> problems;
    ReadSymbolText("a = 0x10; // type:func\n"
                   "a = 0x10; // type:func\n"
                   "b = 0x10;\n"
                   "a = 0x10; // type:func size:0x8\n"
                   "a = 0x20;\n",
                   names, problems);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(Describe(names[0]), "00000010 a func");
    EXPECT_EQ(Describe(names[1]), "00000020 a");
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].nLine, 3);
    EXPECT_EQ(problems[0].strMessage, "0x00000010 is given at line 1 already, as 'a': this line is ignored");
    EXPECT_EQ(problems[1].nLine, 4);
    EXPECT_EQ(problems[2].nLine, 5);
    EXPECT_NE(problems[2].strMessage.find("'a' names 0x00000010 at line 1 as well"), std::string::npos);
    for (const SymbolProblem& p : problems)
        EXPECT_FALSE(p.bUnreadable);
}

TEST(SymbolFile, MostlyUnreadableIsMoreThanHalfAndAtLeastThreeOrAll)
{
    auto bad = [](int n) { return std::vector<SymbolProblem>(static_cast<size_t>(n), SymbolProblem{1, "x", true}); };
    std::vector<SymbolProblem> warnings(5, SymbolProblem{1, "x", false});
    EXPECT_FALSE(MostlyUnreadable(0, {}));
    EXPECT_FALSE(MostlyUnreadable(10, bad(5)));
    EXPECT_TRUE(MostlyUnreadable(10, bad(6)));
    EXPECT_FALSE(MostlyUnreadable(3, bad(2)));
    EXPECT_TRUE(MostlyUnreadable(1, bad(1)));
    EXPECT_TRUE(MostlyUnreadable(5, bad(3)));
    EXPECT_FALSE(MostlyUnreadable(5, warnings));
}

// What SplatAttributes writes, ReadSymbolText reads back as the same symbol.
TEST(SymbolFile, AttributesWrittenReadBackTheSame)
{
    const char* const lines[] = {
        "f = 0x80010000; // type:func size:0x40", "t = 0x80010100; // type:jtbl size:0x20",
        "s = 0x80010200; // type:asciz size:0xC", "c = 0x80010210; // type:char",
        "v = 0x80010300; // type:Vec3f size:0xC", "l = 0x80010400; // type:label",
        "z = 0x80010500; // size:0x10",           "n = 0x80010600;",
    };
    for (const char* line : lines) {
        std::vector<SymbolName> names;
        std::vector<SymbolProblem> problems;
        ReadSymbolText(line, names, problems);
        ASSERT_EQ(names.size(), 1u) << line;
        const std::string strAttributes = SplatAttributes(names[0]);
        const std::string strLine = std::string(line);
        const size_t nComment = strLine.find(" // ");
        EXPECT_EQ(strAttributes, nComment == std::string::npos ? "" : strLine.substr(nComment + 4)) << line;
    }
}

} // namespace
