// Console executables carried inside another program's data (a loader's child program).
#pragma once

#include "analysis/AnalysisResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace analysis {

// The console headers ("PS-X EXE", on a word) in the span of view, with what
// they carry cut to the span. In address order, never overlapping. A header
// that says nothing of sense (no text, an entry outside its text) is no
// executable; nor is the program itself, given without its header's say: a
// header at the span's first word or around the span's entry point.
std::vector<EmbeddedExecutable> FindEmbeddedExecutables(const ImageView& view);

// Whether nAddress lies in one of them: a child program's header ("PS-X
// EXE") and payload are one object of data, with no string inside.
bool InEmbedded(const std::vector<EmbeddedExecutable>& embedded, uint32_t nAddress);

// The sentence --info and the suggestion write for one.
std::string DescribeEmbedded(const EmbeddedExecutable& e);

} // namespace analysis
