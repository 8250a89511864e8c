// One worker thread, started at once and joined by its owner.
#pragma once

#include <functional>
#include <thread>

class CWorkerThread {
public:
    // Starts fnBody on a new thread, raised above normal priority where the
    // system lets this user do so, at normal priority otherwise.
    explicit CWorkerThread(std::function<void()> fnBody);
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    void Join();

private:
    std::thread m_thread;
};
