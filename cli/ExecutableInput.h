// An executable given as IMAGE: its span, base, byte order and names for the run, and --info.
#pragma once

#include "cli/Options.h"
#include "labels/SymbolFile.h"

#include <vector>

// Unless --raw, recognises the image. For an executable, appends its names
// (after those already in names) and, when none of -s, -e, -b was given,
// returns the options with its span, base and byte order. A file whose
// header fails its checks, or a recognised one with something off, gets a
// warning on standard error that names the file; the first runs as a raw image.
CliOptions ApplyExecutable(const CliOptions& opts, std::vector<SymbolName>& names);

// --info: what the image was recognised as, on standard output. Returns the
// exit status: 0, or 1 when the image cannot be read or fails the checks of
// the format its first bytes claim.
int PrintExecutableInfo(const CliOptions& opts);
