// Message queue between the worker and the thread that drives a job.
#include "platform/NotifyQueue.h"

#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kPollPeriod{1};

} // namespace

struct CNotifyQueue::Chunk {
    // Slots [0, nCount) are written; a release store of nCount publishes them.
    alignas(64) std::atomic<uint32_t> nCount{0};
    // Set only once the chunk is full, so a reader that finds it null at the
    // end of a full chunk just has nothing more to take yet.
    std::atomic<Chunk*> pNext{nullptr};
    alignas(64) JobMessage slots[kChunkSize];
};

CNotifyQueue::CNotifyQueue() : m_pTail(new Chunk), m_pHead(m_pTail)
{
    // No destructor runs for a constructor that throws: the first chunk
    // must not be lost when the reserve cannot be had.
    std::unique_ptr<Chunk> pFirst(m_pTail);
    m_pReserve = new Chunk;
    m_pTail = pFirst.release();
}

CNotifyQueue::~CNotifyQueue()
{
    for (Chunk* pChunk = m_pHead; pChunk != nullptr;) {
        Chunk* pNext = pChunk->pNext.load(std::memory_order_acquire);
        delete pChunk;
        pChunk = pNext;
    }
    delete m_pSpare.load(std::memory_order_acquire);
    delete m_pReserve;
}

// A pass posts some hundred thousand messages, so the poster needs a new
// chunk about a hundred times a pass; the spare keeps even those off the
// allocator while the reader keeps up.
CNotifyQueue::Chunk* CNotifyQueue::TakeChunk(bool bReserve)
{
    if (Chunk* pSpare = m_pSpare.exchange(nullptr, std::memory_order_acq_rel))
        return pSpare;
    try {
        return new Chunk;
    } catch (const std::bad_alloc&) {
        // Out of memory the worker still posts the end of its pass, which
        // a front end waits for: the reserve is kept for that message.
        if (!bReserve || m_pReserve == nullptr)
            throw;
        return std::exchange(m_pReserve, nullptr);
    }
}

// The poster linked past this chunk before the reader could leave it, so it
// no longer touches it; whichever chunk the exchange hands back was never
// taken by the poster and is the reader's to free.
void CNotifyQueue::RetireChunk(Chunk* pChunk)
{
    pChunk->nCount.store(0, std::memory_order_relaxed);
    pChunk->pNext.store(nullptr, std::memory_order_relaxed);
    delete m_pSpare.exchange(pChunk, std::memory_order_acq_rel);
}

void CNotifyQueue::PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam)
{
    Post(nMessage, wParam, lParam, false);
}

void CNotifyQueue::PostLastMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam)
{
    Post(nMessage, wParam, lParam, true);
}

void CNotifyQueue::Post(unsigned nMessage, uintptr_t wParam, intptr_t lParam, bool bReserve)
{
    if (m_nWritten == kChunkSize) {
        Chunk* pNext = TakeChunk(bReserve);
        m_pTail->pNext.store(pNext, std::memory_order_release);
        m_pTail = pNext;
        m_nWritten = 0;
    }
    m_pTail->slots[m_nWritten] = {nMessage, wParam, lParam};
    m_pTail->nCount.store(++m_nWritten, std::memory_order_release);
}

bool CNotifyQueue::PeekMessage(JobMessage& msg)
{
    if (m_nRead == m_nSeen) {
        if (m_nRead == kChunkSize) {
            Chunk* pNext = m_pHead->pNext.load(std::memory_order_acquire);
            if (pNext == nullptr)
                return false;
            RetireChunk(m_pHead);
            m_pHead = pNext;
            m_nRead = 0;
        }
        m_nSeen = m_pHead->nCount.load(std::memory_order_acquire);
        if (m_nRead == m_nSeen)
            return false;
    }
    msg = m_pHead->slots[m_nRead++];
    return true;
}

JobMessage CNotifyQueue::GetMessage()
{
    JobMessage msg;
    while (!PeekMessage(msg))
        std::this_thread::sleep_for(kPollPeriod);
    return msg;
}
