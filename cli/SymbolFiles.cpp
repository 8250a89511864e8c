// Loading the symbol files the user named.
#include "cli/SymbolFiles.h"

#include "cli/TextInput.h"

#include "platform/SafeText.h"

#include <cstdio>

// Gathers the names for a run, first from the symbol files in the order given, then from the
// executable. LoadSymbolFiles prints bad lines itself but leaves an unreadable file to its caller,
// and LoadRunNames turns that into a message. After a failure names may already hold entries from
// earlier files.
bool LoadSymbolFiles(const std::vector<std::string>& files, std::vector<SymbolName>& names, std::string& strFile,
                     std::string& strCause)
{
    for (const std::string& strPath : files) {
        std::string strText;
        if (!ReadTextFile(strPath, strText, strCause)) {
            strFile = strPath;
            return false;
        }
        std::vector<SymbolProblem> problems;
        ReadSymbolText(strText, names, problems);
        for (const SymbolProblem& problem : problems)
            std::fprintf(stderr, "%s:%d: %s\n", SafeText(strPath).c_str(), problem.nLine,
                         SafeText(problem.strMessage).c_str());
    }
    return true;
}

bool LoadRunNames(const std::vector<std::string>& files, const std::vector<SymbolName>& executableNames,
                  std::vector<SymbolName>& names)
{
    std::string strFile, strCause;
    if (!LoadSymbolFiles(files, names, strFile, strCause)) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", strFile.c_str(), strCause.c_str());
        return false;
    }
    // Appended last, so the names the user supplied stay ahead of the executable's.
    names.insert(names.end(), executableNames.begin(), executableNames.end());
    return true;
}
