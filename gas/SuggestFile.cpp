// Reading the inputs and writing the suggested definition file.
#include "gas/SuggestFile.h"
#include "platform/InputFile.h"
#include "platform/LargeBlock.h"
#include "platform/TempFiles.h"

#include <algorithm>

namespace gas {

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
    const std::string strText = SuggestDefinitions(request, pCounts);
    if (!WriteThroughTemporary(
            files.strOutput,
            [&strText](int fd, std::string&) { return WriteAllBytes(fd, strText.data(), strText.size()); }, strCause)) {
        strFailedFile = files.strOutput;
        return false;
    }
    return true;
}

} // namespace gas
