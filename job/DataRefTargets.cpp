// The instructions that complete data addresses, looked up by the code lines of pass 2.
#include "job/DataRefTargets.h"

#include <algorithm>

// Sorts the pairs and drops repeats once, on construction, so that each lookup is a binary search
// over unchanging data.
const CDataRefTargets* g_pDataRefTargets = nullptr;

CDataRefTargets::CDataRefTargets(std::vector<std::pair<uint32_t, uint32_t>> refs) : m_refs(std::move(refs))
{
    // Stable, so that of (8, A) and (8, B) the one given first stays in front, where unique keeps
    // it.
    std::stable_sort(m_refs.begin(), m_refs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_refs.erase(
        std::unique(m_refs.begin(), m_refs.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        m_refs.end());
}

CDataRefTargets::~CDataRefTargets()
{
    // A table published after this one stays in place.
    if (g_pDataRefTargets == this)
        g_pDataRefTargets = nullptr;
}

uint32_t CDataRefTargets::Find(uint32_t nAddress) const
{
    const auto it = std::lower_bound(m_refs.begin(), m_refs.end(), nAddress,
                                     [](const auto& ref, uint32_t n) { return ref.first < n; });
    // The search may stop at a later instruction's entry, hence the comparison.
    return it != m_refs.end() && it->first == nAddress ? it->second : 0xFFFFFFFFu;
}

void CDataRefTargets::Publish() const
{
    g_pDataRefTargets = this;
}
