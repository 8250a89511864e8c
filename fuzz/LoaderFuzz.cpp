// Fuzzes the executable readers (console header, ELF through libelf) with any bytes as the whole file.
#include "FuzzSupport.h"

#include "loader/ExecutableImage.h"

namespace {

// What a recognised file promises a run: a span inside the file, and a
// reason whenever a magic was refused.
void CheckInfo(const ExecutableInfo& info, const std::string& strProblem, size_t nSize)
{
    if (info.Recognised()) {
        if (!strProblem.empty())
            FuzzFailure("a recognised file with a problem");
        if (info.nStart > info.nEnd || info.nEnd >= nSize)
            FuzzFailure("a span outside the file");
    } else if (!info.symbols.empty() || !info.warnings.empty()) {
        FuzzFailure("a raw image with symbols or warnings");
    }
    for (const ExecutableSymbol& symbol : ExecutableNames(info))
        for (char c : symbol.strName)
            if (static_cast<unsigned char>(c) < 0x20)
                FuzzFailure("a name with a control character");
    // Both texts walk every field.
    if (DescribeExecutable(info).empty() || ExecutableReport(info).empty())
        FuzzFailure("an empty description");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::string strProblem;
    const ExecutableInfo info = RecogniseExecutable(pData, nSize, strProblem);
    CheckInfo(info, strProblem, nSize);

    // The file on disk is read in pieces (the console header alone, or an
    // ELF file through libelf on its descriptor, part by part): the result
    // must be the same.
    const CMemoryFile file(pData, nSize);
    std::string strFileProblem;
    const ExecutableInfo fromFile = RecogniseExecutableFile(file.Path(), strFileProblem);
    CheckInfo(fromFile, strFileProblem, nSize);
    if (fromFile.format != info.format || fromFile.nStart != info.nStart || fromFile.nEnd != info.nEnd ||
        fromFile.nBase != info.nBase || fromFile.symbols.size() != info.symbols.size() || strFileProblem != strProblem)
        FuzzFailure("the file and its bytes in memory read differently");
    return 0;
}
