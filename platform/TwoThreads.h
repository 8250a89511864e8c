// Work shared between the calling thread and a second one.
#pragma once

#include <exception>
#include <system_error>
#include <thread>

// mine() on the calling thread and, when bTwo, other() on a second thread;
// when the system refuses the thread, other() runs here after mine().
// Returns once both have ended. An exception from either (out of memory)
// ends the run: stop() tells the other side to finish early, and the
// exception is thrown from here, the calling thread's before the other's.
template <typename Mine, typename Other, typename Stop>
void RunOnTwoThreads(bool bTwo, Mine&& mine, Other&& other, Stop&& stop)
{
    std::exception_ptr otherFailure;
    std::thread thread;
    if (bTwo) {
        try {
            thread = std::thread([&] {
                try {
                    other();
                } catch (...) {
                    otherFailure = std::current_exception();
                    stop();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: this one does both.
        }
    }
    try {
        mine();
        if (bTwo && !thread.joinable())
            other();
    } catch (...) {
        stop();
        if (thread.joinable())
            thread.join();
        throw;
    }
    if (thread.joinable())
        thread.join();
    if (otherFailure)
        std::rethrow_exception(otherFailure);
}
