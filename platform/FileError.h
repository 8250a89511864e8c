// The error raised when a file cannot be opened, created, read or written.
#pragma once

#include <stdexcept>
#include <string>

class CFileError : public std::runtime_error {
public:
    // nErrno: the operating system's error number; strCause overrides its text.
    CFileError(std::string strFileName, int nErrno, const std::string& strCause = {});

    const std::string& FileName() const { return m_strFileName; }
    const std::string& Cause() const { return m_strCause; }
    int Errno() const { return m_nErrno; }

private:
    std::string m_strFileName;
    std::string m_strCause;
    int m_nErrno;
};
