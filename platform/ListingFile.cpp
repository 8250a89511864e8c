// Buffered listing writer over a POSIX file descriptor.
#include "platform/ListingFile.h"

#include "platform/FaultInjection.h"
#include "platform/FileError.h"
#include "platform/LargeBlock.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reserve flushes at most once and then hands out room from the start of the buffer, so a limit
// above the buffer's size would let a line run past its end.
static_assert(CListingFile::kRoomLimit <= CListingFile::kBufferSize);

namespace {

// The calls that put the listing on disk, each of which a fault-injection
// build may fail on purpose (the hooks are constant false otherwise).
ssize_t WriteSome(int fd, const void* pData, size_t nLength)
{
    return fault_injection::WriteFails() ? -1 : ::write(fd, pData, nLength);
}

ssize_t WriteSomeAt(int fd, const void* pData, size_t nLength, off_t nOffset)
{
    return fault_injection::WriteFails() ? -1 : ::pwrite(fd, pData, nLength, nOffset);
}

int CloseFile(int fd)
{
    // The descriptor is closed even when the close is to fail.
    const bool bFail = fault_injection::WriteFails();
    const int nResult = ::close(fd);
    if (bFail) {
        // WriteFails set errno before the real close, which may have changed it since; it is set
        // again so that Close records the injected error.
        errno = ENOSPC;
        return -1;
    }
    return nResult;
}

int RenameFile(const char* pszFrom, const char* pszTo)
{
    return fault_injection::WriteFails() ? -1 : ReplaceByTemporary(pszFrom, pszTo);
}

} // namespace

CListingFile::CListingFile(const std::string& strPath) : m_strPath(strPath), m_pBuffer(nullptr)
{
    m_strFinal = ResolveFinalPath(strPath);
    struct stat st {};
    // A path that does not exist yet fails the stat and takes the temporary's branch, as a regular
    // file does.
    if (::stat(m_strFinal.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe has no folder to put a temporary in, nor any
        // previous listing to keep.
        m_fd = ::open(m_strFinal.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } else {
        m_fd = CreateTemporaryBeside(m_strFinal, m_strTemp);
        m_bRegular = true;
    }
    if (m_fd < 0)
        throw CFileError(strPath, errno);
    m_nSignalSlot = m_strTemp.empty() ? -1 : RegisterTemporary(m_strTemp);
    // The destructor does not run for a constructor that throws, so the descriptor, the temporary
    // and its slot are given up here.
    try {
        m_buffer = CLargeBlock::Scratch(kBufferSize);
    } catch (...) {
        Discard();
        throw;
    }
    m_pBuffer = m_buffer.As<char>();
}

CListingFile::~CListingFile()
{
    // Destroying an open listing publishes it just as Close does, but the result is lost; an owner
    // that wants the old listing kept calls Discard first.
    Close();
}

void CListingFile::Write(const char* pData, size_t nLength)
{
    if (m_fd < 0 || m_nErrno != 0)
        return;
    // With a buffer of 262144 bytes, 262000 used and 200 to add, the sum of 262200 does not fit:
    // the buffer is flushed and the 200 bytes start it afresh.
    if (m_nUsed + nLength > kBufferSize) {
        Flush();
        if (nLength > kBufferSize) {
            // A line larger than the buffer goes out directly.
            m_nUsed = 0;
            while (nLength > 0 && m_nErrno == 0) {
                const ssize_t n = WriteSome(m_fd, pData, nLength);
                if (n < 0) {
                    if (errno != EINTR)
                        m_nErrno = errno;
                    // The loop's condition decides: after EINTR the same bytes are tried again,
                    // after another error m_nErrno ends the loop.
                    continue;
                }
                pData += n;
                nLength -= static_cast<size_t>(n);
                m_nWritten += static_cast<uint64_t>(n);
            }
            return;
        }
    }
    std::memcpy(m_pBuffer + m_nUsed, pData, nLength);
    m_nUsed += nLength;
}

void CListingFile::Flush()
{
    size_t nDone = 0;
    while (nDone < m_nUsed && m_nErrno == 0) {
        const ssize_t n = WriteSome(m_fd, m_pBuffer + nDone, m_nUsed - nDone);
        if (n < 0) {
            if (errno != EINTR)
                m_nErrno = errno;
            continue;
        }
        nDone += static_cast<size_t>(n);
        m_nWritten += static_cast<uint64_t>(n);
    }
    // Emptied after a failure too, so that Reserve still returns room inside the buffer.
    m_nUsed = 0;
}

bool CListingFile::Close()
{
    if (m_fd >= 0) {
        Flush();
        if (CloseFile(m_fd) != 0 && m_nErrno == 0)
            m_nErrno = errno;
        // Makes a second Close, such as the destructor's, skip the work and only repeat the
        // result.
        m_fd = -1;
        if (!m_strTemp.empty()) {
            if (m_nErrno == 0 && RenameFile(m_strTemp.c_str(), m_strFinal.c_str()) != 0)
                m_nErrno = errno;
            if (m_nErrno != 0)
                ::unlink(m_strTemp.c_str());
            // The slot is held until the temporary has been renamed or unlinked.
            ForgetTemporary(m_nSignalSlot);
            m_nSignalSlot = -1;
            m_strTemp.clear();
        }
    }
    return m_nErrno == 0;
}

void CListingFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_nUsed = 0;
    if (!m_strTemp.empty()) {
        ::unlink(m_strTemp.c_str());
        ForgetTemporary(m_nSignalSlot);
        m_nSignalSlot = -1;
        m_strTemp.clear();
    }
}

uint64_t CListingFile::FlushForOffsets()
{
    Flush();
    return m_nWritten;
}

int CListingFile::WriteAt(const char* pData, size_t nLength, uint64_t nOffset) const
{
    return WriteWholeAt(m_fd, pData, nLength, nOffset);
}

int WriteWholeAt(int fd, const char* pData, size_t nLength, uint64_t nOffset)
{
    while (nLength > 0) {
        const ssize_t n = WriteSomeAt(fd, pData, nLength, static_cast<off_t>(nOffset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // No progress without an error would otherwise repeat forever.
        if (n == 0)
            return EIO;
        pData += n;
        nLength -= static_cast<size_t>(n);
        // If 600 of 1000 bytes go out at offset 5000, the next round writes 400 at 5600.
        nOffset += static_cast<uint64_t>(n);
    }
    return 0;
}

void CListingFile::ContinueAt(uint64_t nOffset, int nErrno)
{
    if (m_fd < 0)
        return;
    if (nErrno != 0 && m_nErrno == 0)
        m_nErrno = nErrno;
    // Writes at offsets leave the descriptor's position where it was, so it is moved before Flush
    // writes again. The buffer is not flushed here: bytes still in it would land at nOffset.
    if (::lseek(m_fd, static_cast<off_t>(nOffset), SEEK_SET) < 0 && m_nErrno == 0)
        m_nErrno = errno;
    m_nWritten = nOffset;
}
