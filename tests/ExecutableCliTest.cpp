// The batch front end given an executable: the listing of the equivalent explicit run, with the names; --info.
#include "ExecutableFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using exe_fixture::ConsoleExe;

class ExecutableCliTest : public testing::Test {
protected:
    // Runs the front end; "SYMS" in the arguments stands for a symbol file
    // that names the console executable's entry point.
    int Run(std::string args, const std::string& strImage, const std::string& strOut, std::string* pStderr = nullptr)
    {
        if (const size_t at = args.find("SYMS"); at != std::string::npos)
            args.replace(at, 4, Quote(m_syms));
        return RunCli("-q " + args + " -o " + Quote(strOut) + " " + Quote(strImage), pStderr);
    }
    TempDir m_dir;
    std::string m_syms = m_dir.File("entry.sym");
};

// Code at 80010000 with a call and a branch, so that names show in comments too.
const std::vector<uint32_t> kText = {0x27BDFFE8, 0x0C004004, 0x00000000, 0x1000FFFF, 0x03E00008, 0x00000000};

struct ConsoleCase {
    const char* name;
    // Applied to an otherwise good executable after its text is set and before its bytes are made.
    std::function<void(ConsoleExe&)> change;
    const char* args;         // the run given only the file, or with these options
    const char* explicitArgs; // the equivalent explicit run on the same file
    const char* warning;      // part of standard error; "" for none at all
};

TEST_F(ExecutableCliTest, ConsoleExecutableListsAsTheExplicitRunDoes)
{
    // Only the explicit runs read this file; the automatic run has to find the same name through
    // the header's entry address.
    WriteFile(m_syms, "80010000 entrypoint\n");
    // The explicit options follow from the header: the text starts at file offset 0x800 and is
    // 0x800 bytes long, so it ends at 0x800 + 0x800 - 1 = 0xFFF, and offset 0 lies at 80010000 -
    // 800 = 8000F800. A text size of 0x1000 gives the same end, because the file of 0x1000 bytes
    // holds only 0x800 after the header. Where a span option is given, the expected run has no -l:
    // the byte order then stays at the default too, and only the names still come from the header.
    const ConsoleCase cases[] = {
        {"good", [](ConsoleExe&) {}, "", "--raw -s 800 -e FFF -b 8000F800 -l --symbols SYMS", ""},
        {"variant", [](ConsoleExe& e) { e.nLoad = 0, e.nVariantText = 0x80010000; }, "",
         "--raw -s 800 -e FFF -b 8000F800 -l --symbols SYMS", ""},
        {"text beyond the file", [](ConsoleExe& e) { e.nTextSize = 0x1000; }, "",
         "--raw -s 800 -e FFF -b 8000F800 -l --symbols SYMS", "the file holds only 0x800 after the header"},
        {"header cut short", [](ConsoleExe& e) { e.nFileLength = 0x400; }, "", "--raw",
         "the header needs 2048; read as a raw image"},
        {"text size 0", [](ConsoleExe& e) { e.nTextSize = 0; }, "", "--raw", "text size of 0; read as a raw image"},
        {"load address not word-aligned", [](ConsoleExe& e) { e.nLoad = 0x80010001; }, "-b 80000000",
         "--raw -b 80000000", "not a multiple of 4; read as a raw image"},
        {"explicit span and base win, names stay", [](ConsoleExe&) {}, "-s 800 -e 80F -b 8000F800",
         "--raw -s 800 -e 80F -b 8000F800 --symbols SYMS", ""},
        {"explicit end alone wins", [](ConsoleExe&) {}, "-e 0x80F", "--raw -e 80F --symbols SYMS", ""},
        {"--raw turns detection off", [](ConsoleExe&) {}, "--raw", "-s 0", ""},
    };
    for (const ConsoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's change cannot reach the next.
        ConsoleExe exe;
        exe.text = kText;
        c.change(exe);
        const std::string strImage = m_dir.File("game.exe");
        WriteFile(strImage, exe.Bytes());
        std::string err, errExplicit;
        ASSERT_EQ(Run(c.args, strImage, m_dir.File("auto.asm"), &err), 0) << err;
        ASSERT_EQ(Run(c.explicitArgs, strImage, m_dir.File("explicit.asm"), &errExplicit), 0) << errExplicit;
        const std::string listing = ReadFile(m_dir.File("auto.asm"));
        EXPECT_TRUE(SameText(listing, ReadFile(m_dir.File("explicit.asm"))));
        // Two empty listings would also compare equal.
        EXPECT_FALSE(listing.empty());
        // A case without a warning demands a silent run, so a stray message fails it as well.
        if (*c.warning == '\0') {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find("vorentix-cli: " + strImage + ": warning: "), std::string::npos) << err;
            EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        }
    }
    // The names reach the listing: the entry point's line, and the call's comment.
    WriteFile(m_dir.File("game.exe"), [] {
        // Written again so that this check does not depend on which case ran last.
        ConsoleExe exe;
        exe.text = kText;
        return exe.Bytes();
    }());
    ASSERT_EQ(Run("", m_dir.File("game.exe"), m_dir.File("auto.asm")), 0);
    // The call's target is worked out from its word: the low 26 bits, 0x4004, times 4 are 0x10010,
    // and the top four bits come from the address, giving 80010010.
    const std::string strHead = "; entrypoint\r\n"
                                "80010000 27BDFFE8   addiu   $sp,$sp,-0x18\r\n"
                                "80010004 0C004004   jal     0x80010010\r\n";
    EXPECT_EQ(ReadFile(m_dir.File("auto.asm")).substr(0, strHead.size()), strHead);
}

TEST_F(ExecutableCliTest, NamesFromTheDefinitionFileAndSymbolFilesComeFirst)
{
    ConsoleExe exe;
    exe.text = kText;
    const std::string strImage = m_dir.File("game.exe");
    WriteFile(strImage, exe.Bytes());
    // Found by its name alone, the image's name with .def added; no option points to it. It names
    // the same address as the symbol file and the header's entry, so the first line shows which
    // source wins.
    WriteFile(m_dir.File("game.exe.def"), "LABEL\n80010000 Main\n");
    WriteFile(m_syms, "80010000 FromSymbols\n");
    ASSERT_EQ(Run("--symbols SYMS", strImage, m_dir.File("out.asm")), 0);
    EXPECT_EQ(ReadFile(m_dir.File("out.asm")).substr(0, 8), "; Main\r\n");
    // With the definition file gone, the symbol file's name must show, still ahead of the entry
    // point's own.
    std::filesystem::remove(m_dir.File("game.exe.def"));
    ASSERT_EQ(Run("--symbols SYMS", strImage, m_dir.File("out.asm")), 0);
    EXPECT_EQ(ReadFile(m_dir.File("out.asm")).substr(0, 15), "; FromSymbols\r\n");
}

TEST_F(ExecutableCliTest, ElfFilesListAsTheirLoadedBytesWithTheirSymbols)
{
    if (!exe_fixture::ToolsPresent())
        GTEST_SKIP() << "mipsel-linux-gnu-as/ld/objcopy not found; install binutils-mipsel-linux-gnu";
    for (const bool bObject : {false, true}) {
        for (const bool bBig : {false, true}) {
            SCOPED_TRACE(std::string(bObject ? "object, " : "executable, ") + (bBig ? "big" : "little") + "-endian");
            const std::string strElf = exe_fixture::Build(m_dir.File(""), bBig, bObject);
            ASSERT_NE(strElf, "");
            const std::string strRaw = exe_fixture::RawCode(strElf, bObject, m_dir.File("loaded.bin"));
            ASSERT_NE(strRaw, "");
            // Three instructions of 4 bytes put loop at 0xC, and two more put helper at 0x14. The
            // code ends at 0x1C and is padded to 0x20, where table follows in the linked file. The
            // object's raw image holds .text alone, so table is left out there.
            WriteFile(m_syms, bObject ? "0 start\n14 helper\nC loop\n"
                                      : "80010000 start\n80010014 helper\n8001000C loop\n80010020 table\n");
            std::string err;
            ASSERT_EQ(Run("", strElf, m_dir.File("auto.asm"), &err), 0) << err;
            EXPECT_EQ(err, "");
            // An object is not linked yet, so its addresses count from 0 and no base is given.
            const std::string strExplicit =
                std::string("--raw --symbols SYMS") + (bBig ? "" : " -l") + (bObject ? "" : " -b 80010000");
            ASSERT_EQ(Run(strExplicit, strRaw, m_dir.File("explicit.asm")), 0);
            const std::string listing = ReadFile(m_dir.File("auto.asm"));
            EXPECT_TRUE(SameText(listing, ReadFile(m_dir.File("explicit.asm"))));
            if (bBig) {
                // The file's byte order is the truth: -l only earns a warning.
                ASSERT_EQ(Run("-l", strElf, m_dir.File("with-l.asm"), &err), 0) << err;
                EXPECT_NE(err.find("warning: -l is ignored: the file says its words are big-endian"), std::string::npos)
                    << err;
                EXPECT_TRUE(SameText(ReadFile(m_dir.File("with-l.asm")), listing));
            }
            const std::string strAt = bObject ? "000000" : "800100";
            // The type of the list is deduced from the first pair, so that one must be spelled
            // out. The space after the address makes sure that all eight digits were matched.
            for (const auto& [name, address] : {std::pair{"start", "00"}, {"helper", "14"}, {"loop", "0C"}})
                EXPECT_NE(listing.find(std::string("; ") + name + "\r\n" + strAt + address + " "), std::string::npos)
                    << name << " in\n"
                    << listing;
        }
    }
}

// --check-def takes the executable's span and base as a run does: its code
// at 80010000 is inside, the header before it outside the span.
TEST_F(ExecutableCliTest, CheckDefTakesTheSpanAndBaseOfTheExecutable)
{
    ConsoleExe exe;
    exe.text = kText;
    const std::string strImage = m_dir.File("game.exe");
    WriteFile(strImage, exe.Bytes());
    const std::string strDef = m_dir.File("game.def");
    const std::string strOut = m_dir.File("findings.txt");
    auto check = [&](const std::string& strArgs) {
        return RunCli("--check-def " + Quote(strDef) + " " + strArgs + " " + Quote(strImage) + " >" + Quote(strOut));
    };
    WriteFile(strDef, "CODE 80010000 800107FF\n");
    EXPECT_EQ(check(""), 0) << ReadFile(strOut);
    EXPECT_EQ(ReadFile(strOut), "");
    WriteFile(strDef, "DATA 8000F800 8000F80F\nCODE 80010000 800107FF\n");
    EXPECT_EQ(check(""), 1);
    EXPECT_EQ(ReadFile(strOut), strDef + ":1: region 8000F800-8000F80F lies outside the span (80010000-800107FF): "
                                         "nothing is listed\n");
    // An explicit base wins, as for a run.
    WriteFile(strDef, "CODE 80010000 800107FF\n");
    EXPECT_EQ(check("-b 0"), 1);
    EXPECT_NE(ReadFile(strOut).find("outside the image (00000000-00000FFF)"), std::string::npos) << ReadFile(strOut);
}

TEST_F(ExecutableCliTest, InfoSaysWhatWasRecognised)
{
    ConsoleExe exe;
    exe.text = kText;
    WriteFile(m_dir.File("game.exe"), exe.Bytes());
    const std::string strOut = m_dir.File("info.txt");
    auto info = [&](const std::string& strImage, std::string* pErr) {
        return RunCli("--info " + Quote(strImage) + " >" + Quote(strOut), pErr);
    };
    std::string err;
    ASSERT_EQ(info(m_dir.File("game.exe"), &err), 0) << err;
    EXPECT_EQ(ReadFile(strOut), "file:       " + m_dir.File("game.exe") +
                                    "\n"
                                    "format:     console executable (PS-X EXE)\n"
                                    "byte order: little-endian\n"
                                    "entry:      80010000\n"
                                    "span:       00000800-00000FFF (file offsets, 0x800 bytes)\n"
                                    "base:       8000F800 (the address of file offset 0)\n"
                                    "code:       0x800 bytes at 80010000\n"
                                    "data:       none\n"
                                    "zero-fill:  0x100 bytes at 80020000\n"
                                    "$gp:        80018000\n"
                                    "stack:      801FFF00, offset 0x0\n"
                                    "region:     Sony Computer\n"
                                    "symbols:    0\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("game.exe.asm")));

    WriteFile(m_dir.File("raw.bin"), WordsBigEndian(kText));
    ASSERT_EQ(info(m_dir.File("raw.bin"), &err), 0) << err;
    EXPECT_EQ(ReadFile(strOut), "file:       " + m_dir.File("raw.bin") + "\nformat:     raw image\n");

    exe.nTextSize = 0;
    WriteFile(m_dir.File("bad.exe"), exe.Bytes());
    EXPECT_EQ(info(m_dir.File("bad.exe"), &err), 1);
    EXPECT_EQ(err, "vorentix-cli: " + m_dir.File("bad.exe") + ": the executable header gives a text size of 0\n");

    EXPECT_EQ(info(m_dir.File("missing.exe"), &err), 1);
    EXPECT_EQ(err, "vorentix-cli: " + m_dir.File("missing.exe") + ": No such file or directory\n");
}

} // namespace
