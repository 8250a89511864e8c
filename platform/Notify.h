// Notifications from a job's worker to whoever displays its progress.
#pragma once

#include <cstdint>

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_JOB_LINES = WM_USER + 1000;    // wParam: lines so far in the pass
constexpr unsigned WM_JOB_PROGRESS = WM_USER + 1002; // wParam: position, lParam: pass

// A receiver of posted notifications. PostMessage must not block the caller
// and must deliver messages in the order they were posted.
class CNotifyTarget {
public:
    virtual ~CNotifyTarget() = default;
    virtual void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) = 0;
    // As PostMessage, for the one message that ends a failed pass: it must
    // arrive even when memory has run out, where PostMessage may throw.
    virtual void PostLastMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam)
    {
        PostMessage(nMessage, wParam, lParam);
    }
};
