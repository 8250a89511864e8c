// --format gas on the command line: the same inputs as a listing run, a GNU as source as output.
#include "cli/GasOutput.h"

#include "cli/ExecutableInput.h"
#include "cli/LayoutCheck.h"
#include "cli/LibraryNames.h"
#include "cli/OverlayOf.h"
#include "cli/SpanCheck.h"
#include "cli/SymbolFiles.h"
#include "cli/TextInput.h"
#include "job/FileNames.h"

#include <cstdio>
#include <filesystem>

// Fills a GasRun from the options and has it written as assembler source. PrepareGasRun must come
// first: it sets run.opts and run.executableNames, which LoadGasRunNames then reads. Both return
// nullopt to go on, or the exit status to stop with. RunGasOutput sets the output path between the
// two, so that an output over an input is refused before the symbol files and libraries are read.
std::optional<int> PrepareGasRun(const CliOptions& optsGiven, GasRun& run)
{
    // An executable gives its span, base, byte order and names here as for a listing.
    run.opts = ApplyExecutable(optsGiven, run.executableNames);
    const CliOptions& opts = run.opts;
    gas::GasJob& job = run.job;
    job.strImage = opts.strImage;
    job.nStart = opts.nStart;
    // Without -e the end is the highest 32-bit offset, which stands for the image's last byte.
    job.nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
    job.nBase = opts.nBase;
    job.bLittleEndian = opts.bLittleEndian;
    if (const std::optional<int> nError = RefuseEmptySpan(opts, job.nEnd))
        return nError;
    WarnOfUnlikelyLayout(opts);
    job.strDef = RunDefinitionFile(opts);
    return std::nullopt;
}

std::optional<int> LoadGasRunNames(GasRun& run)
{
    std::vector<SymbolName> symbols;
    if (!LoadRunNames(run.opts.symbolFiles, run.executableNames, symbols) ||
        !AddLibraryNames(run.opts, nullptr, 0, symbols))
        return 1;
    if (const std::optional<int> nError = AddMainProgramNames(run.opts, symbols))
        return nError;
    // The loop keeps the order the loaders left, and moves the strings because symbols is not used
    // again.
    for (SymbolName& s : symbols)
        run.job.names.emplace_back(s.nAddress, std::move(s.strName));
    return std::nullopt;
}

int RunGasOutput(const CliOptions& optsGiven)
{
    GasRun run;
    if (const std::optional<int> nError = PrepareGasRun(optsGiven, run))
        return *nError;
    gas::GasJob& job = run.job;
    job.strOutput = run.opts.strOutput.value_or(BaseName(run.opts.strImage) + ".s");
    if (const std::optional<int> nRefused = RefuseOutputOverInput(run.opts, job.strDef, job.strOutput, "the source"))
        return *nRefused;
    if (const std::optional<int> nError = LoadGasRunNames(run))
        return *nError;
    std::string strFile, strCause;
    if (!gas::RunGasJob(job, strFile, strCause)) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", strFile.c_str(), strCause.c_str());
        return 1;
    }
    return 0;
}
