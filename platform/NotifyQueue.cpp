// Message queue between the worker and the thread that drives a job.
#include "platform/NotifyQueue.h"

namespace {

// A waiting reader is woken only once this many messages wait for it; a
// smaller tail is picked up when its wait runs out. Waking it for each of the
// thousands of progress messages of a pass would cost the worker a system
// call and a context switch per message, more than the step itself.
constexpr size_t kWakeBatch = 256;
constexpr std::chrono::milliseconds kPollPeriod{1};

} // namespace

void CNotifyQueue::PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam)
{
    bool bWake = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({nMessage, wParam, lParam});
        bWake = m_nWaiting > 0 && m_queue.size() >= kWakeBatch;
    }
    if (bWake)
        m_cond.notify_one();
}

JobMessage CNotifyQueue::GetMessage()
{
    if (m_taken.empty()) {
        std::unique_lock lock(m_mutex);
        while (m_queue.empty()) {
            ++m_nWaiting;
            m_cond.wait_for(lock, kPollPeriod);
            --m_nWaiting;
        }
        m_taken.swap(m_queue);
    }
    JobMessage msg = m_taken.front();
    m_taken.pop_front();
    return msg;
}

bool CNotifyQueue::PeekMessage(JobMessage& msg)
{
    if (m_taken.empty()) {
        std::lock_guard lock(m_mutex);
        m_taken.swap(m_queue);
    }
    if (m_taken.empty())
        return false;
    msg = m_taken.front();
    m_taken.pop_front();
    return true;
}
