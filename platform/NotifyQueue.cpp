// Message queue between the worker and the thread that drives a job.
#include "platform/NotifyQueue.h"

void CNotifyQueue::PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({nMessage, wParam, lParam});
    }
    m_cond.notify_one();
}

JobMessage CNotifyQueue::GetMessage()
{
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return !m_queue.empty(); });
    JobMessage msg = m_queue.front();
    m_queue.pop_front();
    return msg;
}

bool CNotifyQueue::PeekMessage(JobMessage& msg)
{
    std::lock_guard lock(m_mutex);
    if (m_queue.empty())
        return false;
    msg = m_queue.front();
    m_queue.pop_front();
    return true;
}
