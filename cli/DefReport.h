// The definition file check as the batch front end prints it.
#pragma once

#include "regions/DefCheck.h"

#include <cstdio>
#include <optional>
#include <string>

// A definition file with regions lists only them: when they cover less than
// 90% of the image's span, one line that says how much (no file name).
std::optional<std::string> RegionCoverageNote(const std::string& strText, const DefCheckImage& image);

// Checks strText, the contents of the definition file strPath, and prints
// each finding as "FILE:LINE: message" to out, then, with an image, the
// coverage note as "FILE: message"; returns how many lines there were.
size_t PrintDefinitionFindings(const std::string& strPath, const std::string& strText, const DefCheckImage* pImage,
                               std::FILE* out);
