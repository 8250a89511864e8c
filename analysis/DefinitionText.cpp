// A definition file read as hints, its lines kept as written.
#include "analysis/DefinitionText.h"

#include "regions/DefObserver.h"
#include "regions/DefParser.h"
#include "regions/RegionDefinitions.h"

namespace analysis {

namespace {

// Records, for each line the parser takes, what it made of it.
class CKeepObserver : public CDefObserver {
public:
    void RegionAdded(const Region& region) override
    {
        m_bRegion = true;
        m_nFirst = region.m_nFirst;
        m_nLast = region.m_nLast;
        m_bCode = region.m_nKind == RegionKind::CODE;
    }
    void TypeDeclared(const StructType& /*type*/) override { m_bInBlock = m_bTypeLine = true; }
    void BlockClosed() override
    {
        m_bInBlock = false;
        m_bTypeLine = true;
    }
    void LabelRead(const char* /*pszUpper*/, uint32_t nAddress, const std::string& strName) override
    {
        if (!strName.empty()) {
            m_bLabel = true;
            m_nAddress = nAddress;
            m_strName = strName;
        }
    }
    void Reset()
    {
        m_bRegion = m_bLabel = false;
        m_bTypeLine = m_bInBlock;
    }

    bool m_bRegion = false, m_bLabel = false, m_bTypeLine = false, m_bInBlock = false, m_bCode = false;
    uint32_t m_nFirst = 0, m_nLast = 0, m_nAddress = 0;
    std::string m_strName;
};

} // namespace

KeptDefinitions ReadDefinitionText(const std::string& strText, Hints& hints)
{
    KeptDefinitions kept;
    RegionDefinitions defs("");
    CKeepObserver observer;
    CDefParser parser(defs, nullptr, &observer);
    ForEachDefinitionLine(strText, [&](const std::string& strLine) {
        observer.Reset();
        const bool bGoOn = parser.Line(strLine);
        const bool bComment = strLine.rfind("//", 0) == 0;
        if (observer.m_bTypeLine && !bComment)
            kept.typeLines.push_back(strLine);
        if (observer.m_bRegion) {
            kept.regions.push_back({observer.m_nFirst, observer.m_nLast, strLine});
            hints.regions.push_back({observer.m_nFirst, observer.m_nLast, observer.m_bCode});
        }
        if (observer.m_bLabel) {
            kept.labels.push_back({observer.m_nAddress, strLine});
            hints.names.push_back({observer.m_nAddress, observer.m_strName});
        }
        return bGoOn;
    });
    return kept;
}

} // namespace analysis
