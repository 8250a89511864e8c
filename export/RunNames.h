// The names and sections of one run, as every export writer reads them, made from the analysis and the user's names.
#pragma once

#include "analysis/AnalysisResult.h"
#include "export/NamedImage.h"
#include "gas/GasWriter.h"

#include <vector>

namespace exports {

// Names longer than this are cut to kCutName bytes (then made unique as any
// other): a cut name with its address appended still reads back as itself.
inline constexpr size_t kLongestName = 1024;
inline constexpr size_t kCutName = 1000;

// More sections than this, and the shortest stretches join the section
// before them (the sections' kinds only, never a byte, move).
inline constexpr size_t kMostSections = 4096;

// The span of image (which must not run past 0xFFFFFFFF) with the names
// the assembler source gives (userNames first: the .def's, the symbol
// files', the executable's; then functions, jump tables, strings and data
// addresses of the analysis; branch targets, local to code, are left out),
// each with what the user's attributes, the .def's regions or the analysis
// say it is and how large; the sections as the regions (sorted, clamped,
// not overlapping) or else the analysis decide code, read-only data
// (strings, jump tables, STRING, CHAR and JMPTBL regions) and data.
NamedImage BuildNamedImage(const analysis::ImageView& image, const analysis::Result& result,
                           const std::vector<SymbolName>& userNames, const std::vector<gas::ForcedRegion>& regions);

// The sections alone (exposed for the tests of the joining).
std::vector<Section> JoinSections(std::vector<Section> sections, size_t nMost);

} // namespace exports
