// The suggestion from files to a file, as both front ends make it.
#pragma once

#include "gas/SuggestDef.h"

#include <string>
#include <vector>

namespace gas {

struct SuggestFiles {
    std::string strImage;
    std::string strDef;    // the run's definition file; empty for none
    std::string strOutput; // the suggested file
    uint32_t nStart = 0;
    uint32_t nEnd = 0xFFFFFFFF;
    uint32_t nBase = 0;
    bool bLittleEndian = false;
    bool bHasEntry = false; // an executable's entry point
    uint32_t nEntry = 0;
    bool bHasGp = false; // $gp's value from an executable's header
    uint32_t nGp = 0;
    std::vector<analysis::Hints::Name> names; // from symbol files
    std::vector<analysis::Hints::Name> added; // of names, those the run found (library names): written as names
};

// Reads the image and the definition file, analyses the span and writes the
// suggestion through a temporary file beside the output, so that a failed
// write leaves an existing file as it was. Refuses to write over either
// input. False, with the file and the cause, when a file cannot be used.
bool SuggestToFile(const SuggestFiles& files, std::string& strFailedFile, std::string& strCause,
                   SuggestCounts* pCounts = nullptr);

} // namespace gas
