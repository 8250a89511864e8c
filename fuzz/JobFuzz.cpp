// Fuzzes a whole job, both passes with the region walk, over a fuzzed image, .def text, span and base.
//
// Input: start, end and base address (4 bytes each, little-endian), one flag
// byte, the .def text's length (2 bytes), the .def text, then the image.
// Flag bit 0: little-endian words. Bit 1: the span as given; otherwise the
// start is taken modulo the image's length plus 16, so that most runs list
// something.
//
// Each pass is stepped on this thread as the worker would step it, and must
// end with exactly one WM_JOB_PROGRESS beyond the span's end, as its last
// notification, within a bounded number of steps. The 256 spare bytes behind
// the image are poisoned for AddressSanitizer, except the three that a code
// word starting at one of the image's last bytes may read during a code step:
// no other read outside the image goes unnoticed.
#include "FuzzSupport.h"

#include "decoder/DecoderTables.h"
#include "job/DisassemblyJob.h"
#include "platform/Notify.h"
#include "regions/RegionDefinitions.h"

#include <sanitizer/asan_interface.h>

namespace {

constexpr size_t kSpareBytes = 256;
constexpr size_t kCodeWordOverhang = 3;

// Records the notifications of the pass and checks the end-of-pass rule.
class CPassWatcher : public CNotifyTarget {
public:
    void Watch(const CDisassemblyJob& job) { m_pJob = &job; }
    void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) override
    {
        if (m_bEnded)
            FuzzFailure("a notification after the end of the pass");
        if (nMessage == WM_JOB_PROGRESS) {
            if (lParam != g_nPass)
                FuzzFailure("a progress notification names another pass");
            if (static_cast<uint32_t>(wParam) > m_pJob->m_nEnd)
                m_bEnded = true;
        }
    }
    void BeginPass() { m_bEnded = false; }
    bool Ended() const { return m_bEnded; }

private:
    const CDisassemblyJob* m_pJob = nullptr; // notifications come only from its steps
    bool m_bEnded = false;
};

bool NextStepDecodes(const CDisassemblyJob& job)
{
    return g_pDefinitions == nullptr || g_pDefinitions->m_pRegions == nullptr ||
           (job.m_pRegion != nullptr && job.m_pRegion->m_nKind == RegionKind::CODE);
}

size_t RegionCount()
{
    size_t n = 0;
    for (const Region* r = g_pDefinitions != nullptr ? g_pDefinitions->m_pRegions : nullptr; r != nullptr;
         r = r->m_pNext)
        ++n;
    return n;
}

void SetOverhangPoisoned(const CDisassemblyJob& job, bool bPoisoned)
{
    if (job.m_pData == nullptr)
        return;
    uint8_t* pOverhang = job.m_pData + job.ImageLength();
    if (bPoisoned)
        ASAN_POISON_MEMORY_REGION(pOverhang, kCodeWordOverhang);
    else
        ASAN_UNPOISON_MEMORY_REGION(pOverhang, kCodeWordOverhang);
}

// Steps one pass to its end as JobThreadProc would, the stop request coming
// right after the end has been posted.
void RunPass(CDisassemblyJob& job, CPassWatcher& watcher, int nPass)
{
    job.BeginPass(nPass);
    watcher.BeginPass();
    job.m_pRegion = g_pDefinitions != nullptr ? g_pDefinitions->m_pRegions : nullptr;
    // Every step but a move to the next region advances the position, code
    // steps by 4; a run that takes more steps than this is stuck.
    const uint64_t nMaxSteps = 2 * RegionCount() + uint64_t{job.ImageLength()} / 4 + 16;
    for (uint64_t nSteps = 0; !watcher.Ended(); ++nSteps) {
        if (nSteps > nMaxSteps)
            FuzzFailure("the pass does not end");
        const bool bDecodes = NextStepDecodes(job);
        SetOverhangPoisoned(job, !bDecodes);
        const int nResult = job.Step();
        SetOverhangPoisoned(job, true);
        if (nResult == 0)
            FuzzFailure("a step asked the worker to stop");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CDisassemblyJob::s_nIdleMilliseconds = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CInputReader in(pData, nSize);
    uint32_t nStart = in.U32();
    const uint32_t nEnd = in.U32();
    const uint32_t nBase = in.U32();
    const uint8_t nFlags = in.U8();
    size_t nDefBytes = in.U16();
    const uint8_t* pDef = in.Take(nDefBytes);
    size_t nImageBytes = 0;
    const uint8_t* pImage = in.Rest(nImageBytes);
    if ((nFlags & 2) == 0)
        nStart %= static_cast<uint32_t>(nImageBytes + 16);

    SetByteOrder((nFlags & 1) != 0);
    const CMemoryFile image(pImage, nImageBytes);
    const CMemoryFile def(pDef, nDefBytes);
    CPassWatcher watcher;
    CDisassemblyJob job(image.Path(), nStart, nEnd, nBase, "/dev/null", def.Path(), &watcher);
    watcher.Watch(job);
    if (job.ImageLength() != nImageBytes)
        FuzzFailure("the image was not loaded whole");
    if (job.m_pData != nullptr)
        ASAN_POISON_MEMORY_REGION(job.m_pData + job.ImageLength(), kSpareBytes);

    RunPass(job, watcher, 1);
    job.ResetSpan(nStart, nEnd); // the hand-over, its events left out: no worker runs
    RunPass(job, watcher, 2);

    if (job.m_pData != nullptr)
        ASAN_UNPOISON_MEMORY_REGION(job.m_pData + job.ImageLength(), kSpareBytes);
    return 0;
}
