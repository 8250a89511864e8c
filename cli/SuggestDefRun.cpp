// --suggest-def: the run's options, definition file and symbol files handed to the analysis.
#include "cli/SuggestDefRun.h"

#include "cli/ExecutableInput.h"
#include "cli/LayoutCheck.h"
#include "cli/LibraryNames.h"
#include "cli/SpanCheck.h"
#include "cli/SymbolFiles.h"
#include "cli/TextInput.h"
#include "gas/SuggestFile.h"

#include <cstdio>
#include <filesystem>

// Turns the command line's options into one gas::SuggestFiles request and lets gas::SuggestToFile
// do the analysis and the writing. The order matters: ApplyExecutable first fills in what an
// executable image supplies, then the span and the output path are checked, and only then are
// names loaded and the output written. A refused run thus ends before the suggestion is begun.
// Errors go to standard error and return a non-zero status.
int RunSuggestDef(const CliOptions& optsGiven)
{
    if (optsGiven.strImage.empty()) {
        return UsageError("--suggest-def needs an IMAGE");
    }
    // An executable gives its span, base, entry point, $gp and names as it does for a listing.
    std::vector<SymbolName> executableNames;
    const CliOptions opts = ApplyExecutable(optsGiven, executableNames);
    gas::SuggestFiles files;
    files.strImage = opts.strImage;
    files.strOutput = *opts.strSuggestDef;
    files.nStart = opts.nStart;
    files.nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
    files.nBase = opts.nBase;
    files.bLittleEndian = opts.bLittleEndian;
    // The flag tells an absent entry point from one at address 0, since both leave nEntry at 0;
    // $gp below is handled the same way.
    files.bHasEntry = opts.nEntry.has_value();
    files.nEntry = opts.nEntry.value_or(0);
    files.bHasGp = opts.nGp.has_value();
    files.nGp = opts.nGp.value_or(0);
    if (const std::optional<int> nError = RefuseEmptySpan(opts, files.nEnd))
        return *nError;
    WarnOfUnlikelyLayout(opts);
    files.strDef = RunDefinitionFile(opts);
    // With ec passed, equivalent answers false instead of throwing when it fails, so an output
    // that does not exist yet gets past this test.
    std::error_code ec;
    // The default .def is the usual place for the suggestion's final name,
    // so the second run meets its own output: say how to go on.
    if (!files.strDef.empty() && std::filesystem::equivalent(files.strDef, files.strOutput, ec)) {
        std::fprintf(stderr,
                     "vorentix-cli: %s: the suggestion would overwrite the definition file it starts from; "
                     "write it to another file, or give --no-def to start from no definition file\n",
                     files.strOutput.c_str());
        return 1;
    }

    // Covers the image, symbol files and signature libraries as well. It follows the test above so
    // that a clash with the definition file gets the message that mentions --no-def.
    if (const std::optional<int> nRefused =
            RefuseOutputOverInput(opts, files.strDef, files.strOutput, "the suggestion"))
        return *nRefused;

    std::vector<SymbolName> symbols, library;
    // The order of the two calls counts: AddLibraryNames is handed the symbols that LoadRunNames
    // has just filled.
    if (!LoadRunNames(opts.symbolFiles, executableNames, symbols) ||
        !AddLibraryNames(opts, nullptr, 0, symbols, &library))
        return 1;
    std::string strFile, strCause;
    for (const SymbolName& s : symbols)
        files.names.push_back({s.nAddress, s.strName});
    // Library names travel in their own list, apart from those of the symbol files and the
    // executable.
    for (const SymbolName& s : library)
        files.added.push_back({s.nAddress, s.strName});

    gas::SuggestCounts counts;
    if (!gas::SuggestToFile(files, strFile, strCause, &counts)) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", strFile.c_str(), strCause.c_str());
        return 1;
    }
    // Quiet drops only this summary; the errors above are printed regardless.
    if (!opts.bQuiet)
        std::fprintf(stderr,
                     "%s: %u CODE, %u FTABLE, %u STRING, %u POINTER, %u DATA regions and %u names added; "
                     "%u regions and %u names kept\n",
                     files.strOutput.c_str(), counts.nCode, counts.nTables, counts.nStrings, counts.nPointers,
                     counts.nData, counts.nLabels, counts.nKeptRegions, counts.nKeptLabels);
    return 0;
}
