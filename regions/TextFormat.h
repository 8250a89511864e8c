// Hex digits appended to listing text, and big-endian reads of image bytes.
#pragma once

#include <cstdint>
#include <string>

// Appends nValue as printf's "%0<nDigits>X" does for nDigits up to 8 (rows use
// 2 and 8): upper-case hex digits, at least nDigits of them; a wider nDigits
// still gives eight. Written out by hand: a data region's rows take one per
// byte, and vsnprintf spends about a thousand instructions on each.
void AppendHex(std::string& strOut, uint32_t nValue, unsigned nDigits);

// Multi-byte values of regions are read most significant byte first,
// whatever the byte order of the instructions.
inline uint32_t ReadBig16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

inline uint32_t ReadBig32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
