// Symbol files named on the command line: read, reported and handed to the label table.
#pragma once

#include "labels/SymbolFile.h"

#include <string>
#include <vector>

// Reads the files in order, appending their names; each bad line goes to
// standard error as "FILE:LINE: message" and is skipped. False, with the
// file and the cause, when a file cannot be read.
bool LoadSymbolFiles(const std::vector<std::string>& files, std::vector<SymbolName>& names, std::string& strFile,
                     std::string& strCause);

// The names a run gives its labels: the symbol files' names, then those an
// executable carries. False, the file and the cause reported on standard
// error, when a symbol file cannot be read.
bool LoadRunNames(const std::vector<std::string>& files, const std::vector<SymbolName>& executableNames,
                  std::vector<SymbolName>& names);
