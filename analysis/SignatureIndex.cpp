// Building the index of the signatures by the stable bits of their first words.
#include "analysis/SignatureIndex.h"

#include <algorithm>

namespace analysis {

CSignatureIndex::CSignatureIndex(const sig::SignatureSet& set) : m_firstWords((1u << kFilterBits) / 32, 0)
{
    const std::vector<sig::Signature>& sigs = set.Signatures();
    for (uint32_t n = 0; n < sigs.size(); ++n) {
        const sig::Signature& s = sigs[n];
        if (s.nWords < kIndexedWords)
            continue;
        const uint32_t* pWords = set.Words(s);
        const uint32_t* pMasks = set.Masks(s);
        bool bKeyed = true;
        for (uint32_t i = 0; i < kIndexedWords; ++i)
            bKeyed = bKeyed && (StableBits(pWords[i]) & ~pMasks[i]) == 0;
        if (!bKeyed) {
            m_unkeyed.push_back(n);
            continue;
        }
        m_keys.emplace_back(Key(pWords), n);
        const uint32_t nHash = FilterBit(pWords[0]);
        m_firstWords[nHash >> 5] |= 1u << (nHash & 31);
    }
    std::sort(m_keys.begin(), m_keys.end());
}

} // namespace analysis
