// Words and fields as the bytes an image or a header holds, in either byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_bytes {

enum class Order { Big, Little };

// Puts the nBytes low bytes of n at p, in order.
inline void PutBytes(char* p, uint32_t n, size_t nBytes, Order order)
{
    for (size_t k = 0; k < nBytes; ++k)
        p[k] = static_cast<char>(n >> (order == Order::Little ? 8 * k : 8 * (nBytes - 1 - k)));
}

// A little-endian field of a header (the console's, an ELF file's), written
// over the bytes at s[at].
inline void PutLittle(std::string& s, size_t at, uint32_t n, size_t nBytes = 4)
{
    PutBytes(s.data() + at, n, nBytes, Order::Little);
}

// The words as consecutive bytes: a std::string for a file, a
// std::vector<uint8_t> for an image in memory.
template <class Bytes = std::string>
Bytes PackWords(const std::vector<uint32_t>& words, Order order)
{
    std::string s(4 * words.size(), '\0');
    for (size_t i = 0; i < words.size(); ++i)
        PutBytes(s.data() + 4 * i, words[i], 4, order);
    return Bytes(s.begin(), s.end());
}

} // namespace test_bytes

// Big-endian bytes of the words, as the default byte order reads them.
inline std::string WordsBigEndian(const std::vector<uint32_t>& words)
{
    return test_bytes::PackWords(words, test_bytes::Order::Big);
}
