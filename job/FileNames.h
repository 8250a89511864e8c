// The names of a run's files, derived from the image's path.
#pragma once

#include <string>

// The image's path less a trailing ".bin" (lower case only); the listing adds
// ".asm" to it and the region definitions ".def".
std::string BaseName(const std::string& strImage);
