// The dialog's Signatures field: the libraries its runs name the span's library functions from.
#pragma once

#include "labels/SymbolFile.h"
#include "loader/ExecutableImage.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// The field's paths: separated by ';', blanks around each trimmed, empty ones dropped.
std::vector<std::string> SignaturePaths(const QString& strField);

// What a run of the dialog matches: the span as its fields give it.
struct LibrarySpan {
    std::string strImage;
    uint32_t nStart = 0;
    uint32_t nEnd = 0;
    uint32_t nBase = 0;
    bool bLittleEndian = false;
    std::string strDef; // the definition file, when it is a file: its labels are the user's
};

// The names the libraries at paths give the span, as --signatures gives a
// batch run's: none at an address or with a name that names (the executable's,
// the definition file's) already have. pData may be null: the image is read
// then. Nothing and true without paths; false, with the file and the cause,
// when a library or the image cannot be read.
bool MatchLibraryField(const std::vector<std::string>& paths, const LibrarySpan& span, const ExecutableInfo& info,
                       const std::vector<ExecutableSymbol>& names, const uint8_t* pData, uint32_t nLength,
                       std::vector<SymbolName>& library, std::string& strFile, std::string& strCause);

// The executable's names with library's where a batch run puts them:
// before the executable's generic name for its entry point.
std::vector<SymbolName> WithLibraryNames(const std::vector<ExecutableSymbol>& names, const ExecutableInfo& info,
                                         const std::vector<SymbolName>& library);
