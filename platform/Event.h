// Auto-reset event: the one signal the job's worker and its owner exchange.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class CEvent {
public:
    CEvent() = default;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // Consumes the signal if it is set; never blocks. Inline: the worker
    // asks before every step, and the answer is almost always no.
    bool Test()
    {
        if (!m_bSignalled.load(std::memory_order_acquire))
            return false;
        return Consume();
    }
    // Blocks until signalled, then consumes the signal.
    void Wait();
    // Blocks until signalled or until the time is up; leaves the signal for
    // the next Test or Wait. True when signalled.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    bool Consume();

    std::mutex m_mutex;
    std::condition_variable m_cond;
    // Atomic so that Test, which the worker calls before every step, can see
    // "not signalled" without taking the lock.
    std::atomic<bool> m_bSignalled{false};
};
