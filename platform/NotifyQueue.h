// An unbounded, ordered message queue: the worker posts, the owner's thread takes.
#pragma once

#include "platform/Notify.h"

#include <condition_variable>
#include <deque>
#include <mutex>

struct JobMessage {
    unsigned nMessage;
    uintptr_t wParam;
    intptr_t lParam;
};

class CNotifyQueue : public CNotifyTarget {
public:
    void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) override;
    // Blocks until a message is there; may see it up to a millisecond late.
    // GetMessage and PeekMessage are called from one thread only, the reader.
    JobMessage GetMessage();
    // Takes a message if one is waiting.
    bool PeekMessage(JobMessage& msg);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<JobMessage> m_queue; // guarded by m_mutex
    // The reader's own: every message waiting when it last took the lock.
    // Taking them all at once spares a lock per message, for which the
    // reader would otherwise contend with the worker thousands of times.
    std::deque<JobMessage> m_taken;
    unsigned m_nWaiting = 0; // readers inside GetMessage's wait
};
