// --format gas: the assembler source instead of the listing.
#pragma once

#include "cli/Options.h"

int RunGasOutput(const CliOptions& opts);
