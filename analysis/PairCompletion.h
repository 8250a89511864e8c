// %hi/%lo pairs the analysis left half made, completed from the code itself.
#pragma once

#include "analysis/AnalysisResult.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace analysis {

// The analysis keeps one lui per register where paths meet, so a second lui
// of the same address (typically in the delay slot of a branch back to the
// %lo, or before a loop that the %lo closes) is left without its %hi; the
// shifted rebuild would keep its old upper half. For each lui without a Hi
// reference this follows the paths from it (branches both ways, calls only
// for a callee-saved register) up to the first word that redefines the
// register, and takes the first %lo it finds there: the reference it
// already has, or the address the two form where that is a plausible data
// address. Returns refs with the Hi (and any new Lo) references added, in
// address order, at most one per instruction. isCode(address): whether the
// analysis made the word code. Registers live across calls as
// CRegisterTracker::SurvivesCall says. For every writer of the analysis's
// references: the assembler source, the suggested .def and what follows.
LargeList<DataRef> CompletePairs(const ImageView& image, const LargeList<DataRef>& refs,
                                 const std::function<bool(uint32_t)>& isCode);

} // namespace analysis
