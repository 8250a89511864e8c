// The listing file: created (truncated) on open, written line by line through buffers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CListingFile {
public:
    // Throws CFileError when the file cannot be created.
    explicit CListingFile(const std::string& strPath);
    ~CListingFile();
    CListingFile(const CListingFile&) = delete;
    CListingFile& operator=(const CListingFile&) = delete;

    // A failed write is remembered, not thrown: the worker that writes must
    // never unwind. Later writes are dropped once one has failed. Full buffers
    // go to a writer thread, so a failure may show only a few buffers later,
    // and at the latest in Close.
    void Write(const char* pData, size_t nLength);
    // Flushes, waits for the writer thread and closes; returns false if any
    // write or the close failed.
    bool Close();

    bool Failed() const { return Errno() != 0; }
    // The first failed write's errno (or the close's), 0 while none failed.
    int Errno() const { return m_nErrno.load(std::memory_order_acquire); }
    const std::string& Path() const { return m_strPath; }

private:
    struct Buffer {
        char* pData = nullptr; // a piece of m_pBlock
        size_t nUsed = 0;
    };

    // Hands the current buffer to the writer and takes an empty one.
    void HandOver();
    void WriterLoop();
    void WriteAll(const char* pData, size_t nLength);
    void NoteError(int nErrno);

    std::string m_strPath;
    int m_fd = -1;
    std::atomic<int> m_nErrno{0};
    // Every buffer lives in this one large block: a few huge page faults
    // instead of hundreds of small ones.
    char* m_pBlock = nullptr;
    Buffer m_current;

    // Guarded by m_mutex: buffers waiting to be written, in order, and empty
    // ones. Their count is fixed, which bounds the memory and lets the
    // formatting run ahead of the disk by that many buffers only.
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Buffer> m_full;
    std::vector<Buffer> m_empty;
    bool m_bClosing = false;
    std::thread m_writer; // started with the first full buffer
};
