// Writing an export's file through a temporary.
#include "export/OutputFile.h"

#include "platform/FaultInjection.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exports {

bool WriteOutputFile(const std::string& strPath, const std::function<int(int fd, std::string& strCause)>& write,
                     std::string& strCause)
{
    const std::string strFinal = ResolveFinalPath(strPath);
    struct stat st {};
    // A path that doesn't exist yet counts as replaceable; any other stat failure falls through to
    // the plain open, whose errno then becomes the cause.
    const bool bReplace = ::stat(strFinal.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
    std::string strTemp;
    const int fd = bReplace ? CreateTemporaryBeside(strFinal, strTemp)
                            : ::open(strFinal.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        strCause = std::strerror(errno);
        return false;
    }
    const int nSlot = bReplace ? RegisterTemporary(strTemp) : -1;
    // Text left by the caller would otherwise hide this run's error, as strerror fills the cause
    // only when it is empty.
    strCause.clear();
    int nErrno = 0;
    try {
        nErrno = write(fd, strCause);
    } catch (...) {
        // Out of memory while writing: the front end reports it; the
        // half-written temporary must not outlive the run.
        ::close(fd);
        if (bReplace)
            PublishTemporary(strTemp, strFinal, nSlot, ENOMEM);
        throw;
    }
    // Close runs whatever write returned, but its error counts only if write had none: ENOSPC from
    // write is not replaced by a later EIO.
    if (fault_injection::Close(fd) != 0 && nErrno == 0)
        nErrno = errno;
    if (bReplace && nErrno == 0 && fault_injection::WriteFails())
        nErrno = errno; // the rename's turn
    // Called after a failure too, with the error passed in; the result replaces nErrno, so an
    // error from publishing also fails the export.
    if (bReplace)
        nErrno = PublishTemporary(strTemp, strFinal, nSlot, nErrno);
    if (nErrno == 0)
        return true;
    if (strCause.empty())
        strCause = std::strerror(nErrno);
    return false;
}

} // namespace exports
