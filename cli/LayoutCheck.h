// A quick look at the span before a run: a byte order or base that is likely wrong.
#pragma once

#include "cli/Options.h"

// Samples the span of the run's image (spread over the whole span, a few
// thousand words at most, so that a large image costs no time) and warns on
// standard error, one line each, of a byte order that decodes markedly
// worse than the other and of a base that is not a multiple of 4. Reads
// quietly: a file that cannot be read is the run's to report.
void WarnOfUnlikelyLayout(const CliOptions& opts);
