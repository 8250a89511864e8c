// Pass 2 of a run without regions, listed by two threads at once.
//
// The span is cut into parts of equal item counts; the job's worker lists the
// even parts and a helper the odd ones, each into a buffer of its own. A part
// takes its place in the listing as soon as the part before it has taken its
// own (its length is then known), and its thread writes it there while the
// other goes on: both cores make text, and each writes what is still in its
// own cache. Only the job's worker posts notifications, for each part in
// order, exactly as the steps would have.
#include "job/DisassemblyJob.h"

#include "job/CodeItem.h"
#include "labels/LabelTable.h"
#include "platform/LargeBlock.h"
#include "platform/WorkerThread.h"
#include "regions/RegionDefinitions.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A part's text, grown as it needs; offers what the listing's buffer offers.
class CPartText {
public:
    CPartText() { Grow(kLargeBlockAlign); }

    char* Reserve(size_t nLength)
    {
        if (m_nUsed + nLength > m_nSize)
            Grow(m_nUsed + nLength);
        return m_pData + m_nUsed;
    }
    void Commit(size_t nLength) { m_nUsed += nLength; }
    void Write(const char* pData, size_t nLength)
    {
        std::memcpy(Reserve(nLength), pData, nLength);
        m_nUsed += nLength;
    }
    void Clear() { m_nUsed = 0; }
    const char* Data() const { return m_pData; }
    size_t Size() const { return m_nUsed; }

private:
    void Grow(size_t nAtLeast)
    {
        size_t nSize = std::max(m_nSize * 2, kLargeBlockAlign);
        while (nSize < nAtLeast)
            nSize *= 2;
        CLargeBlock grown = CLargeBlock::Scratch(nSize);
        if (m_nUsed != 0)
            std::memcpy(grown.As<char>(), m_pData, m_nUsed);
        m_block = std::move(grown);
        m_pData = m_block.As<char>();
        m_nSize = nSize;
    }

    CLargeBlock m_block;
    char* m_pData = nullptr;
    size_t m_nSize = 0;
    size_t m_nUsed = 0;
};

// The order in which parts take their place in the listing, and where the
// listing stops being written in parallel.
class CPartOrder {
public:
    explicit CPartOrder(uint64_t nOffset) : m_nOffset(nOffset) {}

    // Waits until every part before nPart has its place, then gives nPart
    // the next nLength bytes. False when the parallel listing halted before
    // nPart: it must not be written.
    bool TakePlace(uint64_t nPart, size_t nLength, uint64_t& nOffset)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_nPlaced == nPart || m_nHalt <= nPart; });
        if (m_nHalt <= nPart)
            return false;
        nOffset = m_nOffset;
        m_nOffset += nLength;
        ++m_nPlaced;
        m_changed.notify_all();
        return true;
    }
    // No part from nPart on takes a place.
    void Halt(uint64_t nPart)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nHalt = std::min(m_nHalt, nPart);
        m_changed.notify_all();
    }
    bool HaltedAt(uint64_t nPart)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nHalt <= nPart;
    }
    // A write failed: remembered, and the listing goes on without threads.
    void Fail(uint64_t nPart, int nErrno)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nErrno == 0)
            m_nErrno = nErrno;
        m_nHalt = std::min(m_nHalt, nPart + 1);
        m_changed.notify_all();
    }
    uint64_t Placed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nPlaced;
    }
    uint64_t Offset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nOffset;
    }
    int Errno()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nErrno;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_nPlaced = 0; // parts with their place, always the first ones
    uint64_t m_nOffset;     // where the next part goes
    uint64_t m_nHalt = std::numeric_limits<uint64_t>::max();
    int m_nErrno = 0;
};

// What both threads list: the span's items, cut into parts.
struct SpanParts {
    const uint8_t* pData;
    uint32_t nFirst; // file position of the first item
    uint64_t nItems; // items in the span
    uint64_t nPartItems;
    uint64_t nParts;
    const CListingFile* pListing;
    CPartOrder* pOrder;

    uint64_t ItemsOf(uint64_t nPart) const { return std::min(nPartItems, nItems - nPart * nPartItems); }
};

// Lists the parts nPart, nPart + 2, ... of the span; calls fnPlaced(nPlaced)
// after each part took its place, with the number of parts placed so far.
// Returns at the end or when the parallel listing halts. Only the job's own
// worker watches pStop (the helper gets null): asking consumes the request.
// Returns true when it consumed one.
template <class FnPlaced>
bool ListParts(const SpanParts& span, uint64_t nPart, CEvent* pStop, FnPlaced fnPlaced)
{
    bool bStopped = false;
    try {
        // Each thread reads the frozen table through a cursor of its own.
        CLabelCursor labels(*g_pLabels);
        CPartText text;
        code_item::CAddressColumn column;
        std::string strScratch;
        for (; nPart < span.nParts; nPart += 2) {
            if (span.pOrder->HaltedAt(nPart))
                break;
            if (pStop != nullptr && pStop->Test()) {
                bStopped = true;
                span.pOrder->Halt(nPart);
                break;
            }
            text.Clear();
            const uint32_t nPos = span.nFirst + static_cast<uint32_t>(nPart * span.nPartItems * 4);
            const uint64_t nCount = span.ItemsOf(nPart);
            for (uint64_t i = 0; i < nCount; ++i)
                code_item::WriteItem(text, span.pData, nPos + static_cast<uint32_t>(i * 4), labels, column, strScratch);
            // A target pass 1 did not see is a label from there on, for the
            // rest of the listing, which this thread's cursor cannot tell
            // the other: the steps list this part again, alone.
            if (labels.AddedLate()) {
                span.pOrder->Halt(nPart);
                break;
            }
            uint64_t nOffset;
            if (!span.pOrder->TakePlace(nPart, text.Size(), nOffset))
                break;
            if (const int nErrno = span.pListing->WriteAt(text.Data(), text.Size(), nOffset)) {
                span.pOrder->Fail(nPart, nErrno);
                break;
            }
            fnPlaced(span.pOrder->Placed());
        }
    } catch (...) {
        // Out of memory: the steps list what is left, alone, as they would have.
        span.pOrder->Halt(nPart);
    }
    return bStopped;
}

} // namespace

void CDisassemblyJob::ListCodeInParallel()
{
    if (g_nPass != 2 || g_pLabels == nullptr || !m_pOutFile || !m_pOutFile->WritableAtOffsets() || m_pData == nullptr ||
        m_nPos > m_nEnd)
        return;
    // The parts are the listing's text: another writer takes the steps.
    if (m_pWriter != m_pListingWriter.get())
        return;
    if (g_pDefinitions != nullptr && g_pDefinitions->m_pRegions != nullptr)
        return;
    if (std::thread::hardware_concurrency() < 2)
        return;
    const uint64_t nItems = (uint64_t{m_nEnd} - m_nPos) / 4 + 1;
    if (nItems < s_nParallelLeastItems || s_nPartItems == 0)
        return;

    CPartOrder order(m_pOutFile->FlushForOffsets());
    SpanParts span{m_pData,          m_nPos, nItems, s_nPartItems, (nItems + s_nPartItems - 1) / s_nPartItems,
                   m_pOutFile.get(), &order};

    // The notifications of the parts placed so far, each item's as its step
    // would have posted them. The last part's, which end the pass, wait until
    // both threads are done and the listing knows its length: whoever hears
    // of the end may close it at once.
    uint64_t nPosted = 0;
    auto postUpTo = [&](uint64_t nPlaced) {
        for (; nPosted < nPlaced; ++nPosted) {
            for (uint64_t i = span.ItemsOf(nPosted); i > 0; --i) {
                m_nPos += 4;
                AfterCodeItem();
            }
        }
    };
    std::unique_ptr<CWorkerThread> pHelper;
    try {
        pHelper = std::make_unique<CWorkerThread>([&span] { ListParts(span, 1, nullptr, [](uint64_t) {}); });
    } catch (...) {
        return; // no thread to be had: the steps list the span alone
    }
    const bool bStopped =
        ListParts(span, 0, &m_evStop, [&](uint64_t nPlaced) { postUpTo(std::min(nPlaced, span.nParts - 1)); });
    pHelper->Join();
    m_pOutFile->ContinueAt(order.Offset(), order.Errno());
    postUpTo(order.Placed());
    // The request stays for the worker's loop, which ends on it.
    if (bStopped)
        m_evStop.SetEvent();
}
