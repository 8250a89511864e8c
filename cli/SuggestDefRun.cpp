// --suggest-def: reads the image and the run's definition and symbol files, analyses the span
// and writes the suggested definition file (through a temporary file, so that a failed write
// leaves an existing one as it was).
#include "cli/SuggestDefRun.h"

#include "analysis/SuggestDef.h"
#include "cli/SymbolFiles.h"
#include "cli/TextInput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

int Fail(const std::string& strFile, const std::string& strCause)
{
    std::fprintf(stderr, "vorentix-cli: %s: %s\n", strFile.c_str(), strCause.c_str());
    return 1;
}

// The image in one read of its known size: growing a string as it comes in
// would copy a large image several times over.
bool ReadImage(const std::string& strPath, std::string& strImage, std::string& strCause)
{
    std::FILE* f = std::fopen(strPath.c_str(), "rb");
    if (f == nullptr) {
        strCause = std::strerror(errno);
        return false;
    }
    std::error_code ec;
    const uintmax_t nSize = std::filesystem::file_size(strPath, ec);
    if (ec || nSize > 0xFFFFFF00u) {
        strCause = ec ? ec.message() : "image too large";
        std::fclose(f);
        return false;
    }
    strImage.resize(static_cast<size_t>(nSize));
    const size_t nRead = std::fread(strImage.data(), 1, strImage.size(), f);
    const bool bError = std::ferror(f) != 0;
    std::fclose(f);
    if (bError || nRead != strImage.size()) {
        strCause = bError ? std::strerror(errno) : "the file changed while it was read";
        return false;
    }
    return true;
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
    if (std::fclose(f) != 0 || !bWritten) {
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

int RunSuggestDef(const CliOptions& opts)
{
    const std::string& strOut = *opts.strSuggestDef;
    if (opts.strImage.empty()) {
        std::fprintf(stderr, "vorentix-cli: --suggest-def needs an IMAGE\n%s", kUsage);
        return 2;
    }
    const uint32_t nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
    if (nEnd <= opts.nStart) {
        std::fprintf(stderr, "vorentix-cli: End (%u) is not above Start (%u)\n%s", nEnd, opts.nStart, kUsage);
        return 2;
    }
    std::string strDef = opts.strDef.value_or("");
    std::error_code ec;
    if (strDef.empty() && std::filesystem::is_regular_file(BaseName(opts.strImage) + ".def", ec))
        strDef = BaseName(opts.strImage) + ".def";
    for (const std::string& strInput : {opts.strImage, strDef})
        if (!strInput.empty() && std::filesystem::equivalent(strInput, strOut, ec))
            return Fail(strOut, "the suggestion would overwrite its own input " + strInput);

    analysis::SuggestRequest request;
    std::string strImage, strCause;
    if (!ReadImage(opts.strImage, strImage, strCause))
        return Fail(opts.strImage, strCause);
    if (!strDef.empty() && !ReadTextFile(strDef, request.strDefText, strCause))
        return Fail(strDef, strCause);
    request.strDefName = strDef;
    std::vector<SymbolName> symbols;
    std::string strFile;
    if (!LoadSymbolFiles(opts.symbolFiles, symbols, strFile, strCause))
        return Fail(strFile, strCause);
    for (const SymbolName& s : symbols)
        request.names.push_back({s.nAddress, s.strName});

    analysis::ImageView& view = request.view;
    view.pData = reinterpret_cast<const uint8_t*>(strImage.data());
    view.nLength = static_cast<uint32_t>(strImage.size());
    view.nStart = opts.nStart;
    view.nEnd = nEnd;
    view.nBase = opts.nBase;
    view.bLittleEndian = opts.bLittleEndian;
    analysis::SuggestCounts counts;
    const std::string strText = analysis::SuggestDefinitions(request, &counts);
    if (!WriteWhole(strOut, strText, strCause))
        return Fail(strOut, strCause);
    if (!opts.bQuiet)
        std::fprintf(stderr,
                     "%s: %u CODE, %u FTABLE, %u STRING, %u POINTER, %u DATA regions and %u names added; "
                     "%u regions and %u names kept\n",
                     strOut.c_str(), counts.nCode, counts.nTables, counts.nStrings, counts.nPointers, counts.nData,
                     counts.nLabels, counts.nKeptRegions, counts.nKeptLabels);
    return 0;
}
