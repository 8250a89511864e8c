// Work shared between the calling thread and a second one, and the first failure of several threads.
#pragma once

#include "platform/Scheduler.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>

// mine() on the calling thread and, when bTwo, other() on a thread of the
// pool (platform/Scheduler.h); when none takes it, or the cap allows one
// thread only, other() runs here after mine(). Returns once both have ended.
// An exception from either (out of memory) ends the run: stop() tells the
// other side to finish early, and the exception is thrown from here, the
// calling thread's before the other's.
template <typename Mine, typename Other, typename Stop>
void RunOnTwoThreads(bool bTwo, Mine&& mine, Other&& other, Stop&& stop)
{
    scheduler::RunWorkers(
        bTwo ? 2 : 1,
        [&](size_t k) {
            if (k == 0)
                mine();
            else
                other();
        },
        stop);
}

// The first exception thrown on any of several threads, kept for the thread
// that joins them to throw: one escaping a thread would end the process
// (std::terminate), out of memory included.
class CFirstFailure {
public:
    // Runs fn; true when it threw, the exception then kept unless an earlier
    // one was.
    template <typename Fn>
    bool Run(Fn&& fn) noexcept
    {
        try {
            fn();
            return false;
        } catch (...) {
            const std::lock_guard lock(m_mutex);
            if (!m_pFirst)
                m_pFirst = std::current_exception();
            m_bFailed.store(true, std::memory_order_release);
            return true;
        }
    }
    // Whether any thread's fn threw: the others should stop.
    bool Failed() const { return m_bFailed.load(std::memory_order_acquire); }
    // Throws the kept exception, if any; call once every thread has ended.
    void Rethrow() const
    {
        if (m_pFirst)
            std::rethrow_exception(m_pFirst);
    }

private:
    std::mutex m_mutex;
    std::exception_ptr m_pFirst;
    std::atomic<bool> m_bFailed{false};
};
