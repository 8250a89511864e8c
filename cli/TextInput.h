// Reading a whole input file the user named, with the cause when it fails.
#pragma once

#include <cstdint>
#include <string>

// False, with the cause (as strerror words it), when the file cannot be read.
bool ReadTextFile(const std::string& strPath, std::string& strText, std::string& strCause);

// The length of a regular file; false, with the cause, when it has none.
bool RegularFileLength(const std::string& strPath, uint64_t& nLength, std::string& strCause);
