// The definition file check as the batch front end prints it.
#pragma once

#include "regions/DefCheck.h"

#include <cstdio>
#include <string>

// Checks strText, the contents of the definition file strPath, and prints
// each finding as "FILE:LINE: message" to out; returns how many there were.
size_t PrintDefinitionFindings(const std::string& strPath, const std::string& strText, const DefCheckImage* pImage,
                               std::FILE* out);
