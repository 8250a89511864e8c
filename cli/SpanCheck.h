// The check of -s and -e that every kind of run (listing, source, suggestion, definition check) makes alike.
#pragma once

#include "cli/Options.h"

#include <optional>

// A span whose End is not above its Start is a usage error: reported as a
// usage error on standard error, and the exit code returned. nEnd is the End
// the run will use (the option's, an executable's, or the default).
std::optional<int> RefuseEmptySpan(const CliOptions& opts, uint32_t nEnd);
