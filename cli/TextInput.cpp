// The batch front end's inputs: definition and symbol files read whole, and the check of outputs against them.
#include "cli/TextInput.h"

#include "platform/InputFile.h"
#include "platform/SafeText.h"

#include <cstdio>

bool ReadTextFile(const std::string& strPath, std::string& strText, std::string& strCause)
{
    return ReadInputText(strPath, strText, strCause);
}

std::optional<int> RefuseOutputOverInput(const CliOptions& opts, const std::string& strDef,
                                         const std::string& strOutput, const char* pszOutput)
{
    // Every file the run reads, once each: a new kind of input is one more line.
    std::vector<RunInput> inputs{{opts.strImage, "the image"}, {strDef, "the definition file"}};
    for (const std::string& strSymbols : opts.symbolFiles)
        inputs.push_back({strSymbols, "the symbol file"});
    for (const std::string& strLibrary : opts.signaturePaths)
        inputs.push_back({strLibrary, "the signature library"});
    const std::optional<std::string> strCause = OutputOverwritesInput(strOutput, pszOutput, inputs);
    if (!strCause)
        return std::nullopt;
    std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(strOutput).c_str(), SafeText(*strCause, 1024).c_str());
    return 1;
}
