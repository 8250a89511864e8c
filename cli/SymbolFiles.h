// Symbol files named on the command line: read, reported and handed to the label table.
#pragma once

#include "labels/SymbolFile.h"

#include <string>
#include <vector>

// A --symbols argument: "FORMAT:FILE" for one of the formats' names
// (splat, labels, nm, ghidra, auto), else FILE read line by line in
// whichever format each line has.
void SplitSymbolArgument(const std::string& strArgument, std::string& strPath, SymbolFormat& format);

// Reads the files in order, appending their names; bad lines go to
// standard error as "FILE:LINE: message" (the first few of a file, then a
// count) and are skipped. False, with the file and the cause, when a file
// cannot be read or is mostly unreadable.
bool LoadSymbolFiles(const std::vector<std::string>& files, std::vector<SymbolName>& names, std::string& strFile,
                     std::string& strCause);

// The names a run gives its labels: the symbol files' names, then those an
// executable carries. False, the file and the cause reported on standard
// error, when a symbol file cannot be read.
bool LoadRunNames(const std::vector<std::string>& files, const std::vector<SymbolName>& executableNames,
                  std::vector<SymbolName>& names);
