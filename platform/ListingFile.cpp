// Buffered listing writer over a POSIX file descriptor.
#include "platform/ListingFile.h"

#include "platform/FileError.h"
#include "platform/LargeBlock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(CListingFile::kRoomLimit <= CListingFile::kBufferSize);
static_assert(CListingFile::kBufferSize == kLargeBlockAlign, "one huge page");

CListingFile::CListingFile(const std::string& strPath) : m_strPath(strPath), m_pBuffer(nullptr)
{
    // A regular file is not truncated here but written over and cut to its
    // new length when closed: dropping the previous listing's pages at once
    // costs a third of a second per gigabyte, and writing into pages the
    // file already has costs less than allocating fresh ones.
    m_fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw CFileError(strPath, errno);
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
        m_bCutAtClose = true;
    m_buffer = CLargeBlock::Scratch(kBufferSize);
    m_pBuffer = m_buffer.As<char>();
}

CListingFile::~CListingFile()
{
    Close();
}

void CListingFile::Write(const char* pData, size_t nLength)
{
    if (m_fd < 0 || m_nErrno != 0)
        return;
    if (m_nUsed + nLength > kBufferSize) {
        Flush();
        if (nLength > kBufferSize) {
            // A line larger than the buffer goes out directly.
            m_nUsed = 0;
            while (nLength > 0 && m_nErrno == 0) {
                const ssize_t n = ::write(m_fd, pData, nLength);
                if (n < 0) {
                    if (errno != EINTR)
                        m_nErrno = errno;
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
        const ssize_t n = ::write(m_fd, m_pBuffer + nDone, m_nUsed - nDone);
        if (n < 0) {
            if (errno != EINTR)
                m_nErrno = errno;
            continue;
        }
        nDone += static_cast<size_t>(n);
        m_nWritten += static_cast<uint64_t>(n);
    }
    m_nUsed = 0;
}

bool CListingFile::Close()
{
    if (m_fd >= 0) {
        Flush();
        // Also after a failed write: what remains of the previous listing
        // behind what was written must go.
        if (m_bCutAtClose && ::ftruncate(m_fd, static_cast<off_t>(m_nWritten)) != 0 && m_nErrno == 0)
            m_nErrno = errno;
        if (::close(m_fd) != 0 && m_nErrno == 0)
            m_nErrno = errno;
        m_fd = -1;
    }
    return m_nErrno == 0;
}

uint64_t CListingFile::FlushForOffsets()
{
    Flush();
    return m_nWritten;
}

int CListingFile::WriteAt(const char* pData, size_t nLength, uint64_t nOffset) const
{
    while (nLength > 0) {
        const ssize_t n = ::pwrite(m_fd, pData, nLength, static_cast<off_t>(nOffset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        pData += n;
        nLength -= static_cast<size_t>(n);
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
    if (::lseek(m_fd, static_cast<off_t>(nOffset), SEEK_SET) < 0 && m_nErrno == 0)
        m_nErrno = errno;
    m_nWritten = nOffset;
}
