// Work shared between the calling thread and a second one.
#pragma once

#include "platform/Scheduler.h"

#include <cstddef>

// mine() on the calling thread and, when bTwo, other() on a thread of the
// pool (platform/Scheduler.h); when none takes it, or the cap allows one
// thread only, other() runs here after mine(). Returns once both have ended.
// An exception from either (out of memory) ends the run: stop() tells the
// other side to finish early, and the exception is thrown from here, the
// calling thread's before the other's.
template <typename Mine, typename Other, typename Stop>
void RunOnTwoThreads(bool bTwo, Mine&& mine, Other&& other, Stop&& stop)
{
    scheduler::RunWorkers(
        bTwo ? 2 : 1,
        [&](size_t k) {
            if (k == 0)
                mine();
            else
                other();
        },
        stop);
}
