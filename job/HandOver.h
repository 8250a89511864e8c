// What a front end does when the worker reports progress: move on, hand over, or finish.
#pragma once

#include <cstdint>

class CDisassemblyJob;

enum class ProgressAction {
    Progress,     // a position inside the span: move the progress display
    Pass2Started, // pass 1 covered the span; pass 2 now runs on a new worker
    Finished,     // pass 2 covered the span: the listing is complete
    Failed,       // the worker stopped on a failure (job.FailureError()); the listing is to be discarded
};

// Handles one WM_JOB_PROGRESS (position wParam, pass lParam) on the thread
// that owns the job. nStartOffset and nEndOffset are the span as the user
// gave it; the end is cut to the image again before pass 2.
ProgressAction HandleJobProgress(CDisassemblyJob& job, uintptr_t wParam, intptr_t lParam, uint32_t nStartOffset,
                                 uint32_t nEndOffset);

// The progress bar's position for a position inside the span, in unsigned
// 32-bit arithmetic as the dialog has always computed it; 0 for an empty span.
uint32_t ProgressPercent(uint32_t nPos, uint32_t nStartOffset, uint32_t nEndOffset);
