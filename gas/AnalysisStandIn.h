// Stand-in for the analysis until the real one is merged: every word of the span is code.
#pragma once

#include "analysis/AnalysisResult.h"

namespace gas {

// Every aligned word of the span is code; functions start at the span's
// first aligned word and at every jal destination inside the span; no
// tables, references, strings or pointers.
analysis::Result AnalyseStandIn(const analysis::ImageView& image);

} // namespace gas
