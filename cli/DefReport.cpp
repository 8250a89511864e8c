// Printing the definition file check in the style of a compiler.
#include "cli/DefReport.h"

#include "platform/SafeText.h"
#include "regions/DefCheckHints.h"
#include "regions/DefParser.h"

#include <algorithm>
#include <cstdio>

std::optional<std::string> RegionCoverageNote(const std::string& strText, const DefCheckImage& image)
{
    // As the check does, an image whose addresses wrap past FFFFFFFF is left out.
    if (image.nLength == 0 || uint64_t{image.nBase} + image.nLength - 1 > 0xFFFFFFFFu)
        return std::nullopt;
    const uint32_t nLastPos = std::min(image.nEnd, image.nLength - 1);
    if (image.nStart > nLastPos)
        return std::nullopt;
    const uint64_t nSpanFirst = uint64_t{image.nBase} + image.nStart;
    const uint64_t nSpanLast = uint64_t{image.nBase} + nLastPos;

    RegionDefinitions defs("");
    CDefParser parser(defs, nullptr); // no label table: the names do not matter here
    ForEachDefinitionLine(strText, [&parser](const std::string& strLine) { return parser.Line(strLine); });
    // Without regions the whole span is listed as code: nothing to say.
    if (defs.m_pRegions == nullptr)
        return std::nullopt;
    // What the walk lists: the regions in the file's order, each from behind
    // the highest address listed before it on (one below that is passed over).
    uint64_t nCovered = 0;
    uint64_t nNext = 0; // first address above every region so far
    for (const Region* r = defs.m_pRegions; r != nullptr; r = r->m_pNext) {
        if (r->m_nLast < r->m_nFirst || r->m_nLast < nNext)
            continue;
        const uint64_t nFirst = std::max({uint64_t{r->m_nFirst}, nNext, nSpanFirst});
        const uint64_t nLast = std::min<uint64_t>(r->m_nLast, nSpanLast);
        if (nFirst <= nLast)
            nCovered += nLast - nFirst + 1;
        nNext = uint64_t{r->m_nLast} + 1;
    }
    const uint64_t nSpan = nSpanLast - nSpanFirst + 1;
    if (nCovered * 10 >= nSpan * 9)
        return std::nullopt;
    // The span is at most the largest image, which fits 32 bits.
    char szShare[64];
    std::snprintf(szShare, sizeof szShare, "0x%X of the span's 0x%X bytes (%.1f%%", static_cast<uint32_t>(nCovered),
                  static_cast<uint32_t>(nSpan), 100.0 * static_cast<double>(nCovered) / static_cast<double>(nSpan));
    return std::string("the regions cover ") + szShare + ", " + AddressText(static_cast<uint32_t>(nSpanFirst)) + "-" +
           AddressText(static_cast<uint32_t>(nSpanLast)) + "): the rest of the span is not listed";
}

size_t PrintDefinitionFindings(const std::string& strPath, const std::string& strText, const DefCheckImage* pImage,
                               std::FILE* out)
{
    const std::vector<DefFinding> findings = CheckDefinitionText(strText, pImage);
    for (const DefFinding& finding : findings)
        std::fprintf(out, "%s:%d: %s\n", SafeText(strPath).c_str(), finding.nLine,
                     SafeText(finding.strMessage).c_str());
    if (pImage == nullptr)
        return findings.size();
    const std::optional<std::string> strCoverage = RegionCoverageNote(strText, *pImage);
    if (strCoverage)
        std::fprintf(out, "%s: %s\n", SafeText(strPath).c_str(), strCoverage->c_str());
    return findings.size() + (strCoverage ? 1 : 0);
}
