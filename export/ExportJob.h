// One run of the export writers from files: image, .def, names; shared by the command line and the dialog.
#pragma once

#include "labels/SymbolFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace exports {

enum class ExportFormat : uint8_t {
    Elf,         // an ELF32 executable with the names in .symtab
    SymbolAddrs, // splat's symbol_addrs.txt
};

struct ExportOutput {
    ExportFormat format = ExportFormat::Elf;
    std::string strPath;
};

struct ExportJob {
    std::string strImage;
    std::string strDef; // empty: none
    uint32_t nStart = 0;
    uint32_t nEnd = 0xFFFFFFFFu; // inclusive, clamped to the image
    uint32_t nBase = 0;
    bool bLittleEndian = false;
    std::optional<uint32_t> entry; // an executable's
    std::optional<uint32_t> gp;    // an executable header's $gp
    std::vector<SymbolName> names; // symbol files' and the executable's, after the .def's
    std::vector<ExportOutput> outputs;
    std::vector<std::string> inputs; // further files no output may replace (the symbol files)
};

// Reads the image and the .def, analyses the span once and writes each
// output in turn. False with the file and the cause on the first error;
// nothing half-written is left under an output's name.
bool RunExportJob(const ExportJob& job, std::string& strFile, std::string& strCause);

} // namespace exports
