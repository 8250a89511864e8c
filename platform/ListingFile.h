// The listing file: written line by line through a buffer into a temporary beside it, which replaces
// the listing only when closed without a failure.
#pragma once

#include "platform/LargeBlock.h"

#include <cstddef>
#include <cstdint>
#include <string>

#ifndef VORENTIX_SMALL_BUFFERS
// Large enough that the system call per flush disappears in the cost of the
// lines, small enough to stay in the cache between flushes. Not a huge page:
// a run that lists in parts writes little more than its first and last lines
// here, and every fresh page is zeroed (and on a virtual machine first backed
// by the host) whether it is filled or not.
inline constexpr size_t kListingBufferSize = size_t{256} << 10;
#else
// The fuzz and fault-injection builds: a run over a few bytes does not pay
// for a huge page, and even a small listing is flushed several times.
inline constexpr size_t kListingBufferSize = size_t{8} << 10;
#endif

// Writes all nLength bytes at nOffset of fd, as a listing's parts are
// written; any thread may call it. Returns 0 or the errno of the failure.
int WriteWholeAt(int fd, const char* pData, size_t nLength, uint64_t nOffset);

class CListingFile {
public:
    // Throws CFileError when the file cannot be created. A regular file (or
    // a new one) is written as a hidden temporary in its folder, so that the
    // previous listing stays whole until Close; anything else (a device, a
    // pipe) is written directly.
    explicit CListingFile(const std::string& strPath);
    ~CListingFile();
    CListingFile(const CListingFile&) = delete;
    CListingFile& operator=(const CListingFile&) = delete;

    // A failed write is remembered, not thrown: the worker that writes must
    // never unwind. Later writes are dropped once one has failed.
    void Write(const char* pData, size_t nLength);
    // Room for nLength bytes (at most kRoomLimit) at the end of the buffer,
    // to be filled in place and then counted by Commit: a line built there
    // is not copied again.
    char* Reserve(size_t nLength)
    {
        if (m_nUsed + nLength > kBufferSize)
            Flush();
        return m_pBuffer + m_nUsed;
    }
    void Commit(size_t nLength)
    {
        // After a failure or the close the bytes are dropped, as Write drops them.
        if (m_fd >= 0 && m_nErrno == 0)
            m_nUsed += nLength;
    }
    static constexpr size_t kRoomLimit = 4096;
    static constexpr size_t kBufferSize = kListingBufferSize;
    // Flushes and closes; returns false if any write or the close failed.
    // Without a failure the temporary replaces the listing; with one it is
    // removed and the previous listing stays as it was.
    bool Close();
    // Closes and removes the temporary: the previous listing stays.
    void Discard();

    // For threads that write parts of the listing at once, each at its own
    // place: only a regular file can be written so.
    bool WritableAtOffsets() const { return m_bRegular && m_fd >= 0 && m_nErrno == 0; }
    // Flushes the buffer; returns where the next byte goes.
    uint64_t FlushForOffsets();
    // Writes at nOffset without moving the file's position or touching this
    // object: any thread may call it. Returns 0 or the errno of the failure.
    int WriteAt(const char* pData, size_t nLength, uint64_t nOffset) const;
    // After writes at offsets: the listing goes on at nOffset; a failure of
    // those writes (nErrno) is remembered as a failed Write would be.
    void ContinueAt(uint64_t nOffset, int nErrno);

    bool Failed() const { return m_nErrno != 0; }
    int Errno() const { return m_nErrno; }
    const std::string& Path() const { return m_strPath; }

private:
    void Flush();

    std::string m_strPath;
    int m_fd = -1;
    int m_nErrno = 0;
    bool m_bRegular = false; // a regular file: parts may be written at their offsets
    std::string m_strFinal;  // where the temporary goes when closed
    std::string m_strTemp;   // the temporary, or empty when writing directly
    int m_nSignalSlot = -1;  // the temporary's clean-up slot
    uint64_t m_nWritten = 0;
    size_t m_nUsed = 0;
    CLargeBlock m_buffer;
    char* m_pBuffer;
};
