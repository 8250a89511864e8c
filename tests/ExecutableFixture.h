// Small executables for the loader's tests: ELF files made with GNU as and ld, and console headers.
#pragma once

#include "support/BytePacker.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace exe_fixture {

// A few words with a function, a local label, a jump between them and a
// table of pointers in .data; linked at 80010000, entry "start".
inline constexpr const char kSource[] = R"(
	.set noreorder
	.text
	.globl start
	.type start,@function
start:
	addiu $sp,$sp,-24
	jal helper
	nop
loop:
	b loop
	nop
	.type helper,@function
helper:
	jr $ra
	nop
	.data
	.globl table
	.type table,@object
table:	.word start, helper
	.bss
buf:	.space 16
)";

inline constexpr const char kAs[] = "mipsel-linux-gnu-as";
inline constexpr const char kLd[] = "mipsel-linux-gnu-ld";
inline constexpr const char kObjcopy[] = "mipsel-linux-gnu-objcopy";

inline bool ToolsPresent()
{
    const std::string strCommand = std::string("{ command -v ") + kAs + " && command -v " + kLd + " && command -v " +
                                   kObjcopy + "; } >/dev/null 2>&1";
    return std::system(strCommand.c_str()) == 0;
}

// Assembles kSource in strDir as "prog.o" and, unless bObject, links it as
// "prog.elf"; returns the path, or "" when a tool fails. -N puts .text and
// .data into one segment right behind the headers, as small programs have them.
inline std::string Build(const std::string& strDir, bool bBigEndian, bool bObject)
{
    const std::string strEndian = bBigEndian ? " -EB" : " -EL";
    const std::string strSource = strDir + "/prog.s";
    const std::string strObject = strDir + "/prog.o";
    const std::string strElf = strDir + "/prog.elf";
    if (FILE* f = std::fopen(strSource.c_str(), "w")) {
        std::fputs(kSource, f);
        std::fclose(f);
    }
    std::string strCommand =
        std::string(kAs) + strEndian + " -march=r3000 -mno-pdr -o '" + strObject + "' '" + strSource + "'";
    if (!bObject)
        strCommand += std::string(" && ") + kLd + strEndian + " -N -Ttext 0x80010000 -e start -o '" + strElf + "' '" +
                      strObject + "'";
    if (std::system((strCommand + " >/dev/null 2>&1").c_str()) != 0)
        return "";
    return bObject ? strObject : strElf;
}

// The bytes a linked file loads (.text and .data), or an object's .text, as
// a raw image, by objcopy.
inline std::string RawCode(const std::string& strFile, bool bObject, const std::string& strOut)
{
    const std::string strCommand = std::string(kObjcopy) + " -O binary -j .text" + (bObject ? "" : " -j .data") + " '" +
                                   strFile + "' '" + strOut + "' >/dev/null 2>&1";
    return std::system(strCommand.c_str()) == 0 ? strOut : "";
}

// A console executable header (little-endian words at their offsets) in
// front of the text; the file is cut or padded to nFileLength bytes.
struct ConsoleExe {
    uint32_t nEntry = 0x80010000;
    uint32_t nVariantText = 0; // 0x08
    uint32_t nVariantData = 0; // 0x0C
    uint32_t nLoad = 0x80010000;
    uint32_t nTextSize = 0x800;
    uint32_t nDataAddress = 0;
    uint32_t nZeroFill = 0x80020000;
    uint32_t nZeroFillSize = 0x100;
    std::vector<uint32_t> text; // little-endian words from 0x800
    size_t nFileLength = 0x1000;

    std::string Bytes() const
    {
        std::string s(0x800, '\0');
        s.replace(0, 8, "PS-X EXE");
        auto put = [&s](size_t at, uint32_t w) { test_bytes::PutLittle(s, at, w); };
        put(0x08, nVariantText);
        put(0x0C, nVariantData);
        put(0x10, nEntry);
        put(0x14, 0x80018000);
        put(0x18, nLoad);
        put(0x1C, nTextSize);
        put(0x20, nDataAddress);
        put(0x28, nZeroFill);
        put(0x2C, nZeroFillSize);
        put(0x30, 0x801FFF00);
        s.replace(0x4C, 13, "Sony Computer");
        for (uint32_t w : text) {
            s.append(4, '\0');
            put(s.size() - 4, w);
        }
        s.resize(nFileLength, '\0');
        return s;
    }
};

} // namespace exe_fixture
