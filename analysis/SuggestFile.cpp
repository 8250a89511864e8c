// Reading the inputs and writing the suggested definition file.
#include "analysis/SuggestFile.h"
#include "platform/InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace analysis {

namespace {

// A whole file in one read of its known size: growing a string as it comes
// in would copy a large image several times over.
bool ReadWhole(const std::string& strPath, std::string& strText, std::string& strCause)
{
    return ReadInputFile(strPath, 0xFFFFFF00u, strText, strCause);
}

bool WriteWhole(const std::string& strPath, const std::string& strText, std::string& strCause)
{
    const std::string strTemp = strPath + ".tmp";
    std::FILE* f = std::fopen(strTemp.c_str(), "wb");
    if (f == nullptr) {
        strCause = std::strerror(errno);
        return false;
    }
    const bool bWritten = std::fwrite(strText.data(), 1, strText.size(), f) == strText.size();
    const int nWriteErrno = errno;
    const bool bClosed = std::fclose(f) == 0;
    if (!bWritten || !bClosed) {
        strCause = std::strerror(bWritten ? errno : nWriteErrno);
        std::remove(strTemp.c_str());
        return false;
    }
    if (std::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        strCause = std::strerror(errno);
        std::remove(strTemp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool SuggestToFile(const SuggestFiles& files, std::string& strFailedFile, std::string& strCause, SuggestCounts* pCounts)
{
    std::error_code ec;
    for (const std::string& strInput : {files.strImage, files.strDef}) {
        if (!strInput.empty() && std::filesystem::equivalent(strInput, files.strOutput, ec)) {
            strFailedFile = files.strOutput;
            strCause = "the suggestion would overwrite its own input " + strInput;
            return false;
        }
    }
    SuggestRequest request;
    std::string strImage;
    if (!ReadWhole(files.strImage, strImage, strCause)) {
        strFailedFile = files.strImage;
        return false;
    }
    if (!files.strDef.empty() && !ReadWhole(files.strDef, request.strDefText, strCause)) {
        strFailedFile = files.strDef;
        return false;
    }
    request.strDefName = files.strDef;
    request.names = files.names;
    request.view.pData = reinterpret_cast<const uint8_t*>(strImage.data());
    request.view.nLength = static_cast<uint32_t>(strImage.size());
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
