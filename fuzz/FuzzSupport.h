// Helpers of the fuzz harnesses: fuzzed bytes as files the core opens by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// A file held in memory (memfd), named by its /proc/self/fd path so that the
// core opens, stats and reads it as it does any file on disk.
class CMemoryFile {
public:
    CMemoryFile(const uint8_t* pData, size_t nSize);
    ~CMemoryFile();
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;
    const std::string& Path() const { return m_strPath; }

private:
    int m_fd;
    std::string m_strPath;
};

// Reads the fuzzed input front to back; a read past its end gives zeros.
class CInputReader {
public:
    CInputReader(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}
    uint32_t U32();
    uint16_t U16();
    uint8_t U8();
    // The next nBytes, or what is left when fewer remain.
    const uint8_t* Take(size_t& nBytes);
    const uint8_t* Rest(size_t& nBytes);

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nAt = 0;
};

// Ends the run so that libFuzzer keeps the input: a broken promise of the core.
[[noreturn]] void FuzzFailure(const char* pszWhat);
