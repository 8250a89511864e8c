// Building the index of the signatures by the stable bits of their first words.
#include "analysis/SignatureIndex.h"

#include <algorithm>

namespace analysis {

// Sorts signatures into three lists by how much of their first words the masks leave comparable:
// all four words, the first word alone, or not even that. The first two also set filter bits, so
// lookups can pass over a position cheaply. The hash table stores positions in m_keys, so it is
// built after that list is sorted.
CSignatureIndex::CSignatureIndex(const sig::SignatureSet& set)
    : m_firstWords((1u << kFilterBits) / 32, 0), m_firstPairs((1u << kPairFilterBits) / 32, 0),
      m_anyFirstWord((1u << kFilterBits) / 32, 0)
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
        if (!bKeyed && (StableBits(pWords[0]) & ~pMasks[0]) != 0) {
            m_unkeyed.push_back(n);
            continue;
        }
        uint32_t stable[kIndexedWords];
        for (uint32_t i = 0; i < kIndexedWords; ++i)
            stable[i] = pWords[i] & StableBits(pWords[i]);
        Set(m_anyFirstWord, FilterBit(stable[0]));
        if (bKeyed) {
            m_keys.emplace_back(Key(stable), n);
            Set(m_firstPairs, PairBit(stable[0], stable[1]));
        } else {
            m_byFirstWord.emplace_back(stable[0], n);
            Set(m_firstWords, FilterBit(stable[0]));
        }
    }
    std::sort(m_keys.begin(), m_keys.end());
    size_t nSize = 16;
    // At most half the slots fill, so every probe ends at a kEmpty: 8 keys keep 16 slots, 9 take
    // 32.
    while (nSize < 2 * m_keys.size())
        nSize *= 2;
    m_table.assign(nSize, kEmpty);
    m_nTableMask = nSize - 1;
    for (size_t k = 0; k < m_keys.size(); ++k) {
        // Equal keys are neighbours now; one slot serves the run, which KeyedCandidates walks.
        if (k != 0 && m_keys[k].first == m_keys[k - 1].first)
            continue;
        size_t nSlot = m_keys[k].first & m_nTableMask;
        while (m_table[nSlot] != kEmpty)
            nSlot = (nSlot + 1) & m_nTableMask;
        m_table[nSlot] = static_cast<uint32_t>(k);
    }
    // FirstWordCandidates searches this list by bisection.
    std::sort(m_byFirstWord.begin(), m_byFirstWord.end());
}

} // namespace analysis
