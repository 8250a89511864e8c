// --split DIR: the decompilation project of the span, or DIR split again from its manifest.
#pragma once

#include "cli/Options.h"

int RunSplit(const CliOptions& opts);
