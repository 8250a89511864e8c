// The analysis of a span: where code, jump tables, strings, pointers and data references are.
#pragma once

#include "analysis/AnalysisResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace analysis {

// What the run already declares (a .def, symbol files). The analysis never
// places code inside a declared non-code region and starts functions at the
// declared code regions; the writers keep the declared parts as they are.
struct Hints {
    struct Region {
        uint32_t nFirst = 0; // addresses, both inclusive; a region with nLast < nFirst declares nothing
        uint32_t nLast = 0;
        bool bCode = false; // CODE; every other kind is data to the analysis
    };
    struct Name {
        uint32_t nAddress = 0;
        std::string strName;
    };
    std::vector<Region> regions; // in any order
    std::vector<Name> names;     // the first name of an address wins, as in the label table
    // Functions outside the span known never to return (an overlay's main program's
    // exit or abort, as main's analysis found them), sorted: a call of one ends its function.
    std::vector<uint32_t> noReturnOutside;
    // Starts of the functions outside the span (an overlay's main program's), sorted: a data
    // word that holds one is a pointer (a table of main's handlers).
    std::vector<uint32_t> functionsOutside;
};

// Finds functions, jump tables, data references, strings and pointers in the
// span of view. Bounded in time (a few passes over the span) and memory (a
// few bytes per word) on any input.
Result Analyse(const ImageView& view, const Hints& hints);

} // namespace analysis
