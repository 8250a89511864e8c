// Recognising executables: the console header's cases, ELF files from GNU as/ld, and damaged ELF files.
#include "ExecutableFixture.h"
#include "TestSupport.h"
#include "loader/ExecutableImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/resource.h>

namespace {

using exe_fixture::ConsoleExe;

// Passes the string's bytes straight to the recogniser, so a case can be built and damaged in
// memory. strProblem is an output: the tests below expect it empty when there is nothing to
// complain about, whatever it held before.
ExecutableInfo Recognise(const std::string& bytes, std::string& strProblem)
{
    return RecogniseExecutable(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), strProblem);
}

// The problem text decides which half of a row counts: when it is not empty, the four numbers and
// the warning are not compared, so such rows carry zeros there.
struct HeaderCase {
    const char* name;
    // Applied to a newly constructed ConsoleExe, so a row states just what differs from the
    // default file.
    std::function<void(ConsoleExe&)> change;
    // Recognised: the span, base and data address; otherwise the problem.
    uint32_t nStart, nEnd, nBase, nData;
    const char* problem; // "" when recognised
    const char* warning; // part of the one warning, "" for none
};

TEST(ConsoleHeader, Cases)
{
    // nStart and nEnd are inclusive file offsets, and nBase is the address that offset 0 would
    // have: 0x8000F800 + 0x800 is the load address 0x80010000, and the variant's 0x8001F800 +
    // 0x800 is 0x80020000. The two overflow rows differ: a text size of 0xFFFFF900 passes 4 GiB
    // once the 0x800 bytes before the text are added, while a load address of 0xFFFFF000 passes it
    // with only 0x2000 bytes of text.
    const HeaderCase cases[] = {
        {"good", [](ConsoleExe&) {}, 0x800, 0xFFF, 0x8000F800, 0, "", ""},
        {"variant: addresses at 0x08 and 0x0C",
         [](ConsoleExe& e) { e.nLoad = 0, e.nVariantText = 0x80020000, e.nVariantData = 0x80030000; }, 0x800, 0xFFF,
         0x8001F800, 0x80030000, "", ""},
        {"text beyond the file is cut to it", [](ConsoleExe& e) { e.nTextSize = 0x1800; }, 0x800, 0xFFF, 0x8000F800, 0,
         "", "gives 0x1800 bytes of text, the file holds only 0x800"},
        {"file of the header alone", [](ConsoleExe& e) { e.nFileLength = 0x800; }, 0, 0, 0, 0, "holds no text", ""},
        {"header cut short", [](ConsoleExe& e) { e.nFileLength = 0x7FF; }, 0, 0, 0, 0,
         "header is cut short: the file holds 2047 bytes", ""},
        {"magic alone", [](ConsoleExe& e) { e.nFileLength = 8; }, 0, 0, 0, 0, "cut short", ""},
        {"text size 0", [](ConsoleExe& e) { e.nTextSize = 0; }, 0, 0, 0, 0, "text size of 0", ""},
        {"text size beyond 4 GiB", [](ConsoleExe& e) { e.nTextSize = 0xFFFFF900; }, 0, 0, 0, 0, "beyond 4 GiB", ""},
        {"text wraps the address space", [](ConsoleExe& e) { e.nLoad = 0xFFFFF000, e.nTextSize = 0x2000; }, 0, 0, 0, 0,
         "beyond 4 GiB", ""},
        {"load address not word-aligned", [](ConsoleExe& e) { e.nLoad = 0x80010002; }, 0, 0, 0, 0,
         "load address 80010002 is not a multiple of 4", ""},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleExe exe;
        c.change(exe);
        std::string strProblem;
        const ExecutableInfo info = Recognise(exe.Bytes(), strProblem);
        // A refused file has to say why; its other fields are not looked at.
        if (*c.problem != '\0') {
            EXPECT_FALSE(info.Recognised());
            EXPECT_NE(strProblem.find(c.problem), std::string::npos) << strProblem;
            continue;
        }
        // Fatal, unlike the checks after it, because the remaining fields mean nothing for a file
        // that was not recognised.
        ASSERT_TRUE(info.Recognised()) << strProblem;
        EXPECT_EQ(strProblem, "");
        EXPECT_EQ(info.format, ExecutableFormat::ConsoleExe);
        EXPECT_TRUE(info.bLittleEndian);
        EXPECT_EQ(info.nStart, c.nStart);
        EXPECT_EQ(info.nEnd, c.nEnd);
        EXPECT_EQ(info.nBase, c.nBase);
        // No row changes the entry, gp, zero-fill or stack fields, so these expectations are
        // constants. The entry stays 0x80010000 even for the variant, whose text lies at
        // 0x80020000: it is not derived from the text's address.
        EXPECT_EQ(info.nEntry, 0x80010000u);
        EXPECT_EQ(info.nGp, 0x80018000u);
        EXPECT_EQ(info.data.nAddress, c.nData);
        EXPECT_EQ(info.zeroFill.nAddress, 0x80020000u);
        EXPECT_EQ(info.zeroFill.nSize, 0x100u);
        EXPECT_EQ(info.stack.nAddress, 0x801FFF00u);
        EXPECT_EQ(info.strRegion, "Sony Computer");
        // The count must be asserted before warnings[0] is read, since indexing an empty vector is
        // undefined.
        ASSERT_EQ(info.warnings.size(), *c.warning != '\0' ? 1u : 0u);
        if (*c.warning != '\0') {
            EXPECT_NE(info.warnings[0].find(c.warning), std::string::npos) << info.warnings[0];
        }
    }
}

TEST(ConsoleHeader, NamesAndDescription)
{
    std::string strProblem;
    const ExecutableInfo info = Recognise(ConsoleExe{}.Bytes(), strProblem);
    EXPECT_EQ(DescribeExecutable(info), "executable: text 0x800 bytes at 80010000");
    const std::vector<ExecutableSymbol> names = ExecutableNames(info);
    // The header supplies no symbols, so the entry point is the sole name.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].nAddress, 0x80010000u);
    EXPECT_EQ(names[0].strName, "entrypoint");
}

TEST(Recognise, OtherFilesAreRawWithoutAProblem)
{
    // Near misses of each signature: "PS-X EX" is one byte short of the eight that already count
    // as a console header cut short, and the ELF mark lacks its last letter. That literal is split
    // because E is a hex digit and would otherwise join the \x7F escape. The explicit length 4
    // keeps the NUL in the MZ string.
    for (const std::string& bytes : {std::string(), std::string("PS-X EX"),
                                     std::string("\x7F"
                                                 "EL"),
                                     std::string("MZ\x90\0", 4), WordsBigEndian({0x27BDFFE8, 0x03E00008})}) {
        // Starts non-empty to prove that the recogniser clears it, rather than leaving an earlier
        // file's problem standing.
        std::string strProblem = "stale";
        EXPECT_FALSE(Recognise(bytes, strProblem).Recognised());
        EXPECT_EQ(strProblem, "");
    }
    std::string strProblem;
    // A file that cannot be opened is treated like a raw one: not recognised, and no problem
    // reported from here.
    EXPECT_FALSE(RecogniseExecutableFile("/nonexistent/game.exe", strProblem).Recognised());
    EXPECT_EQ(strProblem, "");
}

// ELF files from the GNU tools, read whole and then damaged field by field.
class ElfLoaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so the tests need no check of
        // their own for the tools.
        if (!exe_fixture::ToolsPresent())
            GTEST_SKIP() << "mipsel-linux-gnu-as/ld not found; install binutils-mipsel-linux-gnu";
    }
    std::string Built(bool bBigEndian, bool bObject)
    {
        const std::string strPath = exe_fixture::Build(m_dir.File(""), bBigEndian, bObject);
        // EXPECT and not ASSERT: the fatal form returns without a value, which a function
        // returning a string cannot do.
        EXPECT_NE(strPath, "") << "as or ld failed";
        return ReadFile(strPath);
    }
    TempDir m_dir;
};

TEST_F(ElfLoaderTest, ExecutablesAndObjectsOfBothByteOrders)
{
    for (const bool bBig : {false, true}) {
        SCOPED_TRACE(bBig ? "big-endian" : "little-endian");
        std::string strProblem;
        const ExecutableInfo exe = Recognise(Built(bBig, false), strProblem);
        ASSERT_EQ(exe.format, ExecutableFormat::ElfExecutable) << strProblem;
        EXPECT_EQ(exe.bLittleEndian, !bBig);
        EXPECT_EQ(exe.nEntry, 0x80010000u);
        // .text and .data share one segment; .bss is its zero-filled tail.
        EXPECT_EQ(exe.nBase + exe.nStart, 0x80010000u);
        // nEnd is inclusive, hence the + 1. The 0x30 bytes are 0x20 of .text and 0x10 of .data;
        // .bss begins right after them at 0x80010030 and takes no room in the file.
        EXPECT_EQ(exe.nEnd - exe.nStart + 1, 0x30u);
        EXPECT_EQ(exe.data.nAddress, 0x80010020u);
        EXPECT_EQ(exe.zeroFill.nAddress, 0x80010030u);
        EXPECT_EQ(exe.zeroFill.nSize, 0x10u);
        EXPECT_EQ(exe.nGp, 0x80018020u);
        EXPECT_TRUE(exe.warnings.empty());
        // A function or object wins its address over the linker's labels
        // there (_ftext, _fdata): it comes first.
        const std::vector<ExecutableSymbol> names = ExecutableNames(exe);
        // Returns the first match in list order, which is what makes the order of names at a
        // shared address visible; an address without a name gives an empty string.
        auto firstAt = [&names](uint32_t nAddress) {
            for (const ExecutableSymbol& s : names)
                if (s.nAddress == nAddress)
                    return s.strName;
            return std::string();
        };
        EXPECT_EQ(firstAt(0x80010000), "start");
        EXPECT_EQ(firstAt(0x80010020), "table");
        EXPECT_EQ(firstAt(0x80010014), "helper");
        EXPECT_EQ(firstAt(0x8001000C), "loop");
        // The entry point shares 0x80010000 with start, so its generic name must come last or it
        // would win over the real one.
        EXPECT_EQ(names.back().strName, "entrypoint");

        const ExecutableInfo obj = Recognise(Built(bBig, true), strProblem);
        ASSERT_EQ(obj.format, ExecutableFormat::ElfRelocatable) << strProblem;
        EXPECT_EQ(obj.bLittleEndian, !bBig);
        EXPECT_FALSE(obj.bHasEntry);
        // An object has no load address yet, so its addresses are offsets into .text.
        EXPECT_EQ(obj.nBase + obj.nStart, 0u);
        EXPECT_EQ(obj.nEnd - obj.nStart + 1, 0x20u);
        // Only .text's symbols: table's offset 0 is into .data.
        std::vector<std::string> objNames;
        for (const ExecutableSymbol& s : ExecutableNames(obj))
            objNames.push_back(s.strName + "@" + std::to_string(s.nAddress));
        // The offsets are decimal: 20 and 12 are the 0x14 and 0x0C seen in the executable. The
        // order is not by address, and there is no "entrypoint" because an object has no entry.
        EXPECT_EQ(objNames, (std::vector<std::string>{"start@0", "helper@20", "loop@12"}));
    }
}

// An ELF file made 3 GiB by a hole at its end: read by its headers and
// tables, in a moment and a few megabytes, not copied whole (it took 13 s
// and 6 GB), with what the file without the hole gives.
TEST_F(ElfLoaderTest, AHugeSparseFileIsReadByItsHeadersAlone)
{
    // Calls Build directly because the test needs the path, to enlarge the file on disk.
    const std::string strElf = exe_fixture::Build(m_dir.File(""), false, false);
    ASSERT_NE(strElf, "");
    std::string strProblem;
    // The reference result must be taken before the resize, while the file is still small enough
    // to read whole.
    const ExecutableInfo small = Recognise(ReadFile(strElf), strProblem);
    ASSERT_EQ(small.format, ExecutableFormat::ElfExecutable) << strProblem;
    std::filesystem::resize_file(strElf, uint64_t{3} << 30);
    // ru_maxrss is the process's peak and never falls, so the difference between the two readings
    // is how far this one call raised it.
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    const auto started = std::chrono::steady_clock::now();
    const ExecutableInfo huge = RecogniseExecutableFile(strElf, strProblem);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // Linux counts ru_maxrss in KiB, so 64 << 10 allows 64 MiB of growth, far below the 3 GiB
    // size.
    EXPECT_LT(after.ru_maxrss, before.ru_maxrss + (64 << 10)) << "KiB at most, before and after";
    EXPECT_EQ(strProblem, "");
    EXPECT_EQ(ExecutableReport(huge), ExecutableReport(small));
    EXPECT_EQ(ExecutableNames(huge).size(), ExecutableNames(small).size());
}

TEST_F(ElfLoaderTest, StrippedFilesTakeGpFromTheRegisterRecord)
{
    for (const bool bBig : {false, true}) {
        SCOPED_TRACE(bBig ? "big-endian" : "little-endian");
        const std::string strElf = exe_fixture::Build(m_dir.File(""), bBig, false);
        // With one file name objcopy rewrites the file in place, so the same path is read back
        // below.
        ASSERT_EQ(RunCommand(std::string(exe_fixture::kObjcopy) + " --strip-all " + Quote(strElf)), 0);
        std::string strProblem;
        const ExecutableInfo info = Recognise(ReadFile(strElf), strProblem);
        ASSERT_EQ(info.format, ExecutableFormat::ElfExecutable) << strProblem;
        // Without symbols, the gp value checked next cannot have come from a _gp symbol; it must
        // still equal the one found in the unstripped file.
        EXPECT_TRUE(info.symbols.empty());
        EXPECT_EQ(info.nGp, 0x80018020u);
        EXPECT_EQ(info.nBase + info.nStart, 0x80010000u);
    }
}

// Little-endian ELF32 fields at their offsets, as the tests damage them.
uint32_t Get(const std::string& s, size_t at, int nBytes)
{
    uint32_t n = 0;
    // Goes from the highest byte down: bytes 34 12 give 0x12, then 0x1234. The cast stops a byte
    // of 0x80 or more from being sign-extended over the bytes already gathered. There is no range
    // check, so at + nBytes must lie within the string.
    for (int k = nBytes - 1; k >= 0; --k)
        n = n << 8 | static_cast<uint8_t>(s[at + k]);
    return n;
}
void Put(std::string& s, size_t at, int nBytes, uint32_t n)
{
    test_bytes::PutLittle(s, at, n, static_cast<size_t>(nBytes));
}
// The offset of the first section header of the type.
size_t SectionOfType(const std::string& s, uint32_t nType)
{
    // The header count is at 0x30 and the table's offset at 0x20; each header takes 40 bytes, with
    // its type at + 4.
    for (uint32_t i = 0; i < Get(s, 0x30, 2); ++i) {
        const size_t at = Get(s, 0x20, 4) + i * 40;
        if (Get(s, at + 4, 4) == nType)
            return at;
    }
    // Offset 0 is the ELF header, so it can stand for "none". The damage cases use the result
    // unchecked and rely on the built file having a symbol table.
    return 0;
}
size_t LinkedSection(const std::string& s, size_t nHeader)
{
    // The field at + 24 is the index of a related section; for a symbol table that is the string
    // table holding its names.
    return Get(s, 0x20, 4) + Get(s, nHeader + 24, 4) * 40;
}

struct DamageCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* problem; // part of the problem; "" when the file is still read
    const char* warning; // then part of its one warning
};

TEST_F(ElfLoaderTest, DamagedFilesSayWhatIsWrong)
{
    // Little-endian, as Get and Put require.
    const std::string good = Built(false, false);
    const DamageCase cases[] = {
        {"cut inside the ELF header", [](std::string& s) { s.resize(40); }, "ELF header is cut short", ""},
        {"cut before the section headers", [](std::string& s) { s.resize(s.size() - 100); }, "section headers", ""},
        {"64-bit class", [](std::string& s) { s[4] = 2; }, "64-bit", ""},
        {"unknown byte order", [](std::string& s) { s[5] = 7; }, "unknown byte order 7", ""},
        {"another machine", [](std::string& s) { Put(s, 0x12, 2, 3); }, "machine 3, not MIPS", ""},
        {"core file", [](std::string& s) { Put(s, 0x10, 2, 4); }, "type 4", ""},
        {"absurd section count", [](std::string& s) { Put(s, 0x30, 2, 0xFFFF); }, "section headers", ""},
        {"program headers past the end", [](std::string& s) { Put(s, 0x1C, 4, 0x7FFFFFF0); }, "program headers", ""},
        {"absurd program header count", [](std::string& s) { Put(s, 0x2C, 2, 0x7FFF); }, "program headers", ""},
        {"segment past the end",
         [](std::string& s) {
             // The last program header is the loadable one holding the code.
             const size_t at = Get(s, 0x1C, 4) + (Get(s, 0x2C, 2) - 1) * 32;
             // Moves the segment's file offset far beyond the small file while its size stays as
             // it was.
             Put(s, at + 4, 4, 0x00FFFFF0);
         },
         "runs past the end of the file", ""},
        {"entry in no segment and none executable",
         [](std::string& s) {
             // Both changes are needed: address 0x10 lies below the segment at 0x80010000, and
             // clearing the execute flag everywhere leaves no executable segment to choose
             // instead.
             Put(s, 0x18, 4, 0x10);
             for (uint32_t i = 0; i < Get(s, 0x2C, 2); ++i)
                 Put(s, Get(s, 0x1C, 4) + i * 32 + 24, 4, 4); // p_flags: read only
         },
         "no loadable segment holds the entry point 00000010", ""},
        {"symbol table past the end", [](std::string& s) { Put(s, SectionOfType(s, 2) + 16, 4, 0x7FFFFFF0); }, "",
         "lies outside the file: no names read"},
        {"last name not terminated",
         [](std::string& s) {
             const size_t names = LinkedSection(s, SectionOfType(s, 2));
             // One byte less in the string table's size drops the final NUL, so the last name runs
             // to the table's end unterminated.
             Put(s, names + 20, 4, Get(s, names + 20, 4) - 1);
         },
         "", "1 symbols skipped"},
        {"a name with a line break",
         [](std::string& s) {
             const size_t names = LinkedSection(s, SectionOfType(s, 2));
             // The search starts at the string table's own offset, so an earlier "helper" in the
             // file cannot be hit; the e becomes the line break.
             s[s.find("helper", Get(s, names + 16, 4)) + 1] = '\n';
         },
         "", "1 symbols skipped"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so damage does not add up.
        std::string bytes = good;
        c.damage(bytes);
        std::string strProblem;
        const ExecutableInfo info = Recognise(bytes, strProblem);
        if (*c.problem != '\0') {
            EXPECT_FALSE(info.Recognised());
            EXPECT_NE(strProblem.find(c.problem), std::string::npos) << strProblem;
            continue;
        }
        // Damage to names alone must not cost the user the code: the file is still read, with one
        // warning.
        EXPECT_TRUE(info.Recognised()) << strProblem;
        ASSERT_EQ(info.warnings.size(), 1u);
        EXPECT_NE(info.warnings[0].find(c.warning), std::string::npos) << info.warnings[0];
    }
}

} // namespace
