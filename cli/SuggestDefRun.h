// --suggest-def: the analysis of the span written as a definition file.
#pragma once

#include "cli/Options.h"

// Exit status as main returns it; errors go to standard error.
int RunSuggestDef(const CliOptions& opts);
