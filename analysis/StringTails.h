// Strings that are the end of a longer one: the linker stores a literal that
// ends another ("t" and "punct", "-" and "option `-") once, as the longer one.
#pragma once

#include "analysis/AnalysisResult.h"

#include <vector>

namespace analysis {

// The places inside the text of result.strings that a %lo, a $gp access or a
// pointer word addresses, each with the string it lies in: the code reads
// them as strings of their own. A reference to a string's zero (an empty
// string) or to its padding names no tail. In address order.
std::vector<StringTail> FindStringTails(const ImageView& view, const Result& result);

// The strings cut at their tails, for a writer that labels each piece: the
// bytes stay the longer string's, and a reference to a tail names it.
std::vector<StringRun> SplitAtTails(const std::vector<StringRun>& strings, const std::vector<StringTail>& tails);

} // namespace analysis
