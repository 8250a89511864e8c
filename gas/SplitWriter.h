// The decompilation project's files for one segment, made from the same walk, symbols and
// emitter as the assembler source: one file per function, the data between them by section,
// the C files that include the functions, the linker script and the build rules.
#pragma once

#include "analysis/AnalysisResult.h"
#include "gas/GasWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gas {

// One file of a project, its path relative to the project's folder ("asm/main/func_80010000.s").
struct ProjectFile {
    std::string strPath;
    std::string strText;
    // The user's to edit (src/*.c): written where absent, never over a file the user changed.
    bool bUserSource = false;
};

// A function of the segment as the split wrote it, in address order: what a later split
// compares with to rename or add a function's INCLUDE_ASM line in the user's C file.
struct SplitFunction {
    uint32_t nAddress = 0;
    uint32_t nSize = 0;
    std::string strName;
    std::string strCFile; // the C file (relative path) that includes it
};

enum class SegmentFormat : uint8_t { Raw, ConsoleExe, Elf };

// The names a segment's files define (no local .L ones: those never reach its ELF), sorted by
// address: what an overlay of it names its addresses with, resolved from its build.
struct SegmentNames {
    std::string strSegment;
    uint32_t nStart = 0;
    uint64_t nEnd = 0; // one past the span's last byte
    std::vector<std::pair<uint32_t, std::string>> names;
};

// The name of names that an address in its span is written relative to: the one at the
// address, else the nearest below it, else the first above. Null when names has none.
const std::pair<uint32_t, std::string>* NameBase(const SegmentNames& names, uint32_t nAddress);

// What the project says of a segment.
struct SegmentPlan {
    std::string strName; // safe as a file and symbol name already (the project checks it)
    SegmentFormat format = SegmentFormat::Raw;
    std::vector<uint8_t> header; // ConsoleExe: the 2048-byte header, rebuilt in front of the text
    std::string strCc;           // the compiler and flags the user builds C with
    std::string strCflags;
    // The original image as the Makefile finds it (relative to the project's
    // folder, or absolute) and the span's offset in it: `make check` names
    // the first differing address from it. Empty: the check says only that
    // the segment differs.
    std::string strOriginal;
    uint64_t nFileOffset = 0;
    // Generated names begin with it: an overlay's "SEG_", so that no two segments define one name.
    std::string strSymbolPrefix;
    // Sorted addresses of names an overlay's files use: global here, so that its link finds them.
    std::vector<uint32_t> exports;
    bool bHasOverlays = false; // `make` also lists the built ELF's globals for the overlays' links
    // An overlay: its main program, whose names it writes for addresses in main's span; its
    // link takes them from main's build (build/MAIN.syms.ld), so that it moves with main.
    const SegmentNames* pMain = nullptr;
};

struct SegmentFiles {
    std::vector<ProjectFile> files;       // asm/SEG/**, src/SEG*.c, SEG.ld, ...
    std::vector<SplitFunction> functions; // address order
    std::string strSymbolAddrs;           // this segment's lines of symbol_addrs.txt
    std::string strUndefinedSyms;         // this segment's lines of undefined_syms.txt
    std::string strSha1;                  // of the bytes `make` builds for the segment (build/SEG.bin)
    std::string strExeSha1;               // ConsoleExe: of build/SEG.exe, the header and the text
};

// Splits the span of image (the analysis's result, the user's names first, the .def's
// regions as WriteGasSource takes them). False with the cause in strError.
bool SplitSegment(const analysis::ImageView& image, const analysis::Result& result,
                  const std::vector<std::pair<uint32_t, std::string>>& userNames,
                  const std::vector<ForcedRegion>& regions, const SegmentPlan& plan, SegmentFiles& out,
                  std::string& strError);

// The names the span's files define (userNames first, generated ones with prefix), and, in
// pOutside when given, the sorted addresses outside the span that they refer to by name.
SegmentNames ListSegmentNames(const analysis::ImageView& image, const analysis::Result& result,
                              const std::vector<std::pair<uint32_t, std::string>>& userNames,
                              const std::vector<ForcedRegion>& regions, const std::string& strPrefix,
                              std::vector<uint32_t>* pOutside);

// The files every project has once: the Makefile over all its segments (`make`, `make check`),
// include/ (INCLUDE_ASM, the geometry commands' macros).
std::vector<ProjectFile> ProjectCommonFiles(const std::vector<SegmentPlan>& segments);

} // namespace gas
