// --data-refs: which instructions complete a data address (the %lo half of a
// pair, a $gp-relative access), so that their code lines name the address
// after them as a branch's line names its target.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class CDataRefTargets {
public:
    // (instruction address, data address) pairs, in any order; of two for one
    // instruction the first is kept.
    explicit CDataRefTargets(std::vector<std::pair<uint32_t, uint32_t>> refs);
    ~CDataRefTargets();
    CDataRefTargets(const CDataRefTargets&) = delete;
    CDataRefTargets& operator=(const CDataRefTargets&) = delete;

    // The data address the instruction at nAddress completes, or FFFFFFFF.
    uint32_t Find(uint32_t nAddress) const;
    // Makes this the run's table (g_pDataRefTargets) until it is destroyed.
    void Publish() const;

private:
    std::vector<std::pair<uint32_t, uint32_t>> m_refs; // by instruction address
};

// Read by the code lines of pass 2; null unless the run lists data references,
// so that a plain listing never looks one up.
extern const CDataRefTargets* g_pDataRefTargets;
