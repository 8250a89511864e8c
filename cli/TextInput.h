// Reading a whole input file the user named, with the cause when it fails.
#pragma once

#include <string>

// False, with the cause (as strerror words it), when the file cannot be read.
bool ReadTextFile(const std::string& strPath, std::string& strText, std::string& strCause);
