// Loading the symbol files the user named.
#include "cli/SymbolFiles.h"

#include "cli/TextInput.h"

#include "platform/SafeText.h"

#include <cstdio>

namespace {

// A file's problems shown one by one before the rest is only counted: a
// file of another kind would otherwise bury the terminal.
constexpr size_t kShownProblems = 10;

} // namespace

// Turns --symbols arguments into one list of names. LoadRunNames calls LoadSymbolFiles, which
// splits each argument into path and format here, reads and parses the file, and appends its names
// in argument order. A file that cannot be read or is mostly unreadable stops the loading; lesser
// problems are only reported. A prefix counts as a format only if it is a known name with
// something after the colon: "nm:a.txt" gives nm and a.txt, while "nm:" stays a path as a whole.
void SplitSymbolArgument(const std::string& strArgument, std::string& strPath, SymbolFormat& format)
{
    format = SymbolFormat::Auto;
    strPath = strArgument;
    const size_t nColon = strArgument.find(':');
    if (nColon != std::string::npos && nColon + 1 < strArgument.size() &&
        SymbolFormatFromName(strArgument.substr(0, nColon), format))
        strPath = strArgument.substr(nColon + 1);
}

bool LoadSymbolFiles(const std::vector<std::string>& files, std::vector<SymbolName>& names, std::string& strFile,
                     std::string& strCause)
{
    // A failure at a later file leaves the names of the earlier ones in the list, so the caller
    // must go by the return value.
    for (const std::string& strArgument : files) {
        std::string strPath;
        SymbolFormat format = SymbolFormat::Auto;
        SplitSymbolArgument(strArgument, strPath, format);
        std::string strText;
        if (!ReadTextFile(strPath, strText, strCause)) {
            strFile = strPath;
            return false;
        }
        std::vector<SymbolProblem> problems;
        std::vector<SymbolName> read;
        const int nLines = ReadSymbolText(strText, read, problems, format);
        // Decided before the insert below, so a rejected file adds no names and its problems are
        // not listed one by one.
        if (MostlyUnreadable(nLines, problems)) {
            size_t nBad = 0;
            const SymbolProblem* pFirst = nullptr;
            for (const SymbolProblem& p : problems) {
                // The count goes up for each unreadable line, but pFirst is set only while it was
                // still 0. Problems that are merely doubtful are passed over.
                if (p.bUnreadable && nBad++ == 0)
                    pFirst = &p;
            }
            strFile = strPath;
            strCause = "not a symbol file: " + std::to_string(nBad) + " of " + std::to_string(nLines) +
                       " lines unreadable, the first at line " + std::to_string(pFirst->nLine) + ": " +
                       pFirst->strMessage;
            return false;
        }
        names.insert(names.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        for (size_t i = 0; i < problems.size() && i < kShownProblems; ++i)
            std::fprintf(stderr, "%s:%d: %s\n", SafeText(strPath).c_str(), problems[i].nLine,
                         SafeText(problems[i].strMessage).c_str());
        // With 13 problems, the loop above prints 10 and this line reports 3 more.
        if (problems.size() > kShownProblems)
            std::fprintf(stderr, "%s: %zu more lines skipped or doubtful, not shown\n", SafeText(strPath).c_str(),
                         problems.size() - kShownProblems);
    }
    return true;
}

bool LoadRunNames(const std::vector<std::string>& files, const std::vector<SymbolName>& executableNames,
                  std::vector<SymbolName>& names)
{
    std::string strFile, strCause;
    if (!LoadSymbolFiles(files, names, strFile, strCause)) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(strFile).c_str(), SafeText(strCause, 1024).c_str());
        return false;
    }
    // Appended last, and only once every symbol file has loaded.
    names.insert(names.end(), executableNames.begin(), executableNames.end());
    return true;
}
