#include "platform/Scheduler.h"

#include <atomic>
#include <cerrno>
#include <deque>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace scheduler {

struct CTaskGroup::State {
    std::mutex mutex;
    std::condition_variable ended;
    size_t nRunning = 0; // tasks started and not yet ended
    std::exception_ptr failure;
};

// A task is run once, by whoever claims it first: a pool thread, or the
// thread that waits for its group.
struct CTaskGroup::Task {
    std::function<void()> fn;
    std::shared_ptr<CTaskGroup::State> pGroup;
    std::atomic<bool> bClaimed{false};

    bool Claim() { return !bClaimed.exchange(true, std::memory_order_acq_rel); }
    void Run()
    {
        try {
            fn();
        } catch (...) {
            std::lock_guard<std::mutex> lock(pGroup->mutex);
            if (!pGroup->failure)
                pGroup->failure = std::current_exception();
        }
        fn = nullptr; // what it holds goes before its group hears of the end
        std::lock_guard<std::mutex> lock(pGroup->mutex);
        if (--pGroup->nRunning == 0)
            pGroup->ended.notify_all();
    }
};

namespace {

using Task = CTaskGroup::Task;

class CPool {
public:
    // Never destroyed: its threads wait for tasks until the process ends,
    // whatever order the other statics go in, and an exit() while a stage
    // runs does not wait for it.
    static CPool& Instance()
    {
        static CPool* const pPool = Start();
        return *pPool;
    }
    // The pool when some stage has made it, else null: the cap's reader and
    // writer need no pool (and no memory) of their own.
    static CPool* Started() { return s_pStarted.load(std::memory_order_acquire); }

    // The cap changed: a thread held back by a lower one may take a task.
    void LimitChanged()
    {
        {
            // Taken and let go so that no thread is between testing the cap
            // and waiting when it is woken.
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_queued.notify_all();
    }

    // Queues the task and starts a thread for it when the idle ones are
    // fewer than the tasks queued (some of which their waiters may have run)
    // and the cap allows one more beside the caller's; a refused thread
    // leaves the task to its group's waiter.
    void Push(const std::shared_ptr<Task>& pTask)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tasks their waiters ran are dropped here when no thread took them.
        while (!m_tasks.empty() && m_tasks.front()->bClaimed.load(std::memory_order_relaxed))
            m_tasks.pop_front();
        m_tasks.push_back(pTask);
        if (m_tasks.size() > m_nIdle && m_threads.size() + 1 < Threads()) {
            try {
                m_threads.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                // No thread to be had.
            }
        }
        m_queued.notify_one();
    }

private:
    CPool() = default;
    static CPool* Start()
    {
        auto* pPool = new CPool;
        s_pStarted.store(pPool, std::memory_order_release);
        return pPool;
    }
    static inline std::atomic<CPool*> s_pStarted{nullptr};

    // The stages' work runs as the job's worker does (platform/WorkerThread.h):
    // one step above the process's priority where the system lets this user
    // raise it, whichever thread happened to start this one.
    static void RaisePriority()
    {
        errno = 0;
        const int nNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())); // the main thread's
        if (errno != 0)
            return;
        const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
        (void)::setpriority(PRIO_PROCESS, tid, nNice - 1);
    }

    // A thread takes a task only while fewer than the cap's threads beside
    // the caller's run tasks: a cap lowered after threads were started
    // leaves the surplus idle, and their tasks to the waiters.
    void Serve()
    {
        RaisePriority();
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            ++m_nIdle;
            m_queued.wait(lock, [&] { return !m_tasks.empty() && m_nBusy + 1 < Threads(); });
            --m_nIdle;
            std::shared_ptr<Task> pTask = std::move(m_tasks.front());
            m_tasks.pop_front();
            if (!pTask->Claim())
                continue; // its group's waiter ran it
            ++m_nBusy;
            lock.unlock();
            pTask->Run();
            pTask.reset();
            lock.lock();
            --m_nBusy;
            if (!m_tasks.empty())
                m_queued.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<std::shared_ptr<Task>> m_tasks;
    std::vector<std::thread> m_threads;
    size_t m_nIdle = 0; // threads waiting for a task
    size_t m_nBusy = 0; // threads running one
};

} // namespace

unsigned MachineThreads()
{
    static const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
    return nCores;
}

namespace {
std::atomic<unsigned> g_nLimit{0}; // 0: the machine's cores
} // namespace

unsigned Threads()
{
    const unsigned nLimit = g_nLimit.load(std::memory_order_relaxed);
    return nLimit != 0 ? nLimit : MachineThreads();
}

void SetThreadLimit(unsigned nThreads)
{
    g_nLimit.store(nThreads, std::memory_order_relaxed);
    if (CPool* pPool = CPool::Started())
        pPool->LimitChanged();
}

CTaskGroup::CTaskGroup() : m_pState(std::make_shared<State>()) {}

CTaskGroup::~CTaskGroup()
{
    try {
        Wait();
    } catch (...) {
        // Dropped: see the declaration.
    }
}

void CTaskGroup::Start(std::function<void()> fn)
{
    auto pTask = std::make_shared<Task>();
    pTask->fn = std::move(fn);
    pTask->pGroup = m_pState;
    m_tasks.push_back(pTask); // for the waiter to claim it if no pool thread does
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        ++m_pState->nRunning;
    }
    // Alone, the waiter runs it: no thread would ever take it from the queue.
    if (Threads() < 2)
        return;
    try {
        CPool::Instance().Push(pTask);
    } catch (const std::bad_alloc&) {
        // Not queued: it stays in the group's list, for its waiter.
    }
}

void CTaskGroup::Wait()
{
    for (const std::shared_ptr<Task>& pTask : m_tasks)
        if (pTask->Claim())
            pTask->Run();
    m_tasks.clear();
    std::unique_lock<std::mutex> lock(m_pState->mutex);
    m_pState->ended.wait(lock, [&] { return m_pState->nRunning == 0; });
    if (std::exception_ptr failure = std::exchange(m_pState->failure, nullptr))
        std::rethrow_exception(failure);
}

} // namespace scheduler
