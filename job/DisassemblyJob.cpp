// The disassembly job: loading, the worker loop and the code step.
#include "job/DisassemblyJob.h"

#include "job/JobFailure.h"
#include "labels/LabelTable.h"
#include "platform/FileError.h"
#include "platform/InputFile.h"
#include "platform/LargeBlock.h"
#include "regions/RegionDefinitions.h"

#include <algorithm>
#include <span>
#include <utility>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Spare zero bytes behind the image: a word starting at one of the last three
// bytes reads into them, so a listing never depends on memory nobody wrote.
constexpr size_t kSpareBytes = 256;

class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads the whole image into a block with spare zero bytes behind it. The
// block is large, so that a big image costs a few huge page faults rather
// than one fault per 4 KiB, each of which is dear on a virtual machine; it
// comes zeroed, spare bytes included.
CLargeBlock LoadImage(const std::string& strPath, uint32_t& nLength)
{
    InputFileId id;
    std::string strCause;
    CFileDescriptor fd(OpenInputFile(strPath, UINT64_MAX, id, strCause));
    if (fd.Get() < 0)
        throw CFileError(strPath, errno, strCause);
    struct stat st {};
    st.st_size = static_cast<off_t>(id.nSize);
    if (static_cast<uint64_t>(st.st_size) > kMostImageBytes)
        throw CFileError(strPath, EFBIG,
                         "image too large (" + std::to_string(st.st_size) + " bytes; at most 4294967040)");
    nLength = static_cast<uint32_t>(st.st_size);
    if (nLength == 0)
        return {};
    CLargeBlock loaded = CLargeBlock::Zeroed(WholeLargePages(nLength + kSpareBytes));
    const int64_t nDone = ReadIntoZeroed(fd.Get(), loaded.As<uint8_t>(), nLength);
    if (nDone < 0)
        throw CFileError(strPath, errno);
    if (nDone < nLength)
        throw CFileError(strPath, EIO, "file shrank while it was read");
    // The spare bytes are zero already: writing them would only cost a
    // fresh page when the image fills its last one exactly.
    return loaded;
}

} // namespace

CDisassemblyJob::CDisassemblyJob(const std::string& strSourcePath, uint32_t nStart, uint32_t nEnd,
                                 uint32_t nBaseAddress, const std::string& strOutPath, const std::string& strDefPath,
                                 CNotifyTarget* pDialog)
    : m_pDialog(pDialog), m_strOutPath(strOutPath)
{
    m_nPos = nStart;
    m_nEnd = nEnd;
    g_nBaseAddress = nBaseAddress;
    g_pLabels = nullptr;
    g_pDefinitions = nullptr;
    try {
        if (!strSourcePath.empty() && !strOutPath.empty()) {
            // The dialog's listing name is typed freely: it may name an input.
            if (std::optional<std::string> strOver = OutputOverwritesInput(
                    strOutPath, "the listing", {{strSourcePath, "the image"}, {strDefPath, "the definition file"}}))
                throw CFileError(strOutPath, 0, *strOver);
            CLargeBlock image = LoadImage(strSourcePath, m_nLength);
            m_pOutFile = std::make_unique<CListingFile>(strOutPath);
            m_pListingWriter = std::make_unique<CListingWriter>(*m_pOutFile);
            m_pWriter = m_pListingWriter.get();
            m_image = std::move(image);
            m_pData = m_image.As<uint8_t>();
        }
        // Without an image (also when no paths were given) the span is empty, so
        // a job started by mistake reads nothing and still ends its passes.
        ResetSpan(nStart, nEnd);
        m_run = {m_pData, m_nLength, nBaseAddress, m_nPos, m_nEnd, JobByteOrder()};
        g_pLabels = new CLabelTable(nBaseAddress, m_nLength);
        g_pDefinitions = new RegionDefinitions(strDefPath, g_pLabels);
    } catch (const std::bad_alloc&) {
        DiscardListing();
        ReleaseAll();
        throw COutOfMemory("loading");
    } catch (...) {
        DiscardListing();
        ReleaseAll();
        throw;
    }
}

CDisassemblyJob::~CDisassemblyJob()
{
    StopWorker();
    // A job destroyed unfinished (the dialog's Cancel) leaves the listing as
    // far as it got; one that failed leaves the previous listing.
    if (m_pOutFile && Failure() != 0)
        m_pOutFile->Discard();
    ReleaseAll();
}

void CDisassemblyJob::ReleaseAll()
{
    m_image.Free();
    m_pData = nullptr;
    m_pWriter = nullptr;
    m_pListingWriter.reset();
    if (m_pOutFile)
        m_pOutFile->Close();
    m_pOutFile.reset();
    delete g_pLabels;
    g_pLabels = nullptr;
    delete g_pDefinitions;
    g_pDefinitions = nullptr;
}

void CDisassemblyJob::StopWorker()
{
    if (m_bRunning != 0) {
        m_evStop.SetEvent();
        m_evDone.Wait();
        m_evStop.ResetEvent();
    }
    m_pThread.reset();
}

void CDisassemblyJob::ResetSpan(uint32_t nStart, uint32_t nEnd)
{
    m_nPos = nStart;
    m_nEnd = nEnd;
    if (m_nLength == 0) {
        // No image: an empty span, so each pass reports its end at once
        // without reading a byte.
        m_nPos = 1;
        m_nEnd = 0;
    } else if (m_nEnd >= m_nLength) {
        m_nEnd = m_nLength - 1;
    }
}

void CDisassemblyJob::BeginPass(int nPass)
{
    g_nLines = 0;
    g_nPass = nPass;
    // The run as this pass reads it: the byte order and the base are the
    // job's from its start, whatever a front end sets for the next job; the
    // span is the one the hand-over put back.
    m_run.pData = m_pData;
    m_run.nLength = m_nLength;
    m_run.nStart = m_nPos;
    m_run.nEnd = m_nEnd;
    m_bEndPosted = false;
    m_nPartsInParallel = 0;
    // Pass 1 has gathered every reference and name: the table is built once
    // and from here on only read, through the cursor of the thread that lists.
    m_labels = CLabelCursor::Gathering(g_pLabels);
    if (nPass == 2) {
        if (g_pLabels != nullptr)
            g_pLabels->Freeze();
        m_labels = CLabelCursor::Reading(g_pLabels);
    }
}

CWorkerThread* CDisassemblyJob::StartPass(int nPass)
{
    try {
        BeginPass(nPass);
    } catch (const std::bad_alloc&) {
        // Freezing the table ran out of memory. This runs on a front end's
        // thread, in the dialog inside Qt's event loop, which must not see an
        // exception: the pass fails as a worker's pass does.
        FailPass(ENOMEM);
        return nullptr;
    }
    m_pThread.reset(); // the previous worker has left its loop; collect it
    m_bRunning = 1;
    try {
        m_pThread = std::make_unique<CWorkerThread>([this] { JobThreadProc(this); });
    } catch (const std::system_error& e) {
        m_bRunning = 0;
        FailPass(e.code().value() != 0 ? e.code().value() : EAGAIN);
    } catch (const std::bad_alloc&) {
        m_bRunning = 0;
        FailPass(ENOMEM);
    }
    return m_pThread.get();
}

unsigned CDisassemblyJob::JobThreadProc(CDisassemblyJob* pJob)
{
    pJob->m_bRunning = 1;
    try {
        pJob->RunPass();
    } catch (const std::bad_alloc&) {
        pJob->FailPass(ENOMEM);
    }
    pJob->m_bRunning = 0;
    pJob->m_evDone.SetEvent();
    return 0;
}

void CDisassemblyJob::RunPass()
{
    m_pRegion = g_pDefinitions != nullptr ? g_pDefinitions->m_pRegions : nullptr;
    GatherCodeInParallel();
    GatherRegionsInParallel();
    ListCodeInParallel();
    ListRegionsInParallel();
    while (!m_evStop.Test()) {
        // Once a write has failed nothing more can reach the listing: the
        // pass ends here rather than making text for nobody.
        if (WriteFailed()) {
            FailPass(m_pOutFile->Errno(), true);
            return;
        }
        if (Step() == 0)
            break;
    }
}

void CDisassemblyJob::FailPass(int nErrno, bool bListing)
{
    m_nFailedPass = g_nPass;
    m_bListingFailed = bListing;
    m_nFailure.store(nErrno, std::memory_order_release);
    m_bEndPosted = true;
    // Beyond any span, so that a front end hears of it as of an end.
    if (m_pDialog != nullptr)
        m_pDialog->PostLastMessage(WM_JOB_PROGRESS, 0xFFFFFFFFu, g_nPass);
}

CFileError CDisassemblyJob::FailureError() const
{
    if (m_bListingFailed)
        return CFileError(m_strOutPath, Failure());
    if (Failure() == ENOMEM)
        return COutOfMemory("pass " + std::to_string(m_nFailedPass));
    return CFileError("pass " + std::to_string(m_nFailedPass), Failure(),
                      std::string("cannot start a thread: ") + std::strerror(Failure()));
}

void CDisassemblyJob::Post(unsigned nMessage, uintptr_t wParam, intptr_t lParam)
{
    if (m_pDialog != nullptr)
        m_pDialog->PostMessage(nMessage, wParam, lParam);
}

void CDisassemblyJob::PostPosition()
{
    if (m_bEndPosted)
        return;
    if (m_nPos > m_nEnd)
        m_bEndPosted = true;
    Post(WM_JOB_PROGRESS, m_nPos, g_nPass);
}

int CDisassemblyJob::IdleStep()
{
    if (!m_bEndPosted) {
        m_bEndPosted = true;
        Post(WM_JOB_PROGRESS, m_nPos, g_nPass);
    }
    // Sleeps 10 ms, but a stop request ends the sleep at once: the owner
    // waiting to start the next pass need not wait out the nap.
    m_evStop.WaitFor(std::chrono::milliseconds(s_nIdleMilliseconds));
    return 1;
}

void CDisassemblyJob::AfterCodeItems(uint64_t nCount)
{
    while (nCount > 0) {
        // The next item that posts: the line count's next hundred, the first
        // position past the end, or the next position divisible by 100 (one
        // in 25 words, none for words off the 4-byte grid).
        uint64_t nNext = 100 - static_cast<uint32_t>(g_nLines) % 100;
        nNext = std::min<uint64_t>(nNext, m_nPos < m_nEnd ? (m_nEnd - m_nPos) / 4 + 1 : 1);
        const uint32_t nToHundred = (100 - m_nPos % 100) % 100;
        if (nToHundred % 4 == 0)
            nNext = std::min<uint64_t>(nNext, nToHundred == 0 ? 25 : nToHundred / 4);
        const uint64_t nQuiet = std::min(nNext - 1, nCount);
        g_nLines += static_cast<int32_t>(nQuiet);
        m_nPos += static_cast<uint32_t>(4 * nQuiet);
        nCount -= nQuiet;
        if (nCount == 0)
            break;
        m_nPos += 4;
        AfterCodeItem();
        --nCount;
    }
}

void CDisassemblyJob::SetItemWriter(CItemWriter* pWriter)
{
    m_pWriter = pWriter != nullptr ? pWriter : m_pListingWriter.get();
}

void CDisassemblyJob::WriteItem(RegionKind kind, uint32_t nPos, uint32_t nBytes)
{
    if (g_nPass != 2 || m_pWriter == nullptr)
        return;
    const std::span<const uint8_t> bytes =
        nBytes != 0 ? std::span<const uint8_t>(m_pData + nPos, nBytes) : std::span<const uint8_t>();
    m_pWriter->WriteRegionItem({kind, nPos, m_run.Address(nPos), bytes, m_strLine});
}

int CDisassemblyJob::CodeStep()
{
    if (m_nPos > m_nEnd)
        return IdleStep();
    if (g_nPass == 2 && m_pWriter != nullptr) {
        WriteCodeItem();
    } else if (g_nPass == 1) {
        NoteCodeTarget(); // pass 1 reads no label and writes nothing
    } else {
        // Nothing to write to: the table is still asked what a listing
        // would ask, so that it ends the pass as it would have.
        m_strLine.clear();
        AppendAddressPrefix(m_strLine, m_labels, m_nPos, m_run.nBase);
        AppendCodeLine(m_strLine);
    }
    AfterCodeItem();
    return 1;
}

bool CDisassemblyJob::CloseListing()
{
    return m_pOutFile ? m_pOutFile->Close() : true;
}

void CDisassemblyJob::DiscardListing()
{
    if (m_pOutFile)
        m_pOutFile->Discard();
}
