// Reading the inputs and writing the suggested definition file.
#include "analysis/SuggestFile.h"
#include "platform/FaultInjection.h"
#include "platform/InputFile.h"
#include "platform/LargeBlock.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace analysis {

namespace {

// A regular file (or a new one) is written as a hidden temporary beside it
// (beside its target, through a link), renamed over it only when complete
// and removed if a signal ends the run; a device or a pipe is written where
// it is.
bool WriteWhole(const std::string& strPath, const std::string& strText, std::string& strCause)
{
    const std::string strFinal = ResolveFinalPath(strPath);
    struct stat st {};
    const bool bReplace = ::stat(strFinal.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
    std::string strTemp;
    const int fd = bReplace ? CreateTemporaryBeside(strFinal, strTemp)
                            : ::open(strFinal.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        strCause = std::strerror(errno);
        return false;
    }
    const int nSlot = bReplace ? RegisterTemporary(strTemp) : -1;
    std::FILE* f = ::fdopen(fd, "wb");
    int nErrno = f == nullptr ? errno : 0;
    if (f == nullptr)
        ::close(fd);
    else if (fault_injection::Write(strText.data(), strText.size(), f) != strText.size())
        nErrno = errno;
    if (f != nullptr && fault_injection::Close(f) != 0 && nErrno == 0)
        nErrno = errno;
    if (bReplace && nErrno == 0 && fault_injection::WriteFails())
        nErrno = errno; // the rename's turn
    if (bReplace)
        nErrno = PublishTemporary(strTemp, strFinal, nSlot, nErrno);
    if (nErrno == 0)
        return true;
    strCause = std::strerror(nErrno);
    return false;
}

} // namespace

bool SuggestToFile(const SuggestFiles& files, std::string& strFailedFile, std::string& strCause, SuggestCounts* pCounts)
{
    if (std::optional<std::string> strOver =
            OutputOverwritesInput(files.strOutput, "the suggestion",
                                  {{files.strImage, "the image"}, {files.strDef, "the definition file"}})) {
        strFailedFile = files.strOutput;
        strCause = std::move(*strOver);
        return false;
    }
    SuggestRequest request;
    CLargeBlock image;
    uint32_t nLength = 0;
    if (!ReadInputImage(files.strImage, image, nLength, strCause)) {
        strFailedFile = files.strImage;
        return false;
    }
    // The suggestion's regions go in address order (as --check-def wants
    // them), and a listing's walk over a span that wraps would pass over
    // those behind the wrap: no suggestion describes such a span whole, and
    // one of a part of it would be taken for all of it.
    if (nLength != 0 && files.nStart < nLength &&
        uint64_t{files.nBase} + std::min(files.nEnd, nLength - 1) > 0xFFFFFFFFull) {
        strFailedFile = files.strImage;
        strCause = "the span runs past address 0xFFFFFFFF, and a definition file describes no span across it "
                   "(suggest for each side of the wrap with -s and -e)";
        return false;
    }
    if (!files.strDef.empty() && !ReadInputText(files.strDef, request.strDefText, strCause)) {
        strFailedFile = files.strDef;
        return false;
    }
    request.strDefName = files.strDef;
    request.names = files.names;
    request.added = files.added;
    request.view.pData = image.As<const uint8_t>();
    request.view.nLength = nLength;
    request.view.nStart = files.nStart;
    request.view.nEnd = files.nEnd;
    request.view.nBase = files.nBase;
    request.view.bLittleEndian = files.bLittleEndian;
    request.view.bHasEntry = files.bHasEntry;
    request.view.nEntry = files.nEntry;
    request.view.bHasGp = files.bHasGp;
    request.view.nGp = files.nGp;
    if (!WriteWhole(files.strOutput, SuggestDefinitions(request, pCounts), strCause)) {
        strFailedFile = files.strOutput;
        return false;
    }
    return true;
}

} // namespace analysis
