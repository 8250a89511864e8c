// --format elf and --format symbols: the run's names exported instead of the listing.
#pragma once

#include "cli/Options.h"

int RunExportOutput(const CliOptions& opts);
