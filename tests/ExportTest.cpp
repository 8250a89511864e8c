// The exports: the run's names made safe, unique and typed; the sections; the ELF and the symbol file
// from the command line, read back by the loader and by GNU readelf.
#include "TestSupport.h"

#include "analysis/Analysis.h"
#include "export/RunNames.h"
#include "loader/ExecutableImage.h"
#include "support/WholeImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// lui/addiu $gp at the start (so $gp is known), a return, then a string.
std::vector<uint32_t> GpProgram()
{
    return {0x3C1C8001, 0x279C7FF0, 0x03E00008, 0x00000000, 0x68656C6C, 0x6F000000, 0, 0};
}

std::string Hex8(uint32_t n)
{
    char sz[12];
    std::snprintf(sz, sizeof sz, "%08X", n);
    return sz;
}

std::string Describe(const SymbolName& s)
{
    return Hex8(s.nAddress) + " " + s.strName + (SplatAttributes(s).empty() ? "" : " " + SplatAttributes(s));
}

exports::NamedImage Build(const std::string& strBytes, const std::vector<SymbolName>& names,
                          const std::vector<gas::ForcedRegion>& regions = {})
{
    const analysis::ImageView view = WholeImage(strBytes, 0x80010000, false);
    static analysis::Result result;
    result = analysis::Analyse(view, {});
    return exports::BuildNamedImage(view, result, names, regions);
}

SymbolName Name(uint32_t nAddress, const std::string& strName, SymbolType type = SymbolType::Unknown,
                uint32_t nSize = 0)
{
    SymbolName s;
    s.nAddress = nAddress;
    s.strName = strName;
    s.type = type;
    s.nSize = nSize;
    return s;
}

// Names a string table or a tool cannot take as they are: empty ones give
// way to the generated name, control bytes and blanks become '_', long ones
// are cut, reserved ones prefixed until they are none, repeats made unique;
// the first name of an address wins.
TEST(ExportNames, UserNamesAreMadeSafeUniqueAndTyped)
{
    const std::string strBytes = WordsBigEndian(GpProgram());
    const exports::NamedImage image = Build(strBytes, {
                                                          Name(0x80010000, ""),
                                                          Name(0x80010004, "a\x01"
                                                                           "b c\x7f"),
                                                          Name(0x80010008, std::string(5000, 'x')),
                                                          Name(0x80010008, "second"),
                                                          Name(0x8001000C, "dup"),
                                                          Name(0x80010010, "dup", SymbolType::String, 8),
                                                          Name(0x80010014, "_start", SymbolType::Label),
                                                          Name(0x90000000, "far", SymbolType::Data, 0x20),
                                                      });
    std::vector<std::string> got;
    for (const SymbolName& s : image.symbols)
        got.push_back(Describe(s));
    const std::vector<std::string> expected = {
        "80010000 func_80010000 type:func size:0x10",
        "80010004 a_b_c_",
        "80010008 " + std::string(exports::kCutName, 'x'),
        "8001000C dup",
        "80010010 dup_80010010 type:asciz size:0x8",
        "80010014 ___start type:label",
        "80017FF0 D_80017FF0", // the address lui/addiu $gp form
        "90000000 far size:0x20",
    };
    EXPECT_EQ(got, expected);
    ASSERT_TRUE(image.gp.has_value());
    EXPECT_EQ(*image.gp, 0x80017FF0u);
    EXPECT_EQ(image.nEntry, 0x80010000u);
}

// A .def region says what lies at its start and how large it is, and which
// section its bytes go to.
TEST(ExportNames, RegionsGiveKindSizeAndSection)
{
    const std::string strBytes = WordsBigEndian(GpProgram());
    gas::ForcedRegion text{0x80010010, 0x80010017, false, gas::DataKind::String};
    gas::ForcedRegion data{0x80010018, 0x8001001F, false, gas::DataKind::Words};
    const exports::NamedImage image =
        Build(strBytes, {Name(0x80010010, "greeting"), Name(0x80010018, "table")}, {text, data});
    ASSERT_EQ(image.symbols.size(), 4u);
    EXPECT_EQ(Describe(image.symbols[1]), "80010010 greeting type:asciz size:0x8");
    EXPECT_EQ(Describe(image.symbols[2]), "80010018 table size:0x8");
    ASSERT_EQ(image.sections.size(), 3u);
    EXPECT_EQ(image.sections[0].kind, exports::SectionKind::Text);
    EXPECT_EQ(image.sections[0].nLength, 0x10u);
    EXPECT_EQ(image.sections[1].kind, exports::SectionKind::ReadOnly);
    EXPECT_EQ(image.sections[2].kind, exports::SectionKind::Data);
    EXPECT_EQ(image.sections[2].nAddress + image.sections[2].nLength, 0x80010020u);
}

// Above the cap, short stretches join the one before them, which keeps the
// strongest permission; the sections still cover the span exactly.
TEST(ExportNames, SectionsJoinAboveTheCap)
{
    std::vector<exports::Section> sections;
    const exports::SectionKind kinds[] = {exports::SectionKind::Data, exports::SectionKind::Text,
                                          exports::SectionKind::ReadOnly};
    uint32_t x = 0x1000;
    for (int i = 0; i < 30; ++i) {
        const uint32_t n = i % 10 == 0 ? 0x100 : 4;
        sections.push_back({x, n, kinds[i % 3]});
        x += n;
    }
    const std::vector<exports::Section> joined = exports::JoinSections(sections, 5);
    ASSERT_LE(joined.size(), 5u);
    uint32_t y = 0x1000;
    for (const exports::Section& s : joined) {
        EXPECT_EQ(s.nAddress, y);
        y += s.nLength;
    }
    EXPECT_EQ(y, x);
    EXPECT_EQ(joined[0].kind, exports::SectionKind::Text);
    EXPECT_EQ(exports::JoinSections(sections, 30).size(), 30u);
}

class ExportCli : public testing::Test {
protected:
    int Run(const std::string& strArgs, std::string* pStderr = nullptr) { return RunCli(strArgs, pStderr); }
    std::string File(const std::string& strName) const { return m_dir.File(strName); }
    TempDir m_dir;
};

// The ELF loads back through libelf as an executable of the span's byte
// order, entry and bytes, with the names of the .def.
TEST_F(ExportCli, ElfLoadsBackWithItsBytesNamesAndEntry)
{
    const std::string strExample = std::string(VORENTIX_EXAMPLES) + "/mainloop";
    for (const bool bLittle : {false, true}) {
        const std::string strElf = File(bLittle ? "le.elf" : "be.elf");
        std::string err;
        ASSERT_EQ(Run("--format elf -b 80010000 " + std::string(bLittle ? "-l " : "") + "-d " +
                          Quote(strExample + ".def") + " -o " + Quote(strElf) + " " + Quote(strExample + ".bin"),
                      &err),
                  0)
            << err;
        std::string strProblem;
        const ExecutableInfo info = RecogniseExecutableFile(strElf, strProblem);
        ASSERT_EQ(info.format, ExecutableFormat::ElfExecutable) << strProblem;
        EXPECT_EQ(info.bLittleEndian, bLittle);
        EXPECT_EQ(info.nEntry, 0x80010000u);
        EXPECT_EQ(info.nBase + info.nStart, 0x80010000u);
        EXPECT_EQ(info.nEnd - info.nStart + 1, 0x18u);
        const std::string strBytes = ReadFile(strElf);
        EXPECT_EQ(strBytes.substr(info.nStart, 0x18), ReadFile(strExample + ".bin"));
        bool bMain = false;
        for (const ExecutableSymbol& s : ExecutableNames(info))
            bMain = bMain || (s.strName == "MainLoop" && s.nAddress == 0x80010000);
        EXPECT_TRUE(bMain);
    }
    // Through a pipe, which libelf cannot seek in, the same bytes.
    ASSERT_EQ(RunCli("--format elf -l -b 80010000 -d " + Quote(strExample + ".def") + " -o /dev/stdout " +
                     Quote(strExample + ".bin") + " | cat >" + Quote(File("piped"))),
              0);
    EXPECT_EQ(ReadFile(File("piped")), ReadFile(File("le.elf")));
    std::filesystem::remove(File("piped"));
    // Nothing but the outputs is left in the folder: no temporary.
    size_t nFiles = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(File("")))
        ++nFiles;
    EXPECT_EQ(nFiles, 2u);
}

// What readelf lists: types, sizes, bindings, sections, the absolute _gp.
TEST_F(ExportCli, ReadelfListsEveryNameWithItsTypeAndSize)
{
    if (std::system("command -v mipsel-linux-gnu-readelf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mipsel-linux-gnu-readelf not found; install binutils-mipsel-linux-gnu";
    WriteFile(File("p.bin"), WordsBigEndian(GpProgram()));
    WriteFile(File("p.sym"), "greeting = 0x80010010; // type:asciz size:0x8\n"
                             "here = 0x80010008; // type:label\n"
                             "far = 0x90000000; // size:0x20\n");
    std::string err;
    ASSERT_EQ(Run("--format elf -b 80010000 --symbols " + Quote(File("p.sym")) + " -o " + Quote(File("p.elf")) + " " +
                      Quote(File("p.bin")),
                  &err),
              0)
        << err;
    ASSERT_EQ(RunCommand("mipsel-linux-gnu-readelf -sW " + Quote(File("p.elf")) +
                         " | awk 'NR > 4 { print $2, $3, $4, $5, $7, $8 }' >" + Quote(File("syms"))),
              0);
    EXPECT_EQ(ReadFile(File("syms")), "80010008 0 NOTYPE LOCAL 1 here\n"
                                      "80010000 16 FUNC GLOBAL 1 func_80010000\n"
                                      "80010010 8 OBJECT GLOBAL 2 greeting\n"
                                      "80017ff0 0 OBJECT GLOBAL ABS D_80017FF0\n"
                                      "90000000 32 NOTYPE GLOBAL ABS far\n"
                                      "80017ff0 0 NOTYPE GLOBAL ABS _gp\n");
    ASSERT_EQ(RunCommand("mipsel-linux-gnu-readelf -hlSW " + Quote(File("p.elf")) + " >" + Quote(File("headers"))), 0);
    const std::string strHeaders = ReadFile(File("headers"));
    for (const char* pszLine : {"2's complement, big endian", "Entry point address:               0x80010000",
                                " .text             PROGBITS        80010000", " AX ", " .rodata "})
        EXPECT_NE(strHeaders.find(pszLine), std::string::npos) << pszLine << "\n" << strHeaders;
}

// A symbol file that names an address twice or a name twice: warned about,
// the first name of the address kept, the repeated name made unique.
TEST_F(ExportCli, RepeatedAndConflictingNamesAreWarnedAboutAndSettled)
{
    WriteFile(File("p.bin"), WordsBigEndian(GpProgram()));
    WriteFile(File("p.sym"), "start = 0x80010000; // type:func\n"
                             "other = 0x80010000; // type:label\n"
                             "start = 0x80010008;\n"
                             "start = 0x80010000; // type:func\n");
    std::string err;
    ASSERT_EQ(Run("--format symbols -b 80010000 --symbols " + Quote(File("p.sym")) + " -o " + Quote(File("o.txt")) +
                      " " + Quote(File("p.bin")),
                  &err),
              0);
    EXPECT_EQ(err, File("p.sym") + ":2: 0x80010000 is given at line 1 already, as 'start': this line is ignored\n" +
                       File("p.sym") +
                       ":3: 'start' names 0x80010000 at line 1 as well: where names must be unique, the later gets "
                       "its address appended\n");
    EXPECT_EQ(ReadFile(File("o.txt")), "start = 0x80010000; // type:func size:0x10\n"
                                       "start_80010008 = 0x80010008;\n"
                                       "D_80017FF0 = 0x80017FF0;\n");
}

// nm's own output, sign-extended addresses, undefined symbols and all, names
// a listing run without a message.
TEST_F(ExportCli, NmOutputNamesAListingQuietly)
{
    WriteFile(File("p.bin"), WordsBigEndian(GpProgram()));
    WriteFile(File("p.nm"), "p.o:\n"
                            "ffffffff80010000 T Start\n"
                            "ffffffff80010010 r greeting\n"
                            "         U puts\n"
                            "00000000 A _gp\n");
    std::string err;
    ASSERT_EQ(Run("-q -b 80010000 --symbols " + Quote(File("p.nm")) + " -o " + Quote(File("p.asm")) + " " +
                      Quote(File("p.bin")),
                  &err),
              0);
    EXPECT_EQ(err, "");
    const std::string strListing = ReadFile(File("p.asm"));
    EXPECT_NE(strListing.find("; Start\r\n80010000 "), std::string::npos) << strListing;
}

// Outputs that cannot be made: a message naming the file and the cause, exit
// 1, and no file left behind.
TEST_F(ExportCli, RefusalsNameTheFileAndTheCause)
{
    WriteFile(File("p.bin"), WordsBigEndian(GpProgram()));
    WriteFile(File("p.sym"), "x = 0x80010000;\n");
    struct Case {
        const char* name;
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"span across the 4 GiB wrap",
         "--format elf -b FFFFFFF0 -o " + Quote(File("w.elf")) + " " + Quote(File("p.bin")),
         File("p.bin") + ": the span runs past address 0xFFFFFFFF into 0"},
        {"over the image", "--format symbols -b 80010000 -o " + Quote(File("p.bin")) + " " + Quote(File("p.bin")),
         File("p.bin") + ": the symbol file would overwrite the image"},
        {"over a symbol file",
         "--format symbols --symbols " + Quote(File("p.sym")) + " -o " + Quote(File("p.sym")) + " " +
             Quote(File("p.bin")),
         File("p.sym") + ": the symbol file would overwrite the symbol file"},
        {"onto a full device", "--format elf -o /dev/full " + Quote(File("p.bin")),
         "/dev/full: No space left on device"},
        {"into a missing folder", "--format elf -o " + Quote(File("none/x.elf")) + " " + Quote(File("p.bin")),
         File("none/x.elf") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(Run(c.args, &err), 1) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    }
    EXPECT_FALSE(std::filesystem::exists(File("w.elf")));
    EXPECT_EQ(ReadFile(File("p.sym")), "x = 0x80010000;\n");
    // Ending the span at the wrap writes it.
    std::string err;
    EXPECT_EQ(Run("--format elf -b FFFFFFF0 -e F -o " + Quote(File("w.elf")) + " " + Quote(File("p.bin")), &err), 0)
        << err;
}

} // namespace
