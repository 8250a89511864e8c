// --suggest-def: the run's options, definition file and symbol files handed to the analysis.
#include "cli/SuggestDefRun.h"

#include "analysis/SuggestFile.h"
#include "cli/ExecutableInput.h"
#include "cli/LibraryNames.h"
#include "cli/SymbolFiles.h"

#include <cstdio>
#include <filesystem>

int RunSuggestDef(const CliOptions& optsGiven)
{
    if (optsGiven.strImage.empty()) {
        std::fprintf(stderr, "vorentix-cli: --suggest-def needs an IMAGE\n%s", kUsage);
        return 2;
    }
    // An executable gives its span, base, entry point, $gp and names as it does for a listing.
    std::vector<SymbolName> executableNames;
    const CliOptions opts = ApplyExecutable(optsGiven, executableNames);
    analysis::SuggestFiles files;
    files.strImage = opts.strImage;
    files.strOutput = *opts.strSuggestDef;
    files.nStart = opts.nStart;
    files.nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
    files.nBase = opts.nBase;
    files.bLittleEndian = opts.bLittleEndian;
    files.bHasEntry = opts.nEntry.has_value();
    files.nEntry = opts.nEntry.value_or(0);
    files.bHasGp = opts.nGp.has_value();
    files.nGp = opts.nGp.value_or(0);
    if (files.nEnd <= files.nStart) {
        std::fprintf(stderr, "vorentix-cli: End (%u) is not above Start (%u)\n%s", files.nEnd, files.nStart, kUsage);
        return 2;
    }
    files.strDef = opts.strDef.value_or("");
    std::error_code ec;
    if (files.strDef.empty() && std::filesystem::is_regular_file(BaseName(opts.strImage) + ".def", ec))
        files.strDef = BaseName(opts.strImage) + ".def";

    std::vector<SymbolName> symbols, library;
    if (!LoadRunNames(opts.symbolFiles, executableNames, symbols) ||
        !AddLibraryNames(opts, nullptr, 0, symbols, &library))
        return 1;
    std::string strFile, strCause;
    for (const SymbolName& s : symbols)
        files.names.push_back({s.nAddress, s.strName});
    for (const SymbolName& s : library)
        files.added.push_back({s.nAddress, s.strName});

    analysis::SuggestCounts counts;
    if (!analysis::SuggestToFile(files, strFile, strCause, &counts)) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", strFile.c_str(), strCause.c_str());
        return 1;
    }
    if (!opts.bQuiet)
        std::fprintf(stderr,
                     "%s: %u CODE, %u FTABLE, %u STRING, %u POINTER, %u DATA regions and %u names added; "
                     "%u regions and %u names kept\n",
                     files.strOutput.c_str(), counts.nCode, counts.nTables, counts.nStrings, counts.nPointers,
                     counts.nData, counts.nLabels, counts.nKeptRegions, counts.nKeptLabels);
    return 0;
}
