// The pieces of instruction text and their stores: names of known length, hexadecimal digits, exact copies.
#pragma once

#include "decoder/RegisterNames.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mips {

// A name with its length, padded so that every copy reads whole words from it.
struct Name {
    char text[15] = {};
    uint8_t length = 0;
};

template <size_t N>
constexpr std::array<Name, N> NameTable(const char* const (&names)[N])
{
    std::array<Name, N> t{};
    for (size_t i = 0; i < N; ++i) {
        const char* s = names[i];
        // The assembler's own spelling of a cp0 register and select that
        // has no name: "$12,4".
        char generated[6] = {'$'};
        if (s == nullptr) {
            const size_t reg = i / 8;
            size_t n = 1;
            if (reg >= 10)
                generated[n++] = static_cast<char>('0' + reg / 10);
            generated[n++] = static_cast<char>('0' + reg % 10);
            generated[n++] = ',';
            generated[n] = static_cast<char>('0' + i % 8);
            s = generated;
        }
        uint8_t n = 0;
        for (; s[n] != '\0'; ++n)
            t[i].text[n] = s[n];
        t[i].length = n;
    }
    return t;
}

inline constexpr auto kGprText = NameTable(names::kGpr);
inline constexpr auto kCp0Text = NameTable(names::kCp0);
inline constexpr auto kFprText = NameTable(names::kFpr);
inline constexpr auto kFcrText = NameTable(names::kFcr);
inline constexpr auto kCop2DataText = NameTable(names::kCop2Data);
inline constexpr auto kCop2ControlText = NameTable(names::kCop2Control);
inline constexpr auto kSfText = NameTable(names::kSf);
inline constexpr auto kMxText = NameTable(names::kMx);
inline constexpr auto kVText = NameTable(names::kV);
inline constexpr auto kCvText = NameTable(names::kCv);
inline constexpr auto kLmText = NameTable(names::kLm);

// Copies exactly n bytes, n known to lie in [kMin, kMax] (kMax at most 16),
// as two overlapping moves of the size class of n: no call to memcpy, no
// loop, a branch only where the range spans classes, and not one byte past
// the n, since the text's contract forbids touching the caller's buffer
// beyond the terminator.
template <size_t kMin = 0, size_t kMax = 16>
inline char* CopyExact(char* out, const char* src, size_t n)
{
    static_assert(kMin <= kMax && kMax <= 16);
    if (kMin >= 8 || (kMax >= 8 && n >= 8)) {
        std::memcpy(out, src, 8);
        std::memcpy(out + n - 8, src + n - 8, 8);
    } else if (kMin >= 4 || (kMax >= 4 && n >= 4)) {
        std::memcpy(out, src, 4);
        std::memcpy(out + n - 4, src + n - 4, 4);
    } else if (kMin >= 2 || (kMax >= 2 && n >= 2)) {
        std::memcpy(out, src, 2);
        std::memcpy(out + n - 2, src + n - 2, 2);
    } else if (kMax >= 1 && n == 1) {
        out[0] = src[0];
    }
    return out + n;
}

// A name from one of the tables above; the table's shortest and longest
// names decide, while compiling, which moves the copy needs.
template <const auto& kTable>
inline char* PutName(char* out, size_t i)
{
    constexpr auto range = [] {
        std::array<size_t, 2> r{16, 0};
        for (const Name& n : kTable) {
            r[0] = n.length < r[0] ? n.length : r[0];
            r[1] = n.length > r[1] ? n.length : r[1];
        }
        return r;
    }();
    return CopyExact<range[0], range[1]>(out, kTable[i].text, kTable[i].length);
}

// Compilers turn this into their one byte-swap instruction.
constexpr uint64_t ByteSwap(uint64_t x)
{
    x = ((x & 0x00FF00FF00FF00FFull) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFull);
    x = ((x & 0x0000FFFF0000FFFFull) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFull);
    return (x << 32) | (x >> 32);
}

// Stores characters held in a register, the first in the lowest byte.
template <typename T>
inline void StoreChars(char* out, uint64_t chars)
{
    T v = static_cast<T>(chars);
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1)
        v = static_cast<T>(ByteSwap(uint64_t{v}) >> (64 - 8 * sizeof(T)));
    std::memcpy(out, &v, sizeof v);
}

// The first n (1 to 8) characters held in a register, exactly.
inline char* StoreExact(char* out, uint64_t chars, unsigned n)
{
    if (n >= 4) {
        StoreChars<uint32_t>(out, chars);
        StoreChars<uint32_t>(out + n - 4, chars >> (8 * (n - 4)));
    } else if (n >= 2) {
        StoreChars<uint16_t>(out, chars);
        StoreChars<uint16_t>(out + n - 2, chars >> (8 * (n - 2)));
    } else {
        out[0] = static_cast<char>(chars);
    }
    return out + n;
}

// Hexadecimal digits that n needs, at least one.
inline unsigned SignificantDigits(uint32_t n)
{
    return (35u - static_cast<unsigned>(std::countl_zero(n | 1u))) / 4u;
}

// The last count of the eight hexadecimal digits of n, the first in the
// lowest byte: each nibble spread to a byte and turned into its character in
// parallel, instead of one table look-up per digit. Letters are lower case
// as the instruction texts print them; the listing's columns pass 'A'.
inline uint64_t HexChars(uint32_t n, unsigned count, char cTen = 'a')
{
    uint64_t x = n;
    x = ((x << 16) | x) & 0x0000FFFF0000FFFFull;
    x = ((x << 8) | x) & 0x00FF00FF00FF00FFull;
    x = ((x << 4) | x) & 0x0F0F0F0F0F0F0F0Full; // nibble k in byte k
    x = ByteSwap(x);                            // most significant first
    const uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    x += 0x3030303030303030ull + letters * static_cast<uint64_t>(cTen - '0' - 10);
    return x >> (8 * (8 - count));
}

// "0x7fff", "-0x1", "-0x8000" of the low 16 bits, the first character in the
// lowest byte; at most 7 characters, so the top byte is always 0. The sign
// is shifted in rather than branched on: immediates of compiled code are
// negative too often for a branch to guess.
inline uint64_t SignedImmediateChars(uint32_t nValue, unsigned& nLength)
{
    const uint32_t v = nValue & 0xFFFF;
    const unsigned negative = v >> 15;
    const uint32_t magnitude = negative != 0 ? 0x10000 - v : v;
    const unsigned count = SignificantDigits(magnitude);
    const uint64_t chars = (HexChars(magnitude, count) << 16) | uint64_t{'x'} << 8 | '0';
    nLength = count + 2 + negative;
    return (chars << (8 * negative)) | (uint64_t{'-'} * negative);
}

} // namespace mips
