// Buffered listing writer over a POSIX file descriptor, with its writes on a second thread.
#include "platform/ListingFile.h"

#include "platform/FileError.h"
#include "platform/LargeBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Large enough that the system call per flush disappears in the cost of the
// lines, small enough that a buffer is still in the shared cache when the
// writer thread copies it into the kernel: with 1 MiB buffers that copy took
// twice the system time.
constexpr size_t kBufferSize = 256 << 10;
// One being filled, one being written, two ready: formatting and the copy
// into the kernel overlap without either waiting for the other's jitter.
constexpr size_t kBufferCount = 4;
constexpr size_t kBlockBytes = (kBufferCount * kBufferSize + kLargeBlockAlign - 1) & ~(kLargeBlockAlign - 1);
} // namespace

CListingFile::CListingFile(const std::string& strPath) : m_strPath(strPath)
{
    m_pBlock = static_cast<char*>(AllocateLargeBlock(kBlockBytes));
    m_fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const int nErrno = errno;
        FreeLargeBlock(m_pBlock, kBlockBytes);
        throw CFileError(strPath, nErrno);
    }
    m_current.pData = m_pBlock;
}

CListingFile::~CListingFile()
{
    Close();
    FreeLargeBlock(m_pBlock, kBlockBytes);
}

void CListingFile::NoteError(int nErrno)
{
    int nNone = 0;
    m_nErrno.compare_exchange_strong(nNone, nErrno, std::memory_order_acq_rel);
}

void CListingFile::Write(const char* pData, size_t nLength)
{
    if (m_fd < 0 || Failed())
        return;
    // A piece larger than the buffer goes through in buffer-sized parts.
    while (nLength > 0) {
        if (m_current.nUsed == kBufferSize)
            HandOver();
        const size_t nPart = std::min(nLength, kBufferSize - m_current.nUsed);
        std::memcpy(m_current.pData + m_current.nUsed, pData, nPart);
        m_current.nUsed += nPart;
        pData += nPart;
        nLength -= nPart;
    }
}

void CListingFile::HandOver()
{
    std::unique_lock lock(m_mutex);
    if (!m_writer.joinable()) {
        for (size_t i = 1; i < kBufferCount; ++i)
            m_empty.push_back(Buffer{m_pBlock + i * kBufferSize, 0});
        m_writer = std::thread([this] { WriterLoop(); });
    }
    m_full.push_back(std::move(m_current));
    m_cond.notify_all();
    m_cond.wait(lock, [this] { return !m_empty.empty(); });
    m_current = std::move(m_empty.back());
    m_empty.pop_back();
    m_current.nUsed = 0;
}

void CListingFile::WriterLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cond.wait(lock, [this] { return !m_full.empty() || m_bClosing; });
        if (m_full.empty())
            return; // closing, and everything handed over is written
        Buffer buffer = std::move(m_full.front());
        m_full.erase(m_full.begin());
        lock.unlock();
        WriteAll(buffer.pData, buffer.nUsed);
        lock.lock();
        m_empty.push_back(std::move(buffer));
        m_cond.notify_all();
    }
}

void CListingFile::WriteAll(const char* pData, size_t nLength)
{
    // After a failure the rest is dropped: the file is incomplete anyway.
    while (nLength > 0 && !Failed()) {
        const ssize_t n = ::write(m_fd, pData, nLength);
        if (n < 0) {
            if (errno != EINTR)
                NoteError(errno);
            continue;
        }
        pData += n;
        nLength -= static_cast<size_t>(n);
    }
}

bool CListingFile::Close()
{
    if (m_fd < 0)
        return !Failed();
    if (m_writer.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_full.push_back(std::move(m_current));
            m_bClosing = true;
        }
        m_cond.notify_all();
        m_writer.join();
    } else {
        WriteAll(m_current.pData, m_current.nUsed);
    }
    m_current = Buffer{};
    m_full.clear();
    m_empty.clear();
    if (::close(m_fd) != 0)
        NoteError(errno);
    m_fd = -1;
    return !Failed();
}
