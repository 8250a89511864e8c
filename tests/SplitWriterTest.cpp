// The split's project built by make with the cross toolchain: the original bytes come back,
// and a changed byte is found at its address.
#include "gas/SplitWriter.h"
#include "gas/GasJob.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace {

// The `&&` chain gives status 0 only when make and all three cross tools are on the PATH, so one
// missing tool makes the tests below skip instead of fail.
bool HaveToolchain()
{
    return RunCommand("(command -v make && command -v mipsel-linux-gnu-as && command -v mipsel-linux-gnu-gcc "
                      "&& command -v mipsel-linux-gnu-ld) >/dev/null 2>&1") == 0;
}

// `files` keeps what the splitter returned, so a test can look up each function's name and C file
// and then find the written copies under `strDir`.
struct Project {
    gas::SegmentFiles files;
    std::string strDir;
};

// Splits strImage (written to dir) as segment "main" and writes the project to dir/project.
Project Split(const TempDir& dir, const std::string& strImage, uint32_t nStart, uint32_t nEnd, uint32_t nBase,
              bool bLittle)
{
    // The checks in this helper are EXPECT, because gtest's ASSERT macros return without a value
    // and cannot be used in a function that returns a Project. After a failed step the helper
    // therefore carries on and the test sees what was produced.
    WriteFile(dir.File("image.bin"), strImage);
    gas::GasJob job;
    job.strImage = dir.File("image.bin");
    job.nStart = nStart;
    job.nEnd = nEnd;
    job.nBase = nBase;
    job.bLittleEndian = bLittle;
    gas::GasSpan in;
    std::string strFile, strCause;
    EXPECT_TRUE(gas::LoadGasSpan(job, in, strFile, strCause)) << strCause;
    gas::SegmentPlan plan;
    plan.strName = "main";
    plan.strOriginal = job.strImage;
    plan.nFileOffset = nStart;
    Project p;
    p.strDir = dir.File("project");
    EXPECT_TRUE(gas::SplitSegment(in.image, in.result, in.defs.names, in.defs.regions, plan, p.files, strCause))
        << strCause;
    // The project on disk is the common files, the segment's own files and the undefined symbols,
    // which the splitter hands back as plain text and which get their file name here.
    std::vector<gas::ProjectFile> all = gas::ProjectCommonFiles({plan});
    all.insert(all.end(), p.files.files.begin(), p.files.files.end());
    all.push_back({"undefined_syms.txt", p.files.strUndefinedSyms, false});
    for (const gas::ProjectFile& f : all) {
        const std::filesystem::path path = std::filesystem::path(p.strDir) / f.strPath;
        // The paths have directories in them, such as asm/main, which must exist before a file can
        // be opened there.
        std::filesystem::create_directories(path.parent_path());
        WriteFile(path.string(), f.strText);
    }
    return p;
}

// Written by shifts, so the host's byte order plays no part: 0x03E00008 becomes 08 00 E0 03
// little-endian and 03 E0 00 08 big-endian.
std::string Bytes(const std::vector<uint32_t>& words, bool bLittle)
{
    std::string s;
    for (const uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            s += static_cast<char>(w >> (bLittle ? 8 * k : 24 - 8 * k));
    return s;
}

// Every primary opcode and SPECIAL function with random fields, between
// functions that call each other: instructions, fallbacks and data in one image.
std::string EveryOpcodeImage(bool bLittle)
{
    // The fixed seed gives the same words on every run and for both byte orders.
    std::mt19937 rng(20261231);
    std::vector<uint32_t> words;
    for (uint32_t k = 0; k < 8; ++k) {
        // Block k calls block k + 1, and the last one calls block 0. For k = 0 the target
        // 0x80010100 gives the field 0x4040 and the word 0x0C004040. The targets hold only for the
        // base 0x80010000, the default in SplitCase.
        words.push_back(0x0C000000 | ((0x80010000 + 0x100 * ((k + 1) % 8)) >> 2 & 0x3FFFFFF)); // jal
        words.push_back(0);
        // Each block takes every eighth opcode starting at k, so the eight blocks together cover 0
        // to 63 once; the next loop does the same for the function field.
        for (uint32_t op = 0; op < 64; op += 8)
            words.push_back((static_cast<uint32_t>(rng()) & 0x03FFFFFF) | (op + k) << 26);
        // The mask clears the top six bits as well as the low six, which leaves opcode 0 (SPECIAL)
        // with function f.
        for (uint32_t f = k; f < 64; f += 8)
            words.push_back((static_cast<uint32_t>(rng()) & 0x03FFFFC0) | f);
        words.push_back(0x03E00008); // jr $ra
        words.push_back(0);
        // Padding to 64 words keeps the blocks 0x100 bytes apart, as the jal targets require;
        // eight of them make the 0x800 bytes that end at offset 0x7FF.
        while (words.size() % 64 != 0)
            words.push_back(static_cast<uint32_t>(rng()));
    }
    return Bytes(words, bLittle);
}

// `nEnd` is the last offset inside the span, not the one behind it.
struct SplitCase {
    const char* pszName;
    std::string (*image)(bool bLittle);
    uint32_t nStart, nEnd;
    bool bLittle;
    uint32_t nBase = 0x80010000;
};

std::string CallsImage(bool bLittle)
{
    return RandomCodeImage(0x2000, 5, bLittle);
}

// The span off the grid starts in the middle of a word and ends on the first byte of another. In
// the wrapping case offset 0x1000 lands on address 0, since 0xFFFFF000 + 0x1000 is 2^32.
const SplitCase kCases[] = {
    {"calls among random words, little-endian", CallsImage, 0, 0x1FFF, true},
    {"calls among random words, big-endian", CallsImage, 0, 0x1FFF, false},
    {"every opcode, little-endian", EveryOpcodeImage, 0, 0x7FF, true},
    {"every opcode, big-endian", EveryOpcodeImage, 0, 0x7FF, false},
    {"a span off the word grid", CallsImage, 2, 0x1FFC, true},
    // A module's base lies below 0: its addresses wrap to the bottom.
    {"addresses that wrap from the base", CallsImage, 0x1000, 0x1FFF, true, 0xFFFFF000},
};

TEST(SplitProject, MakeCheckRebuildsTheBytesOfRandomImages)
{
    if (!HaveToolchain())
        GTEST_SKIP() << "make or the mipsel cross toolchain is not installed";
    for (const SplitCase& c : kCases) {
        SCOPED_TRACE(c.pszName);
        TempDir dir;
        const Project p = Split(dir, c.image(c.bLittle), c.nStart, c.nEnd, c.nBase, c.bLittle);
        std::string strErr;
        EXPECT_EQ(RunCommand("make -s -j4 -C " + Quote(p.strDir) + " check >/dev/null", &strErr), 0) << strErr;
        // Every function has its file and its INCLUDE_ASM line, in address order.
        size_t nAt = 0;
        // The search position carries over from one function to the next within a C file and
        // restarts at 0 when the file changes. An INCLUDE_ASM line that stands before its
        // predecessor's is thus not found and fails the test.
        std::string strLast;
        for (const gas::SplitFunction& f : p.files.functions) {
            EXPECT_TRUE(std::filesystem::exists(p.strDir + "/asm/main/" + f.strName + ".s")) << f.strName;
            const std::string strC = ReadFile(p.strDir + "/" + f.strCFile);
            if (f.strCFile != strLast)
                nAt = 0;
            strLast = f.strCFile;
            const size_t n = strC.find("INCLUDE_ASM(\"asm/main\", " + f.strName + ");", nAt);
            ASSERT_NE(n, std::string::npos) << f.strName << " in " << f.strCFile;
            nAt = n;
        }
    }
}

TEST(SplitProject, MakeCheckNamesTheFirstDifferingAddress)
{
    if (!HaveToolchain())
        GTEST_SKIP() << "make or the mipsel cross toolchain is not installed";
    TempDir dir;
    const Project p = Split(dir, CallsImage(true), 0, 0x1FFF, 0x80010000, true);
    ASSERT_FALSE(p.files.functions.empty());
    // The last function's first word becomes another one.
    const gas::SplitFunction& f = p.files.functions.back();
    const std::string strPath = p.strDir + "/asm/main/" + f.strName + ".s";
    std::string strText = ReadFile(strPath);
    std::smatch m;
    // Matches the first line with an address and word comment, up to the line's end, so the
    // replacement takes out the instruction together with its comment.
    ASSERT_TRUE(std::regex_search(strText, m, std::regex(R"(/\* ([0-9A-F]{8}) ([0-9A-F]{8}) \*/  [^\n]*)")));
    // Copied out before the text changes, because the match refers to positions inside `strText`.
    const std::string strAddress = m[1].str();
    // Flipping only the low eight bits confines the change to one byte: 0x27BDFFE8 would become
    // 0x27BDFF17. In a big-endian image that byte would lie three addresses further on.
    const uint32_t nWord = static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16)) ^ 0xFFu;
    strText.replace(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0)),
                    ".word " + std::to_string(nWord));
    WriteFile(strPath, strText);
    std::string strErr;
    EXPECT_NE(RunCommand("make -s -C " + Quote(p.strDir) + " check >/dev/null", &strErr), 0);
    EXPECT_NE(strErr.find("main: build/main.bin differs"), std::string::npos) << strErr;
    // The little-endian word's lowest byte differs first: its own address.
    EXPECT_NE(strErr.find("first difference at address 0x" + strAddress), std::string::npos) << strErr;
}

} // namespace

namespace {

// Rodata migration names a C object's .rodata in the script beside its
// .text: the object is still linked once.
TEST(SplitProject, AnObjectTheScriptNamesTwiceIsLinkedOnce)
{
    if (!HaveToolchain())
        GTEST_SKIP() << "make or the mipsel cross toolchain is not installed";
    TempDir dir;
    const Project p = Split(dir, CallsImage(true), 0, 0x1FFF, 0x80010000, true);
    ASSERT_FALSE(p.files.functions.empty());
    // Swaps the two characters of ".c" for ".o" to get the object's path as the linker script
    // spells it.
    const std::string strObject =
        "build/" + p.files.functions[0].strCFile.substr(0, p.files.functions[0].strCFile.size() - 2) + ".o";
    std::string strLd = ReadFile(p.strDir + "/main.ld");
    const size_t n = strLd.find(strObject + "(.text)\n");
    ASSERT_NE(n, std::string::npos) << strLd;
    // The 8 is the length of "(.text)" and its newline, so the new entry becomes the line right
    // after the object's .text entry.
    strLd.insert(n + strObject.size() + 8, "        " + strObject + "(.rodata .rodata.*)\n");
    WriteFile(p.strDir + "/main.ld", strLd);
    std::string strErr;
    // An object passed to the linker twice would define its functions twice and break the link, so
    // a passing check shows that the second mention added no second input.
    EXPECT_EQ(RunCommand("make -s -C " + Quote(p.strDir) + " check >/dev/null", &strErr), 0) << strErr;
}

} // namespace
