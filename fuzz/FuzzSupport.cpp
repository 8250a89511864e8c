// Memory files and input reading for the fuzz harnesses.
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

// Puts fuzzed bytes behind a path that can be opened by name, and hands out fuzzed input through
// one cursor that stays within the buffer.
CMemoryFile::CMemoryFile(const uint8_t* pData, size_t nSize) : m_fd(::memfd_create("vorentix-fuzz", MFD_CLOEXEC))
{
    if (m_fd < 0)
        FuzzFailure("memfd_create failed");
    // write may take fewer bytes than asked, so the loop resumes at nDone; empty input leaves an
    // empty file.
    for (size_t nDone = 0; nDone < nSize;) {
        const ssize_t n = ::write(m_fd, pData + nDone, nSize - nDone);
        if (n <= 0)
            FuzzFailure("writing the memory file failed");
        nDone += static_cast<size_t>(n);
    }
    m_strPath = "/proc/self/fd/" + std::to_string(m_fd);
}

CMemoryFile::~CMemoryFile()
{
    ::close(m_fd);
}

uint32_t CInputReader::U32()
{
    return U16() | uint32_t{U16()} << 16;
}

uint16_t CInputReader::U16()
{
    return static_cast<uint16_t>(U8() | U8() << 8);
}

uint8_t CInputReader::U8()
{
    // The cursor stops at m_nSize, so the subtractions in Take and Rest cannot wrap.
    return m_nAt < m_nSize ? m_pData[m_nAt++] : 0;
}

const uint8_t* CInputReader::Take(size_t& nBytes)
{
    // With 4 bytes left, a request for 10 comes back as 4.
    nBytes = std::min(nBytes, m_nSize - m_nAt);
    const uint8_t* p = m_pData + m_nAt;
    m_nAt += nBytes;
    return p;
}

const uint8_t* CInputReader::Rest(size_t& nBytes)
{
    nBytes = m_nSize - m_nAt;
    return Take(nBytes);
}

void FuzzFailure(const char* pszWhat)
{
    std::fprintf(stderr, "fuzz failure: %s\n", pszWhat);
    std::abort();
}
