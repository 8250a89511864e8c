// The batch front end's definition file check (--check-def, -W) and symbol import (--symbols).
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Drives the command line program in a temporary folder and pins down its exit status, its two
// output streams and the listings it writes. A test puts a small image and text inputs into m_dir,
// calls Run, then compares the results with expected text. Run sends standard output to one file
// that the next Run replaces, so Stdout() must be read before another call. A check with findings
// exits 1 and one without exits 0, while an ordinary listing run exits 0 even when -W prints
// warnings.
class CliDefToolsTest : public testing::Test {
protected:
    // Runs vorentix-cli; standard output goes to m_strOut's file.
    int Run(const std::string& strArgs, std::string* pStderr = nullptr)
    {
        // The redirection is appended as shell text, so paths in strArgs must come already quoted.
        // It is no argument of the program: an option left last without its value still lacks one.
        return RunCli(strArgs + " >" + Quote(File("stdout")), pStderr);
    }
    std::string Stdout() const { return ReadFile(File("stdout")); }
    std::string File(const std::string& strName) const { return m_dir.File(strName); }

    TempDir m_dir;
};

TEST_F(CliDefToolsTest, CheckDefReportsFindingsOnStandardOutput)
{
    const std::string def = File("t.def");
    WriteFile(def, "DATA 80010000 800100FF\n data 1 2\nDATA 0x100 0x200\n");
    std::string err;
    EXPECT_EQ(Run("--check-def " + Quote(def), &err), 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(Stdout(), def + ":2: line ignored: blanks before the keyword DATA\n" + def +
                            ":3: '0X100': numbers take no 0x prefix, the first address reads as 0, every later "
                            "number of the line as 0\n" +
                            def +
                            ":3: region 00000000-00000000 lies below the end of the region at line 1 "
                            "(80010000-800100FF): the walk passes over it\n");

    WriteFile(def, "DATA 80010000 800100FF\nLABEL\n80010000 Main\n");
    EXPECT_EQ(Run("--check-def " + Quote(def), &err), 0);
    EXPECT_EQ(Stdout(), "");
}

TEST_F(CliDefToolsTest, CheckDefWithAnImageChecksTheSpan)
{
    const std::string def = File("t.def");
    const std::string image = File("t.bin");
    WriteFile(def, "DATA 80000000 8000000F\nDATA 80000020 8000002F\n");
    WriteFile(image, std::string(0x20, '\0'));
    // With base 80000000 and -s 10 the span starts at 80000010 and runs to the end of the
    // 0x20-byte image, 8000001F. The first region is inside the image but before the span, the
    // second is past the image, hence the two wordings. Neither adds to the coverage, which stays
    // at 0x0 of 0x10.
    EXPECT_EQ(Run("--check-def " + Quote(def) + " -b 80000000 -s 10 " + Quote(image)), 1);
    EXPECT_EQ(Stdout(), def +
                            ":1: region 80000000-8000000F lies outside the span (80000010-8000001F): nothing is "
                            "listed\n" +
                            def +
                            ":2: region 80000020-8000002F lies outside the image (80000000-8000001F): nothing "
                            "is listed\n" +
                            def +
                            ": the regions cover 0x0 of the span's 0x10 bytes (0.0%, 80000010-8000001F): the rest "
                            "of the span is not listed\n");
}

// A definition file with regions lists only them: how much of the span they
// leave out is said when it is more than a tenth.
TEST_F(CliDefToolsTest, CheckDefSaysHowLittleOfTheSpanTheRegionsCover)
{
    const std::string def = File("t.def");
    const std::string image = File("t.bin");
    WriteFile(image, std::string(0x100, '\0'));
    // Region ends are inclusive. A tenth of 0x100 bytes is 25.6: ending at E5 covers 230 bytes and
    // leaves out 26, so the note appears; ending at E6 leaves out 25, so it does not. Coverage is
    // counted within the span only, and the span is cut to the image: -s 40 -e 1000 gives
    // 80000040-800000FF, 0xC0 bytes, of which CODE covers 0x40. A region that merely overlaps the
    // one before still counts for its remaining part, but one wholly below it counts for nothing.
    const struct {
        const char* text;
        const char* args;
        const char* note; // "" for none
    } cases[] = {
        {"STRING 80000000 800000E5\n", "", "0xE6 of the span's 0x100 bytes (89.8%, 80000000-800000FF)"},
        {"STRING 80000000 800000E6\n", "", ""},
        {"LABEL\n80000000 Start\n", "", ""}, // no regions: the whole span is code
        {"CODE 80000000 8000000F\nDATA 80000010 8000001F\n", "", "0x20 of the span's 0x100 bytes (12.5%"},
        {"CODE 80000000 8000007F\n", "-s 40 -e 7F", ""},
        // The walk passes over a region below one before it.
        {"CODE 80000000 8000001F\nDATA 80000010 800000FF\n", "", ""},
        {"CODE 80000080 800000FF\nDATA 80000000 8000007F\n", "", "0x80 of the span's 0x100 bytes (50.0%"},
        {"CODE 80000000 8000007F\n", "-s 40 -e 1000", "0x40 of the span's 0xC0 bytes (33.3%, 80000040-800000FF)"},
    };
    for (const auto& c : cases) {
        WriteFile(def, c.text);
        const int nStatus = Run("--check-def " + Quote(def) + " -b 80000000 " + c.args + " " + Quote(image));
        // The note is the last line, behind the line findings (of misordered regions).
        const size_t at = Stdout().find(def + ": the regions cover ");
        // The exit status is left unchecked here because overlapping regions may bring a line
        // finding of their own even when no coverage note is due.
        if (*c.note == '\0') {
            EXPECT_EQ(at, std::string::npos) << c.text << " said: " << Stdout();
            continue;
        }
        EXPECT_EQ(nStatus, 1) << c.text;
        // This must stop the test, since substr would throw if given npos.
        ASSERT_NE(at, std::string::npos) << c.text << " said: " << Stdout();
        EXPECT_TRUE(Stdout().substr(at).starts_with(def + ": the regions cover " + c.note)) << Stdout();
        // The first line end after the note is also the last character, so the note is a single
        // line with nothing behind it.
        EXPECT_EQ(Stdout().find('\n', at), Stdout().size() - 1) << Stdout();
    }
    WriteFile(def, "STRING 80000000 800000E6\n");
    // The boundary case once more, now with the exit status: 25 bytes left out count as no finding
    // at all.
    EXPECT_EQ(Run("--check-def " + Quote(def) + " -b 80000000 " + Quote(image)), 0);
    EXPECT_EQ(Stdout(), "");
}

TEST_F(CliDefToolsTest, CheckDefRefusals)
{
    const std::string def = File("t.def");
    WriteFile(def, "DATA 1 2\n");
    // Wrong usage exits 2, an unreadable file 1. Equal Start and End are refused as an empty span,
    // and the definition file can double as the image there because the options alone decide the
    // result.
    const struct {
        std::string args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"--check-def", 2, "needs a value"},
        {"--check-def " + Quote(def) + " -s 10 -e 10 " + Quote(def), 2, "is not above Start"},
        {"--check-def " + Quote(File("missing.def")), 1, "missing.def: No such file or directory"},
        {"--check-def " + Quote(def) + " " + Quote(File("missing.bin")), 1, "missing.bin: No such file"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(Run(c.args, &err), c.exitCode) << c.args;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << " said: " << err;
        EXPECT_EQ(Stdout(), "") << c.args;
    }
}

TEST_F(CliDefToolsTest, WarningsGoToStandardErrorBeforeTheRun)
{
    const std::string image = File("prog.bin");
    WriteFile(image, WordsBigEndian({0x27BDFFE8, 0}));
    // The misspelt line is dropped, so only the first of the two instructions is covered: 4 of 8
    // bytes. The file is found without -d because it shares the image's folder and base name.
    WriteFile(File("prog.def"), "CODE 0 3\nCOED 4 7\n");
    std::string err;
    // Without -W the same findings stay unsaid; with it they are printed, yet the run still
    // succeeds and lists the one valid region.
    ASSERT_EQ(Run("-q " + Quote(image), &err), 0);
    EXPECT_EQ(err, "");
    ASSERT_EQ(Run("-q -W " + Quote(image), &err), 0);
    EXPECT_EQ(err, File("prog.def") + ":2: line ignored: 'COED' is no keyword (did you mean CODE?)\n" +
                       File("prog.def") +
                       ": the regions cover 0x4 of the span's 0x8 bytes (50.0%, 00000000-00000007): the rest of the "
                       "span is not listed\n");
    EXPECT_EQ(ReadFile(File("prog.asm")), "00000000 27BDFFE8   addiu   $sp,$sp,-0x18\r\n");
}

// The default .def is where a suggestion ends up, and then the input of the
// next suggestion: the refusal says what to do, and --no-def or -d /dev/null
// leave the default .def out of any run.
TEST_F(CliDefToolsTest, NoDefLeavesTheDefaultDefinitionFileOut)
{
    const std::string image = File("game.bin");
    WriteFile(image, WordsBigEndian({0x27BDFFE8, 0x03E00008, 0x27BD0018, 0}));
    const std::string def = File("game.def");
    std::string err;
    // No game.def exists yet, so this first suggestion has nothing to start from and may be
    // written under the default name.
    ASSERT_EQ(Run("-q --suggest-def " + Quote(def) + " " + Quote(image), &err), 0) << err;
    const std::string strSuggested = ReadFile(def);
    // The added line makes the file differ from any fresh suggestion, so the later comparisons
    // tell a file left alone from one written anew.
    WriteFile(def, strSuggested + "// edited\n");
    EXPECT_EQ(Run("-q --suggest-def " + Quote(def) + " " + Quote(image), &err), 1);
    EXPECT_EQ(err, "vorentix-cli: " + def +
                       ": the suggestion would overwrite the definition file it starts from; write it to another "
                       "file, or give --no-def to start from no definition file\n");
    EXPECT_EQ(ReadFile(def), strSuggested + "// edited\n");
    for (const char* pszNoDef : {"--no-def", "-d /dev/null", "--def=/dev/null"}) {
        EXPECT_EQ(Run(std::string("-q --suggest-def ") + Quote(def) + " " + pszNoDef + " " + Quote(image), &err), 0)
            << pszNoDef << ": " << err;
        EXPECT_EQ(ReadFile(def), strSuggested) << pszNoDef;
    }

    // A listing run: the default .def lists only its one region, --no-def the whole span.
    WriteFile(def, "CODE 4 7\n");
    ASSERT_EQ(Run("-q " + Quote(image)), 0);
    // Only the second instruction lies in region 4-7. The one at address 0 therefore serves below
    // as the sign that the definition file was not applied.
    EXPECT_EQ(ReadFile(File("game.asm")), "00000004 03E00008   jr      $ra\r\n");
    for (const char* pszNoDef : {"--no-def", "-d /dev/null"}) {
        ASSERT_EQ(Run(std::string("-q ") + pszNoDef + " " + Quote(image), &err), 0) << err;
        EXPECT_NE(ReadFile(File("game.asm")).find("00000000 27BDFFE8"), std::string::npos) << pszNoDef;
    }
    ASSERT_EQ(Run("-q --format gas --no-def " + Quote(image), &err), 0) << err;
    EXPECT_NE(ReadFile(File("game.s")).find("addiu   $sp,$sp,-0x18"), std::string::npos);
}

// Image: code at 80010000, then two instances of a struct. The .def names
// 80010000; the symbol files name it too (and lose), and name the loop and
// the first instance ahead of the names the passes would give them.
TEST_F(CliDefToolsTest, SymbolFilesNameAddressesAfterTheDefinitionFile)
{
    const std::string image = File("q.bin");
    // The second word branches to itself: offset -1 counts in words from the next instruction,
    // 80010008, giving 80010004, which makes that address a label. The last two words hold four
    // 16-bit values, two for each 4-byte Pair.
    WriteFile(image, WordsBigEndian({0x27BDFFE8, 0x1000FFFF, 0x00010002, 0x00030004}));
    WriteFile(File("q.def"), "STRUCT Pair\na:WORD\nb:WORD\nENDS\nCODE 80010000 80010007\n"
                             "STRUC Pair 80010008 8001000F\nLABEL\n80010000 DefName\n");
    WriteFile(File("one.sym"), "// splat style\nSymMain = 0x80010000; // loses to the .def\nSymLoop = 0x80010004;\n");
    WriteFile(File("two.sym"), "80010008 SymPair\n80010004 Loser ; the first file named it\nnot a symbol line\n");
    std::string err;
    // Names are settled by order: the definition file first, then the symbol files as given.
    // SymMain and Loser therefore lose, and both spellings of the option add a file rather than
    // replace the earlier one.
    ASSERT_EQ(Run("-q -b 80010000 --symbols " + Quote(File("one.sym")) + " --symbols=" + Quote(File("two.sym")) + " " +
                      Quote(image),
                  &err),
              0);
    // Only the malformed line is reported. Names that lose to an earlier one are dropped silently,
    // and the exit status remains 0.
    EXPECT_EQ(err, File("two.sym") + ":3: 'not a symbol line' is no symbol line (name = 0xADDRESS;, ADDRESS NAME, nm's "
                                     "ADDRESS TYPE NAME or Ghidra's NAME ADDRESS [f|l])\n");
    // The second instance has no imported symbol, so it keeps the generated name Pair_1, while
    // SymPair replaces the generated name of the first.
    EXPECT_EQ(ReadFile(File("q.asm")), "; DefName\r\n"
                                       "80010000 27BDFFE8   addiu   $sp,$sp,-0x18\r\n"
                                       ";  80010004,  \r\n"
                                       "; SymLoop\r\n"
                                       "80010004 1000FFFF   beq     $0,$0,0x80010004        ;SymLoop\r\n"
                                       "; SymPair\r\n"
                                       "80010008 \r\n"
                                       "              a           : 0001\r\n"
                                       "              b           : 0002\r\n"
                                       "; Pair_1\r\n"
                                       "8001000C \r\n"
                                       "              a           : 0003\r\n"
                                       "              b           : 0004\r\n");
}

TEST_F(CliDefToolsTest, UnreadableSymbolFileIsAFileError)
{
    const std::string image = File("p.bin");
    WriteFile(image, WordsBigEndian({0}));
    std::string err;
    // The image itself is readable, so the failure comes from the symbol file alone, and it exits
    // 1 like other file errors, not 2.
    EXPECT_EQ(Run("--symbols " + Quote(File("none.sym")) + " " + Quote(image), &err), 1);
    EXPECT_NE(err.find("none.sym: No such file or directory"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(File("p.asm"))); // refused before the listing was created
}

} // namespace
