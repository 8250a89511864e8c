// An unbounded, ordered message queue: the worker posts, the owner's thread takes.
#pragma once

#include "platform/Notify.h"

#include <atomic>
#include <cstdint>

struct JobMessage {
    unsigned nMessage;
    uintptr_t wParam;
    intptr_t lParam;
};

// Messages live in a chain of fixed-size chunks. The poster fills a slot and
// publishes the chunk's new count; the reader follows the counts and the
// links, and hands each chunk it has finished back as a spare. Neither side
// ever waits for the other: posting takes no lock and makes no system call
// (bar a fresh chunk now and then), and a reader with nothing to take sleeps
// a millisecond and looks again rather than asking the poster to wake it.
//
// Threads: one reader (GetMessage, PeekMessage, the destructor) and one
// poster at a time. Posters may take turns (the pass-1 worker, then the
// pass-2 worker, or the reader itself) only where one's last PostMessage
// happens before the next one's first, as a thread join or an event gives;
// two threads posting at once corrupt the chain.
class CNotifyQueue : public CNotifyTarget {
public:
    // Messages per chunk: the unit the queue grows and is freed by.
    static constexpr uint32_t kChunkSize = 1024;

    CNotifyQueue();
    ~CNotifyQueue() override;
    CNotifyQueue(const CNotifyQueue&) = delete;
    CNotifyQueue& operator=(const CNotifyQueue&) = delete;

    void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) override;
    // Uses a chunk kept aside from the start when no new one can be had.
    void PostLastMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) override;
    // Blocks until a message is there; may see it up to a millisecond late.
    JobMessage GetMessage();
    // Takes a message if one is waiting.
    bool PeekMessage(JobMessage& msg);

private:
    struct Chunk;
    Chunk* TakeChunk(bool bReserve);
    void Post(unsigned nMessage, uintptr_t wParam, intptr_t lParam, bool bReserve);
    void RetireChunk(Chunk* pChunk);

    // Each side's own fields sit on their own cache line, so the poster's
    // stores do not keep pulling the line the reader is working from.
    alignas(64) Chunk* m_pTail;                        // the poster's: the chunk it fills
    uint32_t m_nWritten = 0;                           // the poster's: slots used in m_pTail
    alignas(64) Chunk* m_pHead;                        // the reader's: the chunk it reads
    uint32_t m_nRead = 0;                              // the reader's: slots taken from m_pHead
    uint32_t m_nSeen = 0;                              // the reader's: m_pHead's count when last loaded
    alignas(64) std::atomic<Chunk*> m_pSpare{nullptr}; // a finished chunk for the poster to reuse
    Chunk* m_pReserve = nullptr;                       // the poster's, for when memory runs out
};
