// The files a run reads: a whole input file the user named, and the list of every input no output may replace.
#pragma once

#include "cli/Options.h"

#include <optional>
#include <string>

// False, with the cause (as strerror words it), when the file cannot be read.
bool ReadTextFile(const std::string& strPath, std::string& strText, std::string& strCause);

// Every kind of run checks its output here before it writes: an output that
// is one of the run's inputs (the image, the definition file strDef, a
// symbol file), under any name, is refused with a message on standard error
// naming it. Returns the exit code of a refusal, or nothing.
std::optional<int> RefuseOutputOverInput(const CliOptions& opts, const std::string& strDef,
                                         const std::string& strOutput, const char* pszOutput);
