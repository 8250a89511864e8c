// Auto-reset event built on a mutex and a condition variable.
#include "platform/Event.h"

void CEvent::SetEvent()
{
    // Notify while holding the lock so that a waiter that wakes and destroys
    // the event cannot race with this call. Everyone wakes: a WaitFor leaves
    // the signal for the one waiter that consumes it.
    std::lock_guard lock(m_mutex);
    m_bSignalled = true;
    m_cond.notify_all();
}

void CEvent::ResetEvent()
{
    std::lock_guard lock(m_mutex);
    m_bSignalled = false;
}

bool CEvent::Consume()
{
    std::lock_guard lock(m_mutex);
    return m_bSignalled.exchange(false);
}

void CEvent::Wait()
{
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return m_bSignalled.load(); });
    m_bSignalled = false;
}

bool CEvent::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_cond.wait_for(lock, timeout, [this] { return m_bSignalled.load(); });
}
