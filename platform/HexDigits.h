// Hex digits as the files a run reads (definition files, symbol files) write numbers.
#pragma once

#include <array>
#include <cstdint>

// Each byte's value as a hex digit, or -1: one load a digit where a large
// file's numbers are read.
inline constexpr std::array<int8_t, 256> kHexDigitValues = [] {
    std::array<int8_t, 256> digits{};
    for (int c = 0; c < 256; ++c) {
        digits[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                    : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                    : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                                           : int8_t{-1};
    }
    return digits;
}();

// The value of c as a hex digit, or -1 when it is none.
inline int HexDigitValue(char c)
{
    return kHexDigitValues[static_cast<unsigned char>(c)];
}
