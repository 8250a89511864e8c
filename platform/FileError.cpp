// File error texts: "FILE: cause", so every report names both.
#include "platform/FileError.h"

#include <cstring>

namespace {
std::string CauseText(int nErrno, const std::string& strCause)
{
    if (!strCause.empty())
        return strCause;
    return std::strerror(nErrno);
}
} // namespace

CFileError::CFileError(std::string strFileName, int nErrno, const std::string& strCause)
    : std::runtime_error(strFileName + ": " + CauseText(nErrno, strCause)), m_strFileName(std::move(strFileName)),
      m_strCause(CauseText(nErrno, strCause)), m_nErrno(nErrno)
{
}
