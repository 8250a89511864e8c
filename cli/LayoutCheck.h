// A quick look at the span before a run: a byte order or base that is likely wrong.
#pragma once

#include "cli/Options.h"

// What a sample of the span's words says in each byte order.
struct OrderTally {
    uint32_t nWords = 0;   // sampled words that are not 0
    uint32_t nUnknown = 0; // of those, words that are no known instruction
    uint32_t nReturns = 0; // jr $ra
};

// The warning (without the program's and the file's name) when the other
// byte order decodes markedly better than the run's: it finds `jr $ra`
// where the run's finds next to none, or far fewer unknown words where the
// run's finds many. "" when the run's order looks right or the sample is too
// small to tell. tallies[0] is big-endian, tallies[1] little-endian.
std::string ByteOrderWarning(const OrderTally (&tallies)[2], bool bLittleEndian);

// Samples the span of the run's image (spread over the whole span, a few
// thousand words at most, so that a large image costs no time) and warns on
// standard error, one line each, of a byte order that decodes markedly
// worse than the other and of a base that is not a multiple of 4. Reads
// quietly: a file that cannot be read is the run's to report.
void WarnOfUnlikelyLayout(const CliOptions& opts);
