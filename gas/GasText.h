// The text the assembler source writer builds, and the hex digits it is full of.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace gas {

// A growing block of text. Each item of the source appends a dozen short
// pieces; std::string's append is a call with its own checks per piece, a
// third of the writer's work, where a piece here is one compare and a copy
// the compiler sees whole.
class CText {
public:
    CText() = default;
    CText(const CText&) = delete;
    CText& operator=(const CText&) = delete;
    CText(CText&& other) noexcept { swap(other); }
    CText& operator=(CText&& other) noexcept
    {
        swap(other);
        return *this;
    }

    // Always inlined: out of line, the call cost as much as the copy.
    [[gnu::always_inline]] void append(const char* p, size_t n)
    {
        if (n > m_nCapacity - m_nSize)
            Grow(n);
        Copy(m_pData.get() + m_nSize, p, n);
        m_nSize += n;
    }
    [[gnu::always_inline]] CText& operator+=(std::string_view s)
    {
        append(s.data(), s.size());
        return *this;
    }
    // Inline, so that a literal's length is known where it is appended.
    [[gnu::always_inline]] CText& operator+=(const char* psz) { return *this += std::string_view(psz); }
    // The first n characters of the N at p (all N readable, n at most N):
    // one copy of a fixed size, whatever n is. The padded names and pieces of
    // the opcode tables are most of an instruction's text.
    template <size_t N>
    [[gnu::always_inline]] void AppendPadded(const char (&p)[N], size_t n)
    {
        if (N > m_nCapacity - m_nSize)
            Grow(N);
        std::memcpy(m_pData.get() + m_nSize, p, N);
        m_nSize += n;
    }
    // Room for n more characters that the caller writes in place: a piece
    // composed of fixed parts goes in without a copy.
    [[gnu::always_inline]] char* Extend(size_t n)
    {
        if (n > m_nCapacity - m_nSize)
            Grow(n);
        char* p = m_pData.get() + m_nSize;
        m_nSize += n;
        return p;
    }
    [[gnu::always_inline]] CText& operator+=(char c)
    {
        if (m_nSize == m_nCapacity)
            Grow(1);
        m_pData[m_nSize++] = c;
        return *this;
    }

    const char* data() const { return m_pData.get(); }
    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    std::string_view view() const { return {m_pData.get(), m_nSize}; }
    void clear() { m_nSize = 0; }
    // Only ever shorter: drops what was appended after nSize.
    void resize(size_t nSize) { m_nSize = nSize < m_nSize ? nSize : m_nSize; }
    void reserve(size_t n)
    {
        if (n > m_nCapacity)
            Grow(n - m_nSize);
    }
    void swap(CText& other) noexcept
    {
        std::swap(m_pData, other.m_pData);
        std::swap(m_nSize, other.m_nSize);
        std::swap(m_nCapacity, other.m_nCapacity);
    }

private:
    // Out of line: rare, and the appends stay small.
    void Grow(size_t nMore);
    // Out of line too: inlined into an append of a short literal, the
    // compiler warns of a copy longer than the literal on this dead path.
    [[gnu::noinline]] static void CopyLong(char* d, const char* p, size_t n);
    // Most pieces are a register name or a few characters of a mnemonic:
    // two overlapping moves of a fixed size copy them without a call to
    // memcpy, which was a twentieth of the writer's work.
    [[gnu::always_inline]] static void Copy(char* d, const char* p, size_t n)
    {
        if (n >= 8 && n <= 16) {
            uint64_t x, y;
            std::memcpy(&x, p, 8);
            std::memcpy(&y, p + n - 8, 8);
            std::memcpy(d, &x, 8);
            std::memcpy(d + n - 8, &y, 8);
        } else if (n >= 4 && n < 8) {
            uint32_t x, y;
            std::memcpy(&x, p, 4);
            std::memcpy(&y, p + n - 4, 4);
            std::memcpy(d, &x, 4);
            std::memcpy(d + n - 4, &y, 4);
        } else if (n > 0 && n < 4) {
            d[0] = p[0];
            d[n / 2] = p[n / 2];
            d[n - 1] = p[n - 1];
        } else if (n > 16) {
            CopyLong(d, p, n);
        }
    }

    std::unique_ptr<char[]> m_pData;
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;
};

// The eight upper-case hex digits of n at p. Every item's comment carries
// two of them (address and word), so they are spread into bytes in one
// register rather than cut out digit by digit: the digit loop was a tenth of
// the writer's work.
[[gnu::always_inline]] inline void FormatHex8(char* p, uint32_t n)
{
    uint64_t x = n;
    x = ((x & 0xFFFF0000u) << 16) | (x & 0xFFFFu);
    x = ((x & 0x0000FF000000FF00u) << 8) | (x & 0x000000FF000000FFu);
    x = ((x & 0x00F000F000F000F0u) << 4) | (x & 0x000F000F000F000Fu);
    // Most significant digit first in memory; 'A'..'F' lie 7 past '9' + 1.
    if constexpr (std::endian::native == std::endian::little)
        x = __builtin_bswap64(x);
    const uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
    x += 0x3030303030303030u + 7 * letters;
    std::memcpy(p, &x, 8);
}

template <class Out>
void AppendHex8(Out& out, uint32_t n)
{
    char buf[8];
    FormatHex8(buf, n);
    out.append(buf, 8);
}

} // namespace gas
