// The region list and the loading of a region definition file.
#include "regions/RegionDefinitions.h"

#include "regions/DefParser.h"
#include "regions/OwnedList.h"
#include "regions/RegionGlobals.h"

#include "platform/InputFile.h"

Region::Region(RegionKind nKind, uint32_t nFirst, uint32_t nLast, RegionParam param)
    : m_nKind(nKind), m_param(param), m_nFirst(nFirst), m_nLast(nLast)
{
}

Region::~Region()
{
    FreeSuccessors(m_pNext);
}

Region* Region::Append(RegionKind nKind, uint32_t nFirst, uint32_t nLast, RegionParam param)
{
    Region* pLast = this;
    while (pLast->m_pNext != nullptr)
        pLast = pLast->m_pNext;
    pLast->m_pNext = new Region(nKind, nFirst, nLast, param);
    return pLast->m_pNext;
}

namespace {

// The whole text of a definition file; false when the path is empty or the
// file cannot be opened.
bool ReadDefinitionFile(const std::string& strPath, std::string& strText)
{
    strText.clear();
    if (strPath.empty())
        return false;
    // Not a regular file, or far too large for one a person wrote: as good
    // as none, rather than a hang on a pipe or a device without end.
    std::string strCause;
    return ReadInputText(strPath, strText, strCause);
}

} // namespace

RegionDefinitions::RegionDefinitions(const std::string& strPath, CLabelTable* pLabels)
{
    std::string strText;
    if (!ReadDefinitionFile(strPath, strText))
        return;
    try {
        ParseText(strText, pLabels);
    } catch (...) {
        // Out of memory part way: no destructor runs for this object, so
        // the lists parsed so far go here.
        delete m_pRegions;
        delete m_pTypes;
        throw;
    }
}

RegionDefinitions::~RegionDefinitions()
{
    delete m_pRegions;
    delete m_pTypes;
}

void RegionDefinitions::ParseText(const std::string& strText, CLabelTable* pLabels)
{
    CDefParser parser(*this, pLabels);
    ForEachDefinitionLine(strText, [&parser](const std::string& strLine) { return parser.Line(strLine); });
}
