// Fuzzes the merge of a C file the user changed with a new split: any bytes as the user's file.
#include "project/SourceMerge.h"

#include <cstdlib>
#include <string>
#include <vector>

// The previous split knew three functions; the new one renames the first, drops the
// second and adds one between. Whatever the file holds, every line of the user's that is
// no INCLUDE_ASM line stays, and every note names the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    const std::vector<gas::SplitFunction> previous = {{0x80010000, 8, "func_80010000", "src/main.c"},
                                                      {0x80010008, 8, "gone", "src/main.c"},
                                                      {0x80010020, 8, "last", "src/main.c"}};
    std::vector<project::MergeFunction> current;
    for (const auto& [nAddress, pszName] :
         {std::pair{0x80010000u, "renamed"}, std::pair{0x80010010u, "added"}, std::pair{0x80010020u, "last"}})
        current.push_back(
            {{nAddress, 8, pszName, "src/main.c"}, std::string("INCLUDE_ASM(\"asm/main\", ") + pszName + ");"});
    std::vector<std::string> notes;
    const std::string strMerged = project::MergeUserSource(strText, "src/main.c", previous, current, notes);
    for (const std::string& strNote : notes)
        if (strNote.rfind("src/main.c", 0) != 0)
            std::abort();
    size_t nFrom = 0;
    while (nFrom < strText.size()) {
        size_t nEnd = strText.find('\n', nFrom);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        const std::string strLine = strText.substr(nFrom, nEnd - nFrom);
        if (project::IncludeAsmName(strLine).empty() && strMerged.find(strLine) == std::string::npos)
            std::abort();
        nFrom = nEnd + 1;
    }
    return 0;
}
