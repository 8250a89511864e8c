// The suggested definition file: the analysis written as .def regions and
// names, its regions from the walk's items over the parts the .def leaves open.
#pragma once

#include "analysis/Analysis.h"
#include "analysis/DefinitionText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gas {

// What the suggestion adds, for its comment line and its caller.
struct SuggestCounts {
    uint32_t nKeptRegions = 0, nKeptLabels = 0; // names: the .def's and the symbols' together
    uint32_t nKeptSymbols = 0; // of nKeptLabels, names given beside the .def (executable, symbol files)
    uint32_t nUnwritable = 0;  // given names a LABEL line cannot hold (blanks, ';', too long)
    uint32_t nCode = 0, nTables = 0, nStrings = 0, nPointers = 0, nData = 0, nLabels = 0;
};

// The suggested file: the kept STRUCT blocks, every region in address order
// (the kept ones as written, the analysis filling the span's undeclared
// parts), then the LABEL section with the kept lines, then, in address order,
// the names of hints that the kept lines leave out (an executable's symbols,
// symbol files: the first name of an address) and new names for the
// addresses nothing names yet. A comment line at the top says what was kept
// (from strKeptFrom, may be empty) and what was added.
// added: names found for the run (library names), among hints' names too,
// written in the LABEL section before the generated ones.
std::string WriteSuggestedDefinitions(const analysis::ImageView& view, const analysis::Result& result,
                                      const analysis::Hints& hints, const analysis::KeptDefinitions& kept,
                                      const std::string& strKeptFrom, SuggestCounts* pCounts = nullptr,
                                      const std::vector<analysis::Hints::Name>& added = {});

// One run's suggestion: the image's span analysed with the definition file's
// text (empty for none) and further names (symbol files) as hints.
struct SuggestRequest {
    analysis::ImageView view;
    std::string strDefText;
    std::string strDefName;                   // for the comment line; empty for none
    std::vector<analysis::Hints::Name> names; // from symbol files, after the definition file's
    std::vector<analysis::Hints::Name>
        added; // of names, those the run found (library names): written in the LABEL section
    std::vector<uint32_t> noReturnOutside;  // see analysis::Hints
    std::vector<uint32_t> functionsOutside; // see analysis::Hints
};
std::string SuggestDefinitions(const SuggestRequest& request, SuggestCounts* pCounts = nullptr);

} // namespace gas
