// Pass 2 listed by several threads at once, in parts, each written at its place in the listing.
//
// The span is cut into parts; the job's worker and the scheduler's threads
// (platform/Scheduler.h) each list the next part none has claimed yet, into
// a buffer of its own. A part takes its place in the listing as soon as the
// part before it has taken its own (its offset is then known), and its
// thread writes it while the others go on making their next parts: every
// core makes text, and each writes what is still in its own cache. Only
// the job's worker posts notifications, for each part in order once it and
// every part before it are written, exactly as the steps would have. What a part is (a run of code words, or a stretch
// of the region walk) is the lister's business; the order, the writing, a stop request and a failed write are handled
// here alike for both.
#pragma once

#include "platform/Event.h"
#include "platform/LargeBlock.h"
#include "platform/ListingFile.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace listing_parts {

// Threads a pass of the listing takes at most, below the scheduler's cap.
// Its text goes into one file, whose writes the file system takes one at a
// time (ext4 holds the file's lock for each): on the 32 MiB image, copying
// the finished listing alone takes about 200 ms, 220 and 250 ms with two and
// four writers at once, while making its text takes one thread about 300 ms.
// Beyond a few threads the others only wait for their turn to write, and on a
// busy machine each of them is one more that can be descheduled while the
// others wait for its part (bench/README.md, "Threads").
constexpr size_t kMostThreads = 4;

// The threads a pass of nParts parts is given: the calling one included.
inline size_t ThreadsFor(uint64_t nParts)
{
    return static_cast<size_t>(std::min<uint64_t>({nParts, scheduler::Threads(), kMostThreads}));
}

// A notification a part's steps would have posted: the position when
// nCodeItems is 0, else that many code items, the first leaving nPos.
struct PartNote {
    uint32_t nPos;
    uint32_t nCodeItems;
};

// A part's text, grown as it needs; offers what the listing's buffer offers.
class CPartText {
public:
    // A part's text is a few hundred KiB: its first block is that, on small
    // pages, so that only what a part fills is ever zeroed, rather than the
    // whole of a huge page.
    CPartText() { Grow(kFirstSize); }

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
        size_t nSize = std::max(m_nSize * 2, kFirstSize);
        while (nSize < nAtLeast)
            nSize *= 2;
        CLargeBlock grown = CLargeBlock::Scratch(nSize);
        if (m_nUsed != 0)
            std::memcpy(grown.As<char>(), m_pData, m_nUsed);
        m_block = std::move(grown);
        m_pData = m_block.As<char>();
        m_nSize = nSize;
    }

    static constexpr size_t kFirstSize = size_t{384} << 10;

    CLargeBlock m_block;
    char* m_pData = nullptr;
    size_t m_nSize = 0;
    size_t m_nUsed = 0;
};

// Where the threads' parts stop: no part from the halt on is made or used.
// Every thread asks before each part, so the halt is read without the lock.
class CPartHalt {
public:
    // No part from nPart on is made or used.
    void Halt(uint64_t nPart)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        LowerHalt(nPart);
        m_changed.notify_all();
    }
    bool HaltedAt(uint64_t nPart) const { return m_nHalt.load(std::memory_order_acquire) <= nPart; }

    // The next part no thread has claimed yet. Parts are claimed in order by
    // threads that run, so a part that waits for the one before it waits only
    // for a part that is being made.
    uint64_t Claim() { return m_nClaimed.fetch_add(1, std::memory_order_relaxed); }

protected:
    // With m_mutex held.
    void LowerHalt(uint64_t nPart)
    {
        if (nPart < m_nHalt.load(std::memory_order_relaxed))
            m_nHalt.store(nPart, std::memory_order_release);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<uint64_t> m_nHalt{std::numeric_limits<uint64_t>::max()}; // changed with m_mutex held
    std::atomic<uint64_t> m_nClaimed{0};
};

// The order in which parts take their place in the listing, and where the
// listing stops being written in parallel.
class CPartOrder : public CPartHalt {
public:
    CPartOrder(uint64_t nParts, uint64_t nOffset) : m_written(nParts, 0), m_nOffset(nOffset) {}

    void Halt(uint64_t nPart)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        LowerHalt(nPart);
        WakeAll();
    }

    // Waits until every part before nPart has its place, then gives nPart
    // the next nLength bytes; with bLast, no part behind it takes one. False
    // when the parallel listing halted before nPart: it must not be written.
    // A part's place is known once the parts before it are made, not
    // written: the threads' writes follow each other into the file as fast
    // as the file system takes them, none waiting for another to wake.
    bool TakePlace(uint64_t nPart, size_t nLength, bool bLast, uint64_t& nOffset)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Each part waits on the slot of its own number: a part placed wakes
        // the thread of the next one, not every thread.
        Slot(nPart).wait(lock, [&] { return m_nSized == nPart || HaltedAt(nPart); });
        if (HaltedAt(nPart))
            return false;
        nOffset = m_nOffset;
        m_nOffset += nLength;
        ++m_nSized;
        if (bLast) {
            LowerHalt(nPart + 1);
            WakeAll();
        } else {
            Slot(nPart + 1).notify_all();
        }
        return true;
    }
    // nPart, given its place, is written.
    void Written(uint64_t nPart)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_written[nPart] = 1;
        while (m_nPlaced < m_nSized && m_written[m_nPlaced] != 0)
            ++m_nPlaced;
    }
    // nPart's write, which was to end at nEnd, failed: remembered, and the
    // listing goes on behind it without threads, where the steps find the
    // failure and end the pass (parts placed behind it may still be written
    // there: a failed listing is discarded). Of several failures the first
    // part's counts, as when the writes follow each other.
    void Fail(uint64_t nPart, int nErrno, uint64_t nEnd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (nPart < m_nFailedPart) {
            m_nFailedPart = nPart;
            m_nErrno = nErrno;
            m_nFailedEnd = nEnd;
        }
        LowerHalt(nPart + 1);
        WakeAll();
    }
    // The parts placed and written, always the first ones.
    uint64_t Placed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nPlaced;
    }
    // Where the steps go on: behind the last part placed, or the failed one.
    uint64_t Offset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nErrno != 0 ? m_nFailedEnd : m_nOffset;
    }
    int Errno()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nErrno;
    }

private:
    // More slots than threads wait at once: a slot's waiters are almost
    // always the one thread whose turn it is.
    static constexpr size_t kSlots = 64;
    std::condition_variable& Slot(uint64_t nPart) { return m_slots[nPart % kSlots]; }
    void WakeAll()
    {
        for (std::condition_variable& slot : m_slots)
            slot.notify_all();
    }

    std::array<std::condition_variable, kSlots> m_slots;
    std::vector<uint8_t> m_written; // per part: written
    uint64_t m_nSized = 0;          // parts given their place, always the first ones
    uint64_t m_nPlaced = 0;         // of those, written, as far as every one before is
    uint64_t m_nOffset;             // where the next part goes
    uint64_t m_nFailedPart = std::numeric_limits<uint64_t>::max();
    uint64_t m_nFailedEnd = 0;
    int m_nErrno = 0;
};

// What a lister of one thread answers for a part it has made.
enum class PartEnd {
    Whole,    // the part is the listing's text
    Redo,     // it is not: the steps list it, alone, and what follows
    WholeLast // it is, but the steps list what follows it, alone
};

// Lists the parts this thread claims with a lister of its own (made by
// fnMake, offering PartEnd List(nPart, text)); calls fnPlaced(nPlaced) after
// each part took its place, with the number of parts placed so far. Returns
// at the end or when the parallel listing halts. Only the job's own worker
// watches pStop (the others get null): asking consumes the request.
// Returns true when it consumed one. What fnPlaced throws halts the parts
// and is thrown on from here.
template <class FnMake, class FnPlaced>
bool ListParts(CPartOrder& order, const CListingFile& listing, uint64_t nParts, CEvent* pStop, FnMake fnMake,
               FnPlaced fnPlaced)
{
    bool bStopped = false;
    bool bPosting = false;
    uint64_t nPart = nParts; // none claimed: a lister not made halts nothing
    try {
        auto lister = fnMake();
        CPartText text;
        for (nPart = order.Claim(); nPart < nParts; nPart = order.Claim()) {
            if (order.HaltedAt(nPart))
                break;
            if (pStop != nullptr && pStop->Test()) {
                bStopped = true;
                order.Halt(nPart);
                break;
            }
            text.Clear();
            const PartEnd end = lister.List(nPart, text);
            if (end == PartEnd::Redo) {
                order.Halt(nPart);
                break;
            }
            uint64_t nOffset;
            if (!order.TakePlace(nPart, text.Size(), end == PartEnd::WholeLast, nOffset))
                break;
            if (const int nErrno = listing.WriteAt(text.Data(), text.Size(), nOffset)) {
                order.Fail(nPart, nErrno, nOffset + text.Size());
                break;
            }
            order.Written(nPart);
            bPosting = true;
            fnPlaced(order.Placed());
            bPosting = false;
        }
    } catch (...) {
        order.Halt(nPart);
        // Out of memory while posting a part's notifications: some of them
        // are out and the position has moved on, so the steps cannot take
        // over at a part's edge; the pass fails.
        if (bPosting)
            throw;
        // Out of memory making a part: the steps list what is left, alone,
        // as they would have.
    }
    return bStopped;
}

// Lists nParts parts on the calling thread and as many of the scheduler's as
// it gives. fnPostUpTo(n) posts the notifications of the parts before n;
// those of the last part, which end the pass, wait until every thread is
// done and the listing knows its length: whoever hears of the end may close
// it at once. Returns the parts placed; the steps list the rest. A stop
// request stays set for the worker's loop, which ends on it. What fnPostUpTo
// throws (out of memory for a notification) is thrown from here once the
// other threads have stopped.
template <class FnMake, class FnPostUpTo>
uint64_t ListOnThreads(CListingFile& listing, uint64_t nParts, CEvent& evStop, FnMake fnMake, FnPostUpTo fnPostUpTo)
{
    CPartOrder order(nParts, listing.FlushForOffsets());
    bool bStopped = false;
    scheduler::RunWorkers(ThreadsFor(nParts), [&](size_t k) {
        if (k == 0)
            bStopped = ListParts(order, listing, nParts, &evStop, fnMake,
                                 [&](uint64_t nPlaced) { fnPostUpTo(std::min(nPlaced, nParts - 1)); });
        else
            ListParts(order, listing, nParts, nullptr, fnMake, [](uint64_t) {});
    });
    listing.ContinueAt(order.Offset(), order.Errno());
    const uint64_t nPlaced = order.Placed();
    fnPostUpTo(nPlaced);
    if (bStopped)
        evStop.SetEvent();
    return nPlaced;
}

} // namespace listing_parts
