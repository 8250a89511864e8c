// Instruction decoding: one 32-bit word to text and, for fixed-destination branches, a target.
#pragma once

#include "decoder/DecoderTables.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Holds the last text of FormatSignedImmediate; "-0x8000" is the longest.
// One per thread: threads that list parts of one image decode at once.
extern thread_local char g_szImmediate[8];

// The low 16 bits as a signed number: "0x7fff", "-0x1", "-0x8000".
const char* FormatSignedImmediate(uint32_t nValue);

// Decodes nWord found at address nPc. Writes at most 31 characters and a
// terminator into szText only when a row prints; stores a destination in
// nTarget only for rows that report one (and, for REGIMM and coprocessor
// branches, before the row is examined). Returns false for words that are
// not known instructions.
bool DecodeWord(uint32_t nWord, uint32_t nPc, char* szText, uint32_t& nTarget);
// As above, and gives the text's length (0 when no row printed, whatever
// szText held before), so that the caller need not count it.
bool DecodeWord(uint32_t nWord, uint32_t nPc, char* szText, uint32_t& nTarget, size_t& nLength);

// Decodes as DecodeWord does, with the same result and target, but builds no
// text: bText says whether DecodeWord would have written a non-empty one.
bool ProbeWord(uint32_t nWord, uint32_t nPc, bool& bText, uint32_t& nTarget);

// The instruction word whose image bytes start at p, in the job's byte order.
inline uint32_t ReadWord(const uint8_t* p)
{
    const int8_t* order = g_decoderTables.byteOrder;
    // The two orders SetByteOrder makes are one load and at most one swap;
    // every word of both passes comes through here.
    uint32_t nOrder;
    std::memcpy(&nOrder, order, 4);
    uint32_t nWord;
    std::memcpy(&nWord, p, 4);
    constexpr bool kLittleHost = std::endian::native == std::endian::little;
    if (nOrder == (kLittleHost ? 0x00010203u : 0x03020100u)) // indices 3 2 1 0: a little-endian image
        return kLittleHost ? nWord : __builtin_bswap32(nWord);
    if (nOrder == (kLittleHost ? 0x03020100u : 0x00010203u)) // indices 0 1 2 3: a big-endian image
        return kLittleHost ? __builtin_bswap32(nWord) : nWord;
    return (uint32_t{p[order[0]]} << 24) | (uint32_t{p[order[1]]} << 16) | (uint32_t{p[order[2]]} << 8) |
           uint32_t{p[order[3]]};
}
