// A definition file read as the analysis' hints, its lines kept as written
// for a writer that gives them back (the suggested .def).
#pragma once

#include "analysis/Analysis.h"

#include <cstdint>
#include <string>
#include <vector>

namespace analysis {

// The parts of an existing definition file that the suggestion keeps, as
// written (lines as the parser read them).
struct KeptDefinitions {
    std::vector<std::string> typeLines; // STRUCT blocks, ENDS included, in file order
    struct RegionLine {
        uint32_t nFirst = 0;
        uint32_t nLast = 0;
        std::string strLine;
    };
    std::vector<RegionLine> regions; // in file order
    struct LabelLine {
        uint32_t nAddress = 0;
        std::string strLine;
    };
    std::vector<LabelLine> labels; // in file order, only lines that name something
};

// Reads a definition file's text as a run reads it; what it declares goes
// into hints (regions and names) and, as written, into the result.
KeptDefinitions ReadDefinitionText(const std::string& strText, Hints& hints);

} // namespace analysis
