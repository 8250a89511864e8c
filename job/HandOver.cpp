// The hand-over between the passes, shared by every front end.
#include "job/HandOver.h"

#include "job/DisassemblyJob.h"

// Turns a progress message into the front end's next move and, after pass 1, swaps workers for
// pass 2.
ProgressAction HandleJobProgress(CDisassemblyJob& job, uintptr_t wParam, intptr_t lParam, uint32_t nStartOffset,
                                 uint32_t nEndOffset)
{
    // Comes first because a failed worker also posts a position past the end.
    if (job.Failure() != 0)
        return ProgressAction::Failed;
    if (static_cast<uint32_t>(wParam) <= job.m_nEnd)
        return ProgressAction::Progress;
    if (lParam != 1)
        return ProgressAction::Finished;
    job.m_evStop.SetEvent();
    // The old worker must have stopped before the span it advances is reset.
    job.m_evDone.Wait();
    job.m_evStop.ResetEvent();
    job.m_evDone.ResetEvent();
    job.ResetSpan(nStartOffset, nEndOffset);
    job.StartPass(2);
    return ProgressAction::Pass2Started;
}

uint32_t ProgressPercent(uint32_t nPos, uint32_t nStartOffset, uint32_t nEndOffset)
{
    const uint32_t nRange = nEndOffset - nStartOffset;
    if (nRange == 0)
        return 0;
    // For a span of 4096 to 8192, position 5120 gives 102400 / 4096 = 25.
    return (100u * nPos - 100u * nStartOffset) / nRange;
}
