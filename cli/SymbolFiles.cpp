// Loading the symbol files the user named.
#include "cli/SymbolFiles.h"

#include "cli/TextInput.h"

#include "platform/SafeText.h"

#include <cstdio>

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
