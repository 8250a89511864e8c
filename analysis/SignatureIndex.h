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
// By opcode, from a table: the scan asks this of every word of the image,
// whose opcodes come in no order a branch could predict.
struct StableBitsTable {
    uint32_t masks[64];     // the stable bits by opcode
    uint32_t spUnmasks[64]; // what off $sp puts back: the immediate of those that take one
    constexpr StableBitsTable() : masks(), spUnmasks()
    {
        for (uint32_t nOp = 0; nOp < 64; ++nOp) {
            const bool bImmediate = nOp == 0x08 || nOp == 0x09 || nOp == 0x0D || (nOp >= 0x20 && nOp <= 0x2E) ||
                                    (nOp >= 0x30 && nOp <= 0x3E);
            masks[nOp] = nOp == 2 || nOp == 3 ? 0xFC000000u : nOp == 0x0F || bImmediate ? 0xFFFF0000u : 0xFFFFFFFFu;
            spUnmasks[nOp] = bImmediate ? 0x0000FFFFu : 0;
        }
    }
};
inline constexpr StableBitsTable kStableBits;

constexpr uint32_t StableBits(uint32_t nWord)
{
    const uint32_t nOp = nWord >> 26;
    const uint32_t nSp = ((nWord >> 21) & 31) == 29 ? 0xFFFFFFFFu : 0;
    return kStableBits.masks[nOp] | (kStableBits.spUnmasks[nOp] & nSp);
}

class CSignatureIndex {
public:
    explicit CSignatureIndex(const sig::SignatureSet& set);

    // Whether a signature keyed by its first words may start with these two
    // (stable bits), or one found by its first word alone with the first:
    // most positions are passed over on this alone.
    bool MayStartKeyed(uint32_t nStable0, uint32_t nStable1) const
    {
        return Test(m_firstPairs, PairBit(nStable0, nStable1));
    }
    bool MayStartByFirstWord(uint32_t nStable0) const { return Test(m_firstWords, FilterBit(nStable0)); }
    // Whether any of the two kinds may start with this first word: asked
    // first, of a filter small enough to stay in the cache, it passes over
    // most positions without reading the next word.
    bool MayStart(uint32_t nStable0) const { return Test(m_anyFirstWord, FilterBit(nStable0)); }

    // The signatures whose first words may match those at a position that
    // MayStartKeyed: candidates still to be compared in full. pStable: the
    // position's words (kIndexedWords of them), each cut to its StableBits.
    template <class Visit>
    void KeyedCandidates(const uint32_t* pStable, Visit&& visit) const
    {
        const uint64_t nKey = Key(pStable);
        for (size_t nSlot = nKey & m_nTableMask; m_table[nSlot] != kEmpty; nSlot = (nSlot + 1) & m_nTableMask) {
            if (m_keys[m_table[nSlot]].first != nKey)
                continue;
            for (size_t k = m_table[nSlot]; k < m_keys.size() && m_keys[k].first == nKey; ++k)
                visit(m_keys[k].second);
            break;
        }
    }
    // Those found by the first word alone, where MayStartByFirstWord.
    template <class Visit>
    void FirstWordCandidates(uint32_t nStable0, Visit&& visit) const
    {
        auto at =
            std::lower_bound(m_byFirstWord.begin(), m_byFirstWord.end(), std::pair<uint32_t, uint32_t>{nStable0, 0});
        for (; at != m_byFirstWord.end() && at->first == nStable0; ++at)
            visit(at->second);
    }

    // Signatures relocated in their first word itself: tried at every position.
    const std::vector<uint32_t>& Everywhere() const { return m_unkeyed; }

private:
    static constexpr uint32_t kFilterBits = 16;
    static constexpr uint32_t kPairFilterBits = 18;
    static uint32_t FilterBit(uint32_t nStable) { return (nStable * 0x9E3779B1u) >> (32 - kFilterBits); }
    static uint32_t PairBit(uint32_t nStable0, uint32_t nStable1)
    {
        return static_cast<uint32_t>(((uint64_t{nStable0} << 32 | nStable1) * 0x9E3779B97F4A7C15ull) >>
                                     (64 - kPairFilterBits));
    }
    static bool Test(const std::vector<uint32_t>& bits, uint32_t nBit)
    {
        return (bits[nBit >> 5] & (1u << (nBit & 31))) != 0;
    }
    static void Set(std::vector<uint32_t>& bits, uint32_t nBit) { bits[nBit >> 5] |= 1u << (nBit & 31); }
    static uint64_t Key(const uint32_t* pStable)
    {
        uint64_t h = 0x243F6A8885A308D3ull;
        for (uint32_t i = 0; i < kIndexedWords; ++i)
            h = (h ^ pStable[i]) * 0x100000001B3ull;
        return h;
    }

    std::vector<std::pair<uint64_t, uint32_t>> m_keys; // (key, signature), sorted
    // Open addressing over the keys: the first entry of each key in m_keys.
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<uint32_t> m_table;
    size_t m_nTableMask = 0;
    // Relocated where the key looks (a whole word masked): by the first word
    // alone, or, with that one masked too, tried everywhere.
    std::vector<std::pair<uint32_t, uint32_t>> m_byFirstWord;
    std::vector<uint32_t> m_unkeyed;
    std::vector<uint32_t> m_firstWords;   // a filter over the first word's stable bits, of m_byFirstWord
    std::vector<uint32_t> m_firstPairs;   // a filter over the first two words' stable bits, of m_keys
    std::vector<uint32_t> m_anyFirstWord; // a filter over the first word's stable bits, of both
};

} // namespace analysis
