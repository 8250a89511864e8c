// Worker threads; Linux gives each thread its own nice value, which we lower by one.
#include "platform/WorkerThread.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
void RaisePriority()
{
    const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nNice = ::getpriority(PRIO_PROCESS, tid);
    if (errno != 0)
        return;
    // Unprivileged users may not lower their nice value; stay at normal then.
    (void)::setpriority(PRIO_PROCESS, tid, nNice - 1);
}
} // namespace

CWorkerThread::CWorkerThread(std::function<void()> fnBody)
    : m_thread([fn = std::move(fnBody)] {
          RaisePriority();
          fn();
      })
{
}

CWorkerThread::~CWorkerThread()
{
    Join();
}

void CWorkerThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}
