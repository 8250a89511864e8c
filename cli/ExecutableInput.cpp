// Executables given to the batch front end: the run's span and names from the file, and --info.
#include "cli/ExecutableInput.h"

#include "analysis/EmbeddedExe.h"
#include "loader/ExecutableImage.h"
#include "platform/InputFile.h"
#include "platform/SafeText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

// Fills in a run's options from what the loader recognises in the image, and prints that
// recognition for --info. Both paths call RecogniseExecutableFile, which hands back its findings
// and a separate problem text. A run turns the problem into a warning and goes on, while --info
// turns it into exit status 1.
void Warn(const std::string& strFile, const std::string& strMessage)
{
    std::fprintf(stderr, "vorentix-cli: %s: warning: %s\n", strFile.c_str(), strMessage.c_str());
}

// The executables the code span carries in its data, as the analysis sets
// them aside: one line each. A file that cannot be read again says nothing
// more; the report above stands.
void PrintEmbedded(const std::string& strFile, const ExecutableInfo& info)
{
    std::vector<uint8_t> bytes(uint64_t{info.nEnd} + 1);
    std::ifstream in(strFile, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    analysis::ImageView view;
    view.pData = bytes.data();
    view.nLength = static_cast<uint32_t>(bytes.size());
    view.nStart = info.nStart;
    view.nEnd = info.nEnd;
    view.nBase = info.nBase;
    view.bLittleEndian = info.bLittleEndian;
    view.bHasEntry = info.bHasEntry;
    view.nEntry = info.nEntry;
    for (const analysis::EmbeddedExecutable& e : analysis::FindEmbeddedExecutables(view))
        std::printf("embedded:   %s\n", analysis::DescribeEmbedded(e).c_str());
}

} // namespace

CliOptions ApplyExecutable(const CliOptions& opts, std::vector<SymbolName>& names)
{
    CliOptions run = opts;
    if (opts.bRaw)
        return run;
    std::string strProblem;
    const ExecutableInfo info = RecogniseExecutableFile(opts.strImage, strProblem);
    if (!strProblem.empty())
        Warn(opts.strImage, strProblem + "; read as a raw image");
    if (!info.Recognised())
        return run;
    for (const std::string& strWarning : info.warnings)
        Warn(opts.strImage, strWarning);
    for (const ExecutableSymbol& name : ExecutableNames(info)) {
        SymbolName& symbol = names.emplace_back();
        symbol.nAddress = name.nAddress;
        symbol.strName = name.strName;
    }
    if (info.bHasEntry)
        run.nEntry = info.nEntry;
    if (info.nGp != 0) // headers without a small-data area leave it 0
        run.nGp = info.nGp;
    if (opts.bSpanGiven)
        return run;
    if (opts.bLittleEndian && !info.bLittleEndian)
        Warn(opts.strImage, "-l is ignored: the file says its words are big-endian");
    run.nStart = info.nStart;
    run.nEnd = info.nEnd;
    run.nBase = info.nBase;
    run.bLittleEndian = info.bLittleEndian;
    return run;
}

int PrintExecutableInfo(const CliOptions& opts)
{
    // Recognising reads quietly; what cannot be read is said here, and a
    // file no run would take (a pipe, a device) is refused as a run refuses it.
    InputFileId id;
    std::string strCause;
    const int fd = OpenInputFile(opts.strImage, UINT64_MAX, id, strCause);
    if (fd < 0) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(opts.strImage).c_str(), strCause.c_str());
        return 1;
    }
    ::close(fd);
    std::string strProblem;
    const ExecutableInfo info = RecogniseExecutableFile(opts.strImage, strProblem);
    std::printf("file:       %s\n%s", opts.strImage.c_str(), ExecutableReport(info).c_str());
    if (info.Recognised())
        PrintEmbedded(opts.strImage, info);
    for (const std::string& strWarning : info.warnings)
        Warn(opts.strImage, strWarning);
    if (strProblem.empty())
        return 0;
    std::fprintf(stderr, "vorentix-cli: %s: %s\n", opts.strImage.c_str(), strProblem.c_str());
    return 1;
}
