// --format gas: the assembler source instead of the listing.
#pragma once

#include "cli/Options.h"
#include "gas/GasJob.h"
#include "labels/SymbolFile.h"

#include <optional>
#include <vector>

// A source run's inputs from the options, as --format gas and --split take them.
struct GasRun {
    CliOptions opts; // with an executable's span, base and byte order applied
    std::vector<SymbolName> executableNames;
    gas::GasJob job; // all but the output
};

// The span, the .def and the executable's names; an exit status when the span is refused.
std::optional<int> PrepareGasRun(const CliOptions& optsGiven, GasRun& run);

// The symbol files' and the libraries' names into the job; an exit status (1) when one cannot be read.
std::optional<int> LoadGasRunNames(GasRun& run);

int RunGasOutput(const CliOptions& opts);
