// Auto-reset event built on a mutex and a condition variable.
#include "platform/Event.h"

void CEvent::SetEvent()
{
    // Notify while holding the lock so that a waiter that wakes and destroys
    // the event cannot race with this call.
    std::lock_guard lock(m_mutex);
    m_bSignalled = true;
    m_cond.notify_one();
}

void CEvent::ResetEvent()
{
    std::lock_guard lock(m_mutex);
    m_bSignalled = false;
}

bool CEvent::Test()
{
    std::lock_guard lock(m_mutex);
    const bool bWas = m_bSignalled;
    m_bSignalled = false;
    return bWas;
}

void CEvent::Wait()
{
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return m_bSignalled; });
    m_bSignalled = false;
}
