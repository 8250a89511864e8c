// Auto-reset event: the one signal the job's worker and its owner exchange.
#pragma once

#include <condition_variable>
#include <mutex>

class CEvent {
public:
    CEvent() = default;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // Consumes the signal if it is set; never blocks.
    bool Test();
    // Blocks until signalled, then consumes the signal.
    void Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bSignalled = false;
};
