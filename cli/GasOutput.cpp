// --format gas on the command line: the same inputs as a listing run, a GNU as source as output.
#include "cli/GasOutput.h"

#include "cli/ExecutableInput.h"
#include "cli/LayoutCheck.h"
#include "cli/LibraryNames.h"
#include "cli/SpanCheck.h"
#include "cli/SymbolFiles.h"
#include "cli/TextInput.h"
#include "gas/GasJob.h"
#include "job/FileNames.h"

#include <cstdio>
#include <filesystem>

int RunGasOutput(const CliOptions& optsGiven)
{
    // An executable gives its span, base, byte order and names here as for a listing.
    std::vector<SymbolName> executableNames;
    const CliOptions opts = ApplyExecutable(optsGiven, executableNames);
    const std::string strBase = BaseName(opts.strImage);
    gas::GasJob job;
    job.strImage = opts.strImage;
    job.strOutput = opts.strOutput.value_or(strBase + ".s");
    job.nStart = opts.nStart;
    job.nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
    job.nBase = opts.nBase;
    job.bLittleEndian = opts.bLittleEndian;
    if (const std::optional<int> nError = RefuseEmptySpan(opts, job.nEnd))
        return *nError;
    WarnOfUnlikelyLayout(opts);
    job.strDef = RunDefinitionFile(opts);
    if (const std::optional<int> nRefused = RefuseOutputOverInput(opts, job.strDef, job.strOutput, "the source"))
        return *nRefused;
    std::vector<SymbolName> symbols;
    if (!LoadRunNames(opts.symbolFiles, executableNames, symbols) || !AddLibraryNames(opts, nullptr, 0, symbols))
        return 1;
    std::string strFile, strCause;
    for (SymbolName& s : symbols)
        job.names.emplace_back(s.nAddress, std::move(s.strName));
    if (!gas::RunGasJob(job, strFile, strCause)) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", strFile.c_str(), strCause.c_str());
        return 1;
    }
    return 0;
}
