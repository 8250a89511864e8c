// The memory file and the archive's little-endian fields.
#include "settings/Archive.h"

#include <algorithm>
#include <cstring>
#include <utility>

void CMemFile::Write(const void* pBuf, size_t nCount)
{
    const auto* p = static_cast<const uint8_t*>(pBuf);
    if (m_nPos + nCount > m_data.size())
        m_data.resize(m_nPos + nCount);
    std::copy(p, p + nCount, m_data.begin() + static_cast<ptrdiff_t>(m_nPos));
    m_nPos += nCount;
}

size_t CMemFile::Read(void* pBuf, size_t nCount)
{
    const size_t n = std::min(nCount, m_data.size() - m_nPos);
    if (n != 0)
        std::memcpy(pBuf, m_data.data() + m_nPos, n);
    m_nPos += n;
    return n;
}

std::vector<uint8_t> CMemFile::Detach()
{
    m_nPos = 0;
    return std::exchange(m_data, {});
}

void CArchive::Read(void* pBuf, size_t nCount)
{
    const size_t n = m_file.Read(pBuf, nCount);
    if (n < nCount) {
        std::memset(static_cast<uint8_t*>(pBuf) + n, 0, nCount - n);
        m_bShort = true;
    }
}

CArchive& CArchive::operator<<(uint8_t n)
{
    Write(&n, 1);
    return *this;
}

CArchive& CArchive::operator<<(uint16_t n)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    Write(bytes, 2);
    return *this;
}

CArchive& CArchive::operator<<(uint32_t n)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 24)};
    Write(bytes, 4);
    return *this;
}

CArchive& CArchive::operator<<(const std::string& str)
{
    const size_t n = str.size();
    if (n < 0xFF) {
        *this << static_cast<uint8_t>(n);
    } else if (n < 0xFFFF) {
        *this << uint8_t{0xFF} << static_cast<uint16_t>(n);
    } else {
        *this << uint8_t{0xFF} << uint16_t{0xFFFF} << static_cast<uint32_t>(n);
    }
    Write(str.data(), n);
    return *this;
}

CArchive& CArchive::operator>>(uint8_t& n)
{
    Read(&n, 1);
    return *this;
}

CArchive& CArchive::operator>>(uint16_t& n)
{
    uint8_t bytes[2];
    Read(bytes, 2);
    n = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return *this;
}

CArchive& CArchive::operator>>(uint32_t& n)
{
    uint8_t bytes[4];
    Read(bytes, 4);
    n = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
    return *this;
}

CArchive& CArchive::operator>>(int32_t& n)
{
    uint32_t u = 0;
    *this >> u;
    n = static_cast<int32_t>(u);
    return *this;
}

CArchive& CArchive::operator>>(std::string& str)
{
    uint8_t n8 = 0;
    *this >> n8;
    uint32_t n = n8;
    if (n8 == 0xFF) {
        uint16_t n16 = 0;
        *this >> n16;
        n = n16;
        if (n16 == 0xFFFF)
            *this >> n;
    }
    // A length the blob cannot hold marks the archive short instead of
    // asking for gigabytes.
    str.clear();
    char szChunk[256];
    while (n != 0 && !m_bShort) {
        const size_t nTake = std::min<size_t>(n, sizeof szChunk);
        Read(szChunk, nTake);
        str.append(szChunk, nTake);
        n -= static_cast<uint32_t>(nTake);
    }
    return *this;
}
