// The bytes of one run and how its words are read: every stage below the job receives them by value.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace mips {

// Where each byte of a word sits: image byte index[k] from the word's first
// is the word's k-th most significant byte.
struct ByteOrder {
    int8_t index[4] = {0, 1, 2, 3};

    static constexpr ByteOrder Big() { return {{0, 1, 2, 3}}; }
    static constexpr ByteOrder Little() { return {{3, 2, 1, 0}}; }
    static constexpr ByteOrder Of(bool bLittleEndian) { return bLittleEndian ? Little() : Big(); }
    bool IsLittle() const { return index[0] == 3 && index[1] == 2 && index[2] == 1 && index[3] == 0; }
};

// The instruction word whose image bytes start at p. Every word of both
// passes and of the analysis comes through here: the two orders Big and
// Little are one load and at most one swap.
[[gnu::always_inline]] inline uint32_t ReadWord(const uint8_t* p, const ByteOrder& order)
{
    uint32_t nOrder;
    std::memcpy(&nOrder, order.index, 4);
    uint32_t nWord;
    std::memcpy(&nWord, p, 4);
    constexpr bool kLittleHost = std::endian::native == std::endian::little;
    if (nOrder == (kLittleHost ? 0x00010203u : 0x03020100u)) // indices 3 2 1 0: a little-endian image
        return kLittleHost ? nWord : __builtin_bswap32(nWord);
    if (nOrder == (kLittleHost ? 0x03020100u : 0x00010203u)) // indices 0 1 2 3: a big-endian image
        return kLittleHost ? __builtin_bswap32(nWord) : nWord;
    return (uint32_t{p[order.index[0]]} << 24) | (uint32_t{p[order.index[1]]} << 16) |
           (uint32_t{p[order.index[2]]} << 8) | uint32_t{p[order.index[3]]};
}

// One run's image as the walk, the analysis and the writers see it: its
// bytes, where file offset 0 sits in memory, the span and the byte order.
// Two runs with views of their own may go on at once.
struct RunView {
    const uint8_t* pData = nullptr; // the image
    uint32_t nLength = 0;           // bytes in pData
    uint32_t nBase = 0;             // address of file offset 0
    uint32_t nStart = 0;            // first file offset of the span
    uint32_t nEnd = 0;              // last file offset of the span (inclusive)
    ByteOrder order{};

    uint32_t Word(uint32_t nPos) const { return ReadWord(pData + nPos, order); }
    uint32_t Address(uint32_t nPos) const { return nPos + nBase; }
};

} // namespace mips
