// Signatures found by their first words: a key that a position of the image gives without knowing which
// signature it is looking for.
#pragma once

#include "signatures/Signature.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace analysis {

// The bodies of at least this many words are looked for everywhere; shorter
// ones match too often by chance and are only checked where a caller names them.
constexpr uint32_t kIndexedWords = 4;

// The bits of a word that no relocation of its instruction can change: the
// immediate of lui, addiu, ori and the loads and stores (except off $sp, which
// no relocation addresses), and a jump's target, are cleared. What a
// position's key is made of, the same for the image and the signatures.
constexpr uint32_t StableBits(uint32_t nWord)
{
    const uint32_t nOp = nWord >> 26;
    if (nOp == 2 || nOp == 3)
        return 0xFC000000u;
    if (nOp == 0x0F)
        return 0xFFFF0000u;
    const bool bImmediate =
        nOp == 0x08 || nOp == 0x09 || nOp == 0x0D || (nOp >= 0x20 && nOp <= 0x2E) || (nOp >= 0x30 && nOp <= 0x3E);
    return bImmediate && ((nWord >> 21) & 31) != 29 ? 0xFFFF0000u : 0xFFFFFFFFu;
}

class CSignatureIndex {
public:
    explicit CSignatureIndex(const sig::SignatureSet& set);

    // The signatures whose first words may match those at pWords (at least
    // kIndexedWords of them): candidates still to be compared in full.
    template <class Visit>
    void Candidates(const uint32_t* pWords, Visit&& visit) const
    {
        const uint32_t nFilter = FilterBit(pWords[0]);
        if ((m_firstWords[nFilter >> 5] & (1u << (nFilter & 31))) != 0) {
            const uint64_t nKey = Key(pWords);
            auto it = std::lower_bound(m_keys.begin(), m_keys.end(), std::pair<uint64_t, uint32_t>{nKey, 0});
            for (; it != m_keys.end() && it->first == nKey; ++it)
                visit(it->second);
        }
        for (const uint32_t nSig : m_unkeyed)
            visit(nSig);
    }
    size_t UnkeyedCount() const { return m_unkeyed.size(); }

private:
    static constexpr uint32_t kFilterBits = 16;
    static uint32_t FilterBit(uint32_t nWord)
    {
        return ((nWord & StableBits(nWord)) * 0x9E3779B1u) >> (32 - kFilterBits);
    }
    static uint64_t Key(const uint32_t* pWords)
    {
        uint64_t h = 0x243F6A8885A308D3ull;
        for (uint32_t i = 0; i < kIndexedWords; ++i)
            h = (h ^ (pWords[i] & StableBits(pWords[i]))) * 0x100000001B3ull;
        return h;
    }

    std::vector<std::pair<uint64_t, uint32_t>> m_keys; // (key, signature), sorted
    std::vector<uint32_t> m_unkeyed;    // relocated where the key looks (a whole word masked): tried everywhere
    std::vector<uint32_t> m_firstWords; // a filter over the first word's stable bits
};

} // namespace analysis
