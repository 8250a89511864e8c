// The pool every stage shares: its cap, exceptions carried to the caller, and use from inside its own tasks.
#include "platform/Scheduler.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// How many workers run at once, and on how many threads in all.
class CConcurrency {
public:
    void Enter()
    {
        const int n = ++m_nNow;
        int nMax = m_nMax.load();
        while (n > nMax && !m_nMax.compare_exchange_weak(nMax, n)) {
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.insert(std::this_thread::get_id());
    }
    void Leave() { --m_nNow; }
    int Max() const { return m_nMax.load(); }
    size_t Threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads.size();
    }

private:
    std::atomic<int> m_nNow{0};
    std::atomic<int> m_nMax{0};
    std::mutex m_mutex;
    std::set<std::thread::id> m_threads;
};

// Work long enough that the pool's threads take their share.
void Busy()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A stage at a cap never runs more workers at once than the cap, nor on more
// threads; inside a worker a stage of its own (nested three deep) stays within
// the same cap, and every worker of every level runs exactly once. The cap may
// be above the machine's cores. At cap 1 every worker runs on the calling
// thread, in order.
TEST(Scheduler, TheCapHoldsForEveryStageNestedOrNot)
{
    CThreadLimitKeeper keeper;
    for (const unsigned nCap : {1u, 2u, 3u, 6u}) {
        SCOPED_TRACE("cap " + std::to_string(nCap));
        scheduler::SetThreadLimit(nCap);
        EXPECT_EQ(scheduler::Threads(), nCap);
        CConcurrency flat;
        std::vector<std::atomic<int>> runs(16);
        std::vector<size_t> order;
        scheduler::RunWorkers(runs.size(), [&](size_t k) {
            flat.Enter();
            ++runs[k];
            if (nCap == 1)
                order.push_back(k);
            Busy();
            flat.Leave();
        });
        for (const std::atomic<int>& n : runs)
            EXPECT_EQ(n.load(), 1);
        EXPECT_LE(flat.Max(), static_cast<int>(nCap));
        EXPECT_LE(flat.Threads(), nCap);
        if (nCap == 1) {
            EXPECT_EQ(flat.Threads(), 1u);
            EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
        }

        CConcurrency nested;
        std::atomic<int> nLeaves{0};
        std::function<void(int)> level = [&](int nDepth) {
            scheduler::RunWorkers(3, [&](size_t) {
                if (nDepth < 3) {
                    level(nDepth + 1);
                    return;
                }
                nested.Enter();
                ++nLeaves;
                Busy();
                nested.Leave();
            });
        };
        level(1);
        EXPECT_EQ(nLeaves.load(), 27);
        EXPECT_LE(nested.Max(), static_cast<int>(nCap));
    }
    scheduler::SetThreadLimit(0);
    EXPECT_EQ(scheduler::Threads(), scheduler::MachineThreads());
}

// Workers that claim parts in order and finish them in order (each waits for
// the part before its own, as the listing's parts wait for their place),
// run inside every worker of an enclosing stage that holds all the pool's
// threads: no part waits for a worker that never started.
TEST(Scheduler, OrderedPartsInsideABusyPoolEnd)
{
    CThreadLimitKeeper keeper;
    for (const unsigned nCap : {2u, 4u}) {
        SCOPED_TRACE("cap " + std::to_string(nCap));
        scheduler::SetThreadLimit(nCap);
        std::atomic<int> nStages{0};
        scheduler::RunWorkers(nCap, [&](size_t) {
            std::mutex mutex;
            std::condition_variable finished;
            size_t nClaimed = 0, nDone = 0;
            constexpr size_t kParts = 40;
            scheduler::RunWorkers(nCap, [&](size_t) {
                std::unique_lock<std::mutex> lock(mutex);
                for (size_t nPart; (nPart = nClaimed) < kParts;) {
                    ++nClaimed;
                    finished.wait(lock, [&] { return nDone == nPart; });
                    ++nDone;
                    finished.notify_all();
                }
            });
            EXPECT_EQ(nDone, kParts);
            ++nStages;
        });
        EXPECT_EQ(nStages.load(), static_cast<int>(nCap));
    }
}

// An exception of any worker reaches the caller once every worker begun has
// ended, after the others were told to stop; the calling thread's comes
// first when several fail. A group's task that throws fails its Wait, and the group
// can be used again.
TEST(Scheduler, ExceptionsReachTheCaller)
{
    CThreadLimitKeeper keeper;
    for (const unsigned nCap : {1u, 4u}) {
        SCOPED_TRACE("cap " + std::to_string(nCap));
        scheduler::SetThreadLimit(nCap);
        struct Case {
            std::set<size_t> failing;
            std::string strExpected;
        };
        for (const Case& c : {Case{{3}, "3"}, Case{{0, 2}, "0"}, Case{{5}, "5"}}) {
            std::atomic<int> nStops{0};
            std::atomic<int> nRunning{0};
            try {
                scheduler::RunWorkers(
                    6,
                    [&](size_t k) {
                        ++nRunning;
                        Busy();
                        --nRunning;
                        if (c.failing.count(k) != 0)
                            throw std::runtime_error(std::to_string(k));
                    },
                    [&] { ++nStops; });
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), c.strExpected);
            }
            EXPECT_EQ(nStops.load(), 1);
            EXPECT_EQ(nRunning.load(), 0);
        }

        scheduler::CTaskGroup group;
        group.Start([] { throw std::runtime_error("task"); });
        EXPECT_THROW(group.Wait(), std::runtime_error);
        bool bRan = false;
        group.Start([&] { bRan = true; });
        EXPECT_NO_THROW(group.Wait());
        EXPECT_TRUE(bRan);
    }
}

// A task no pool thread takes (at cap 1 none is started) runs on the thread
// that waits for its group.
TEST(Scheduler, ATaskNoThreadTakesRunsOnItsWaiter)
{
    CThreadLimitKeeper keeper;
    scheduler::SetThreadLimit(1);
    scheduler::CTaskGroup group;
    std::thread::id ranOn;
    group.Start([&] { ranOn = std::this_thread::get_id(); });
    group.Wait();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

} // namespace
