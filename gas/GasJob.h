// One run of the assembler source writer from files: image, .def, names; shared by the command line and the dialog.
#pragma once

#include "analysis/Analysis.h"
#include "gas/GasWriter.h"
#include "platform/LargeBlock.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gas {

struct Definitions {
    std::vector<std::pair<uint32_t, std::string>> names; // the LABEL section, in file order
    std::vector<ForcedRegion> regions;                   // sorted, clamped to the span, not overlapping
};

// The region plan of a span [a, e): regions given in file order, clamped to
// the span, where they overlap the one listed first keeping its bytes,
// sorted. e is one past the span's last address, 2^32 for a span that ends
// at FFFFFFFF.
std::vector<ForcedRegion> PlanRegions(const std::vector<ForcedRegion>& inFileOrder, uint32_t a, uint64_t e);

// Reads a .def's text: its regions over [a, e) (where regions overlap, the
// one listed first keeps its bytes) and its LABEL names. e is one past the
// span's last address, 2^32 for a span that ends at FFFFFFFF.
Definitions ReadDefinitions(const std::string& strText, uint32_t a, uint64_t e);

struct GasJob {
    std::string strImage;
    std::string strOutput;
    std::string strDef; // empty: none
    uint32_t nStart = 0;
    uint32_t nEnd = 0xFFFFFFFFu; // inclusive, clamped to the image
    uint32_t nBase = 0;
    bool bLittleEndian = false;
    std::vector<std::pair<uint32_t, std::string>> names; // symbol files' names, after the .def's
    // An overlay's main program, loaded beside the span: its addresses are data the
    // overlay's pairs may reach (see analysis::ImageView). Empty: none.
    uint32_t nMainFirst = 0;
    uint64_t nMainEnd = 0;
    std::vector<uint32_t> mainNoReturn;  // main's functions that never return, sorted
    std::vector<uint32_t> mainFunctions; // main's function starts, sorted
};

// A span read and analysed as a source run has it: the image's bytes, the
// .def's regions and names (the job's names after them), the analysis.
struct GasSpan {
    CLargeBlock imageBlock;
    analysis::ImageView image; // over imageBlock
    Definitions defs;
    analysis::Result result;
};

// Reads the image and sets image to the job's span of it (clamped to the image). False
// with the file and the cause when it cannot be read, the span holds no byte of it or runs
// past address FFFFFFFF.
bool ReadGasImage(const GasJob& job, CLargeBlock& block, analysis::ImageView& image, std::string& strFile,
                  std::string& strCause);

// Analyses span.image, read already (ReadGasImage), with a .def's text (empty for none):
// sets span.defs and span.result as LoadGasSpan does.
void AnalyseGasSpan(const GasJob& job, const std::string& strDefText, GasSpan& span);

// Reads the image and the .def and analyses the span. False with the file
// and the cause when an input cannot be read or the span holds nothing.
bool LoadGasSpan(const GasJob& job, GasSpan& span, std::string& strFile, std::string& strCause);

// Reads the image and the .def, analyses the span and writes the source.
// False with the file and the cause on any error; nothing half-written is
// left under the output's name.
bool RunGasJob(const GasJob& job, std::string& strFile, std::string& strCause, WriteStats* pStats = nullptr);

} // namespace gas
