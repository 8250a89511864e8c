// Printing the definition file check in the style of a compiler.
#include "cli/DefReport.h"

#include "platform/SafeText.h"

size_t PrintDefinitionFindings(const std::string& strPath, const std::string& strText, const DefCheckImage* pImage,
                               std::FILE* out)
{
    const std::vector<DefFinding> findings = CheckDefinitionText(strText, pImage);
    for (const DefFinding& finding : findings)
        std::fprintf(out, "%s:%d: %s\n", SafeText(strPath).c_str(), finding.nLine,
                     SafeText(finding.strMessage).c_str());
    return findings.size();
}
