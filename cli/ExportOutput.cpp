// --format elf / symbols on the command line: the inputs of a listing run, an ELF or a symbol file as output.
#include "cli/ExportOutput.h"

#include "cli/ExecutableInput.h"
#include "cli/LayoutCheck.h"
#include "cli/LibraryNames.h"
#include "cli/SpanCheck.h"
#include "cli/SymbolFiles.h"
#include "cli/TextInput.h"
#include "export/ExportJob.h"
#include "platform/SafeText.h"

#include <cstdio>

// Turns one run's options into a single export job and runs it. ApplyExecutable comes first, and
// the steps after it read its result rather than optsGiven. An empty span, or an output that would
// overwrite an input, is refused before the symbol files and libraries are read; a failure from
// there on returns 1.
int RunExportOutput(const CliOptions& optsGiven)
{
    // An executable gives its span, base, byte order, entry point, $gp and names as for a listing.
    std::vector<SymbolName> executableNames;
    const CliOptions opts = ApplyExecutable(optsGiven, executableNames);
    const std::string strBase = BaseName(opts.strImage);
    exports::ExportJob job;
    job.strImage = opts.strImage;
    const bool bElf = opts.strExport == "elf";
    job.outputs.push_back({bElf ? exports::ExportFormat::Elf : exports::ExportFormat::SymbolAddrs,
                           opts.strOutput.value_or(strBase + (bElf ? ".elf" : ".symbol_addrs.txt"))});
    job.nStart = opts.nStart;
    job.nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
    job.nBase = opts.nBase;
    job.bLittleEndian = opts.bLittleEndian;
    job.entry = opts.nEntry;
    job.gp = opts.nGp;
    if (const std::optional<int> nError = RefuseEmptySpan(opts, job.nEnd))
        return *nError;
    WarnOfUnlikelyLayout(opts);
    job.strDef = RunDefinitionFile(opts);
    if (const std::optional<int> nRefused =
            RefuseOutputOverInput(opts, job.strDef, job.outputs[0].strPath, bElf ? "the ELF file" : "the symbol file"))
        return *nRefused;
    // The job gets the bare paths here, without a FORMAT: prefix; the names inside the files are
    // loaded by LoadRunNames below.
    for (const std::string& strArgument : opts.symbolFiles) {
        std::string strPath;
        SymbolFormat format = SymbolFormat::Auto;
        SplitSymbolArgument(strArgument, strPath, format);
        job.inputs.push_back(strPath);
    }
    // Null and 0 make AddLibraryNames read the image itself. It runs second because it needs the
    // names already loaded to tell which addresses the user has named.
    if (!LoadRunNames(opts.symbolFiles, executableNames, job.names) || !AddLibraryNames(opts, nullptr, 0, job.names))
        return 1;
    std::string strFile, strCause;
    if (!exports::RunExportJob(job, strFile, strCause)) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(strFile).c_str(), SafeText(strCause, 1024).c_str());
        return 1;
    }
    return 0;
}
