// One run of the assembler source writer from files: image, .def, names; shared by the command line and the dialog.
#pragma once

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
};

// What a run reads and the analysis of its span: the image, the .def's
// regions and every name, the result.
struct GasInputs {
    CLargeBlock imageBlock;
    analysis::ImageView image;
    Definitions defs;
    analysis::Result result;
};

// Reads the image and the .def and analyses the span. False with the file
// and the cause on any error.
bool LoadGasInputs(const GasJob& job, GasInputs& in, std::string& strFile, std::string& strCause);

// Reads the image and the .def, analyses the span and writes the source.
// False with the file and the cause on any error; nothing half-written is
// left under the output's name.
bool RunGasJob(const GasJob& job, std::string& strFile, std::string& strCause, WriteStats* pStats = nullptr);

} // namespace gas
