// Serialisable objects, a memory file and the archive that writes them into bytes and reads them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CArchive;

// Base of objects that can be stored as a blob.
class CObject {
public:
    virtual ~CObject() = default;
    virtual void Serialize(CArchive&) {}
};

// A growable byte buffer with a read and write position.
class CMemFile {
public:
    CMemFile() = default;
    explicit CMemFile(std::vector<uint8_t> bytes) : m_data(std::move(bytes)) {}

    void Write(const void* pBuf, size_t nCount);
    // Reads at most nCount bytes; returns how many it read.
    size_t Read(void* pBuf, size_t nCount);
    // Hands the bytes over and leaves the file empty.
    std::vector<uint8_t> Detach();

private:
    std::vector<uint8_t> m_data;
    size_t m_nPos = 0;
};

// Little-endian fields in the order the object writes them, nothing else. A
// read beyond the end yields zeros and marks the archive short, so a blob
// that is too small for its object can be told from a good one.
class CArchive {
public:
    enum Mode { store, load };
    CArchive(CMemFile& file, Mode nMode) : m_file(file), m_nMode(nMode) {}

    bool IsStoring() const { return m_nMode == store; }
    bool IsShort() const { return m_bShort; }

    void Write(const void* pBuf, size_t nCount) { m_file.Write(pBuf, nCount); }
    void Read(void* pBuf, size_t nCount);

    CArchive& operator<<(uint8_t n);
    CArchive& operator<<(uint16_t n);
    CArchive& operator<<(uint32_t n);
    CArchive& operator<<(int32_t n) { return *this << static_cast<uint32_t>(n); }
    // Length first (one byte, or FF and two bytes, or FFFF and four), then the characters.
    CArchive& operator<<(const std::string& str);

    CArchive& operator>>(uint8_t& n);
    CArchive& operator>>(uint16_t& n);
    CArchive& operator>>(uint32_t& n);
    CArchive& operator>>(int32_t& n);
    CArchive& operator>>(std::string& str);

private:
    CMemFile& m_file;
    Mode m_nMode;
    bool m_bShort = false;
};
