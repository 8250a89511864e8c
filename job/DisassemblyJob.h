// One disassembly run: image, span, listing, worker thread and the two passes.
#pragma once

#include "job/CodeItem.h"
#include "job/Globals.h"
#include "job/ListingWriter.h"
#include "labels/LabelLines.h"
#include "platform/Event.h"
#include "platform/FileError.h"
#include "platform/LargeBlock.h"
#include "platform/ListingFile.h"
#include "platform/Notify.h"
#include "platform/WorkerThread.h"
#include "regions/ItemContext.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Region;
struct RefNode;
namespace listing_parts {
struct PartNote;
}

class CDisassemblyJob final : public CItemContext {
public:
    // Reads the image whole and creates (truncates) the listing. Throws
    // CFileError, naming the file and the cause, when the image cannot be
    // read or the listing cannot be created; the listing is not touched when
    // the image fails. At most one job may exist at a time.
    CDisassemblyJob(const std::string& strSourcePath, uint32_t nStart, uint32_t nEnd, uint32_t nBaseAddress,
                    const std::string& strOutPath, const std::string& strDefPath, CNotifyTarget* pDialog);
    ~CDisassemblyJob();
    CDisassemblyJob(const CDisassemblyJob&) = delete;
    CDisassemblyJob& operator=(const CDisassemblyJob&) = delete;

    // Starts a new worker for the pass; the previous worker must have stopped.
    // Throws nothing: when the pass cannot start (out of memory, no thread to
    // be had) it fails as a worker's pass does, and null is returned.
    CWorkerThread* StartPass(int nPass);
    // What StartPass does before the worker starts: the pass's globals and
    // its end not yet posted. A harness that steps a pass on its own thread
    // calls it instead of StartPass.
    void BeginPass(int nPass);
    static unsigned JobThreadProc(CDisassemblyJob* pJob);

    // One step of the worker: the region walk, or the code step when the run
    // has no regions. Returns non-zero to go on.
    int Step();
    // Lists the word at m_nPos as one code line and moves on by 4.
    int CodeStep() override;

    // Puts the span back for the next pass: m_nPos to nStart, m_nEnd to nEnd
    // cut to the image's last byte, as at construction.
    void ResetSpan(uint32_t nStart, uint32_t nEnd);

    // Decodes the word at m_nPos into szText (room for 32 characters) and
    // advances m_nPos by 4; stores the text's length in *pLength if given
    // (0 when no row printed).
    bool DecodeInstruction(char* szText, uint32_t& nTarget, size_t* pLength = nullptr);
    // Appends the code line of the word at m_nPos and advances m_nPos by 4.
    void AppendCodeLine(std::string& strLine);
    // Pass 1: notes the target of the word at m_nPos, if it names one, as
    // pass 2 will, and advances m_nPos by 4.
    void NoteCodeTarget();
    // Pass 2 with a writer: hands the code word at m_nPos to it (the
    // listing's writer writes its label lines and its code line) and
    // advances m_nPos by 4.
    void WriteCodeItem();
    // The writer pass 2 hands its items to: the listing's (the default, when
    // the job has a listing) or pWriter, which the caller keeps alive for the
    // job's life; null sets the listing's back.
    void SetItemWriter(CItemWriter* pWriter);

    // True once a write to the listing has failed; the errno is kept.
    bool WriteFailed() const { return m_pOutFile != nullptr && m_pOutFile->Failed(); }
    // Flushes and closes the listing; false if any write failed. Without a
    // failure the listing written so far replaces the previous one.
    bool CloseListing();
    // Removes what was written: the previous listing stays as it was.
    void DiscardListing();
    // Set by the worker when its pass cannot go on: ENOMEM when memory ran
    // out, or the errno of a failed write. The worker then posts a position
    // beyond any span and stops; HandleJobProgress reports the failure.
    int Failure() const { return m_nFailure.load(std::memory_order_acquire); }
    // The failure as a front end reports it: the stage and "out of memory",
    // or the listing and the cause.
    CFileError FailureError() const;
    int ListingErrno() const { return m_pOutFile ? m_pOutFile->Errno() : 0; }
    // Stops the current worker, if any, and waits until it has gone.
    void StopWorker();
    const std::string& ListingPath() const { return m_strOutPath; }

    // Posts the end of the pass unless it has been posted already, then idles.
    int IdleStep();
    // How long an idle step sleeps. A fuzz harness that steps passes on its
    // own thread sets 0, since no stop request can come while it sleeps.
    static inline int s_nIdleMilliseconds = 10;
    // Pass 2 of a span of at least this many items (words), into a regular
    // file, is listed by several threads (job/ListingParts.h), s_nPartItems items (or, with regions,
    // about as many words of positions) at a time.
    // Tests make both small to cut small images into many parts.
    static inline uint64_t s_nParallelLeastItems = 32768;
    static inline uint64_t s_nPartItems = 4096;
    // Parts the last pass walked on several threads (0: the steps alone).
    uint64_t PartsListedInParallel() const { return m_nPartsInParallel; }
    void Post(unsigned nMessage, uintptr_t wParam, intptr_t lParam);
    // Posts WM_JOB_PROGRESS with m_nPos. A position beyond m_nEnd is the end
    // of the pass: it is posted once, and nothing is posted after it.
    void PostPosition() override;
    void WriteItem(RegionKind kind, uint32_t nPos, uint32_t nBytes) override;

    // m_pData, m_nPos, m_nEnd and m_strLine are the item context's.
    std::unique_ptr<CListingFile> m_pOutFile; // the listing, or null
    Region* m_pRegion = nullptr;              // the region walk's cursor
    CNotifyTarget* m_pDialog;                 // receiver of the notifications
    std::atomic<int32_t> m_bRunning{0};       // 1 while a worker of this job has not stopped
    std::atomic<int> m_nFailure{0};           // see Failure()
    int m_nFailedPass = 0;                    // the pass that failed, written before m_nFailure
    bool m_bListingFailed = false;            // the failure was a write to the listing
    CEvent m_evStop;                          // owner to worker: stop
    CEvent m_evDone;                          // worker to owner: stopped

private:
    // What a code step does after its item: lines counted, progress posted.
    // Inline: every item of both passes comes through here.
    void AfterCodeItem()
    {
        ++g_nLines;
        if (g_nLines % 100 == 0)
            Post(WM_JOB_LINES, static_cast<uintptr_t>(g_nLines), 0);
        if (m_nPos > m_nEnd || m_nPos % 100 == 0)
            PostPosition();
    }
    // nCount code items one after the other, each moving m_nPos on by 4 and
    // then doing what AfterCodeItem does; the items that post nothing (all
    // but one in 25 at least) are counted in one go. For the parts that other
    // threads listed, whose notifications the worker posts in order.
    void AfterCodeItems(uint64_t nCount);
    // Pass 2 of a run without regions, into a regular file: lists the span
    // from m_nPos on several threads, each writing its parts at their place in
    // the listing, with the same text, notifications and end as the steps.
    // Returns early, at a part's edge, when asked to stop, or where a part
    // would have to add a label; the steps go on from m_nPos.
    void ListCodeInParallel();
    // The same for a run with regions: parts of the region walk, from
    // m_nPos and m_pRegion on. The steps go on from where it stopped.
    void ListRegionsInParallel();
    // Pass 1 of a run without regions on several threads: each part of the span
    // gathers its references apart, and the worker hands them to the table
    // and posts their notifications in order, as the steps would have.
    void GatherCodeInParallel();
    // The same for a run with regions: parts of the region walk from
    // m_nPos and m_pRegion on. The steps go on from where it stopped.
    void GatherRegionsInParallel();
    // Posts, in order, the notifications a part of the region walk noted
    // (and frees them).
    void PostPartNotes(std::vector<listing_parts::PartNote>& notes);
    // The worker's loop, until a stop request or the end of its pass.
    void RunPass();
    // Records a failure of the running pass (of its listing when bListing)
    // and posts the position that ends it.
    void FailPass(int nErrno, bool bListing = false);
    // Frees the image, the listing (closed), the label table and the regions.
    void ReleaseAll();

    CLargeBlock m_image; // holds m_pData
    bool m_bEndPosted = false;
    uint64_t m_nPartsInParallel = 0;
    std::unique_ptr<CListingWriter> m_pListingWriter; // writes into m_pOutFile
    CItemWriter* m_pWriter = nullptr;                 // pass 2's writer, or null
    std::string m_strOutPath;
    std::unique_ptr<CWorkerThread> m_pThread;
};
