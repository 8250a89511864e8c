// Out of memory in a run, reported as a file error is: the stage in the file's place, then the cause.
#pragma once

#include "platform/FileError.h"

#include <cerrno>
#include <string>

class COutOfMemory : public CFileError {
public:
    explicit COutOfMemory(const std::string& strStage) : CFileError(strStage, ENOMEM, "out of memory") {}
};
