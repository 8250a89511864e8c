// --overlay-of MAIN[@ADDRESS]: one overlay's run names its main program's addresses as a split of the two does.
#pragma once

#include "cli/GasOutput.h"
#include "cli/Options.h"
#include "labels/SymbolFile.h"
#include "loader/ExecutableImage.h"

#include <optional>
#include <string>
#include <vector>

// An image with its load address, as --overlay and --overlay-of take it: FILE[@ADDRESS].
struct LoadedAt {
    std::string strFile;
    std::optional<uint32_t> nAddress; // after the last '@', hexadecimal; none: FILE is the whole
};
LoadedAt SplitLoadAddress(const std::string& strArgument);

// The run of an image loaded at its address: a raw file at the given one, which it needs
// (strOption names the option for the message), an executable at its own, which a given one
// must be; read in the given byte order. strRole says what it is in messages ("overlay").
// An exit status when the file cannot be used (the message said).
std::optional<int> PrepareLoadedRun(const LoadedAt& at, bool bLittleEndian, const std::string& strRole,
                                    const std::string& strOption, GasRun& run, ExecutableFormat& format);

// The names MAIN's files define in a project split (its functions and data as the split
// names them, its .def's and executable's names), appended to names; MAIN read in the
// run's byte order, a raw file at @ADDRESS, an executable at its own address. An exit
// status when MAIN cannot be read or loads into the run's span (the message said). With
// pJob, MAIN's span, function starts and functions that never return are set there for the overlay's analysis.
std::optional<int> AddMainProgramNames(const CliOptions& opts, std::vector<SymbolName>& names,
                                       gas::GasJob* pJob = nullptr);
