// The one pool of threads every stage shares, sized to the machine and capped by the caller.
//
// A stage that can split its work asks for as many workers as it has use
// for; it gets at most Threads() of them, the calling thread being the first.
// The others run on the pool's threads, started as they are first needed and
// kept for the process's life. A task that no pool thread has picked up when
// its group waits runs on the waiting thread instead: so a stage works,
// one thread fewer each time, when the pool is busy with an enclosing
// stage's tasks or the system refuses a thread, and a stage that runs
// inside another's task cannot wait for threads held by its own caller.
// Work split this way must therefore never wait for a task of its group to
// begin: what a worker waits for must have been claimed by a running one.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace scheduler {

// Threads a stage may use at once, the calling one included: the cap set
// by SetThreadLimit, or the machine's cores; at least 1.
unsigned Threads();

// Caps every later stage at nThreads threads; 0 lifts the cap (all cores).
// A cap above the machine's cores is taken as given: the pool starts that
// many threads.
void SetThreadLimit(unsigned nThreads);

// The machine's cores as the system reports them; at least 1.
unsigned MachineThreads();

// Tasks started on the pool together and waited for together.
class CTaskGroup {
public:
    CTaskGroup();
    // Waits for the tasks still running; an exception of theirs is dropped
    // (a group left by an exception of its owner's).
    ~CTaskGroup();
    CTaskGroup(const CTaskGroup&) = delete;
    CTaskGroup& operator=(const CTaskGroup&) = delete;

    // fn on a pool thread, or on the thread that waits when none picks it up.
    // Throws std::bad_alloc (nothing is started then).
    void Start(std::function<void()> fn);

    // Runs here every task no pool thread has begun, waits for the others,
    // then throws the first exception a task threw (the order in which they
    // ended). The group can be used again.
    void Wait();

    struct State;
    struct Task;

private:
    std::shared_ptr<State> m_pState;
    std::vector<std::shared_ptr<Task>> m_tasks; // started since the last wait
};

// fn(k) for every k from 0 to nWorkers - 1, once each, with at most Threads()
// of them at once: k = 0 on the calling thread, the others as tasks of one
// group (on the calling thread after fn(0) where none is picked up). So with
// Threads() == 1 they run one after the other, in order. When a worker
// throws, onFailure() is called once, on the thread that failed, so that the
// others can end early, and the workers not begun by then are not run; the
// first exception is thrown from here once every worker begun has ended, the
// calling thread's before any other's.
template <class Fn, class OnFailure>
void RunWorkers(size_t nWorkers, Fn&& fn, OnFailure&& onFailure)
{
    std::mutex failed;
    std::atomic<bool> bFailed{false};
    auto fail = [&] {
        std::lock_guard<std::mutex> lock(failed);
        if (!bFailed.exchange(true))
            onFailure();
    };
    auto run = [&fn, &fail, &bFailed](size_t k) {
        if (bFailed.load())
            return;
        try {
            fn(k);
        } catch (...) {
            fail();
            throw;
        }
    };
    CTaskGroup group;
    // Beyond the cap the workers run on this thread, after its own.
    const size_t nStartable = std::min<size_t>(nWorkers, Threads());
    size_t nStarted = 1;
    try {
        for (; nStarted < nStartable; ++nStarted)
            group.Start([&run, nStarted] { run(nStarted); });
    } catch (const std::bad_alloc&) {
        // The rest run here, as beyond the cap.
    }
    try {
        for (size_t k = 0; k < nWorkers; k = k == 0 ? nStarted : k + 1)
            run(k);
    } catch (...) {
        try {
            group.Wait();
        } catch (...) {
            // The calling thread's exception goes first.
        }
        throw;
    }
    group.Wait();
}

template <class Fn>
void RunWorkers(size_t nWorkers, Fn&& fn)
{
    RunWorkers(nWorkers, std::forward<Fn>(fn), [] {});
}

} // namespace scheduler
