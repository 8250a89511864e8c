// Pass 1 walked by several threads at once, in parts, each gathering its notes apart.
//
// Pass 1 writes nothing; it only notes references and names, and what it
// notes depends on nothing noted before. So the span can be cut into parts
// as for pass 2 (job/ListingParts.h): the job's worker and the scheduler's
// threads each walk the next part not yet claimed, into the part's own
// notes, and the worker takes the parts in order, as soon as each and those
// before it are walked (so that the others, which take nothing, walk more):
// it hands their notes to the label table and posts their notifications, so
// that the table and the front end see exactly what one thread would have
// made. A part whose walk does not end where the next one starts is the last
// taken; the steps go on from where it ended.
#pragma once

#include "job/ListingParts.h"
#include "platform/Event.h"
#include "platform/Scheduler.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace gather_parts {

// Which parts are walked, and from which part on none is to be.
class CPartsWalked : public listing_parts::CPartHalt {
public:
    explicit CPartsWalked(uint64_t nParts) : m_walked(nParts, 0) {}

    void Walked(uint64_t nPart)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_walked[nPart] = 1;
        m_changed.notify_all();
    }
    // Whether nPart is walked and may be taken; with bWait, waits until it is
    // or the parts halt before it.
    bool Ready(uint64_t nPart, bool bWait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (bWait)
            m_changed.wait(lock, [&] { return m_walked[nPart] != 0 || HaltedAt(nPart); });
        return m_walked[nPart] != 0 && !HaltedAt(nPart);
    }

private:
    std::vector<uint8_t> m_walked;
};

// Walks the parts this thread claims with a walker of its own (made by
// fnMake, offering Walk(nPart)) until they run out, the parts halt or
// fnAfter(nPart), called behind each, says no. Out of memory in a walk halts
// the parts at the one it struck: the steps walk it, alone, as they would have.
template <class FnMake, class FnAfter>
void WalkParts(CPartsWalked& walked, uint64_t nParts, FnMake fnMake, FnAfter fnAfter)
{
    auto walker = fnMake();
    for (uint64_t nPart = walked.Claim(); nPart < nParts && !walked.HaltedAt(nPart); nPart = walked.Claim()) {
        try {
            walker.Walk(nPart);
        } catch (...) {
            walked.Halt(nPart);
            return;
        }
        walked.Walked(nPart);
        if (!fnAfter(nPart))
            return;
    }
}

// Walks nParts parts on the calling thread (the job's worker) and as many of
// the scheduler's as it gives; fnTake(nPart) is called on the calling thread
// for every part in order and returns false when the parts behind it must
// not be taken. Returns the number of parts taken; the steps walk the rest.
// A stop request is seen at a part's edge and stays set for the worker's
// loop, which ends on it.
template <class FnMake, class FnTake>
uint64_t GatherOnThreads(uint64_t nParts, CEvent& evStop, FnMake fnMake, FnTake fnTake)
{
    CPartsWalked walked(nParts);
    uint64_t nTaken = 0;
    // Takes the parts walked so far, in order; with bWait, all of them.
    auto takeWalked = [&](bool bWait) {
        while (nTaken < nParts && walked.Ready(nTaken, bWait)) {
            if (!fnTake(nTaken++)) {
                walked.Halt(nTaken);
                return;
            }
        }
    };
    bool bStopped = false;
    scheduler::RunWorkers(listing_parts::ThreadsFor(nParts), [&](size_t k) {
        if (k != 0) {
            try {
                WalkParts(walked, nParts, fnMake, [](uint64_t) { return true; });
            } catch (...) {
                // No walker to be had: it has claimed nothing, the others walk every part.
            }
            return;
        }
        try {
            WalkParts(walked, nParts, fnMake, [&](uint64_t nPart) {
                takeWalked(false);
                if (evStop.Test()) {
                    bStopped = true;
                    walked.Halt(nPart + 1);
                    return false;
                }
                return true;
            });
            takeWalked(true);
        } catch (...) {
            // Out of memory while taking a part: the table may hold half of
            // it, so the pass fails; the others stop at their next part's edge.
            walked.Halt(0);
            throw;
        }
    });
    if (bStopped)
        evStop.SetEvent();
    return nTaken;
}

} // namespace gather_parts
