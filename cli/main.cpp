// vorentix-cli: the batch front end; runs one job's two passes and writes the listing.
#include "cli/DataRefs.h"
#include "cli/DefReport.h"
#include "cli/ExecutableInput.h"
#include "cli/ExportOutput.h"
#include "cli/GasOutput.h"
#include "cli/LayoutCheck.h"
#include "cli/LibraryNames.h"
#include "cli/Options.h"
#include "cli/OverlayOf.h"
#include "cli/SpanCheck.h"
#include "cli/SplitOutput.h"
#include "cli/SuggestDefRun.h"
#include "cli/SymbolFiles.h"
#include "cli/TextInput.h"
#include "decoder/DecoderTables.h"
#include "job/DataRefTargets.h"
#include "job/DisassemblyJob.h"
#include "job/Globals.h"
#include "job/HandOver.h"
#include "labels/LabelTable.h"
#include "platform/FileError.h"
#include "platform/InputFile.h"
#include "platform/NotifyQueue.h"
#include "platform/SafeText.h"
#include "platform/Scheduler.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFileError = 1;
constexpr int kExitFindings = 1;

// What the run was doing, for a report of memory running out.
const char* g_pszStage = "start";

int FileError(const std::string& strFile, const std::string& strCause)
{
    std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(strFile).c_str(), SafeText(strCause, 1024).c_str());
    return kExitFileError;
}

// The library names into the label table at their mark, once pass 1 has
// ended and before the table is built; false when a library was unreadable.
bool TakeLibraryNames(CLibraryNamesTask& task, size_t nMark)
{
    const char* pszStage = g_pszStage;
    g_pszStage = "library names";
    std::vector<SymbolName> library;
    if (!task.Take(library))
        return false;
    std::vector<NameNote> notes;
    notes.reserve(library.size());
    for (SymbolName& s : library)
        notes.push_back({s.nAddress, std::move(s.strName)});
    g_pLabels->InsertNames(nMark, std::move(notes));
    g_pszStage = pszStage;
    return true;
}

// A definition file the user named must be a readable regular file; the
// default one is used only when it exists.
bool CheckDefinitionFile(const std::string& strPath, std::string& strCause)
{
    // The file is opened only as a test and closed again, so that a bad name is reported before
    // the job is built.
    InputFileId id;
    const int fd = OpenInputFile(strPath, kMostTextFileBytes, id, strCause);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The progress line on a terminal, and the run's summary line after it.
class CProgressLine {
public:
    explicit CProgressLine(bool bShow) : m_bShow(bShow), m_started(Clock::now()) {}
    ~CProgressLine() { Clear(); }
    // Called for every message. A redraw per message would write megabytes
    // to the terminal for a large image (one every 100 lines): the line is
    // redrawn at most ten times a second, and at once when the pass changes.
    void Show(int nPass, uint32_t nPercent, int32_t nLines)
    {
        if (!m_bShow)
            return;
        const Shown now{nPass, nPercent > 100 ? 100 : nPercent, nLines};
        if (m_bDirty && (now == m_shown || (now.nPass == m_shown.nPass && Clock::now() < m_nextDraw)))
            return;
        std::fprintf(stderr, "\rpass %d: %3u%%  %d lines\033[K", now.nPass, now.nPercent, now.nLines);
        m_shown = now;
        m_bDirty = true;
        m_nextDraw = Clock::now() + std::chrono::milliseconds(100);
    }
    void Clear()
    {
        if (m_bDirty)
            std::fprintf(stderr, "\r\033[K");
        m_bDirty = false;
    }
    // The line replaced by what the run wrote and how long it took.
    void Finish(int32_t nLines, const std::string& strOutput)
    {
        Clear();
        if (!m_bShow)
            return;
        const std::chrono::duration<double> elapsed = Clock::now() - m_started;
        std::fprintf(stderr, "vorentix-cli: %d lines written to %s in %.2f s\n", nLines, SafeText(strOutput).c_str(),
                     elapsed.count());
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Shown {
        int nPass;
        uint32_t nPercent;
        int32_t nLines;
        bool operator==(const Shown&) const = default;
    };
    bool m_bShow;
    bool m_bDirty = false;
    Shown m_shown{};
    Clock::time_point m_started;
    Clock::time_point m_nextDraw{};
};

// --check-def: the findings on standard output; with an image, the span's
// and the image's checks as well.
int RunCheckDef(const CliOptions& optsGiven)
{
    const std::string& strPath = *optsGiven.strCheckDef;
    std::optional<DefCheckImage> image;
    if (!optsGiven.strImage.empty()) {
        // An executable gives its span and base as it does for a run.
        std::vector<SymbolName> unusedNames;
        const CliOptions opts = ApplyExecutable(optsGiven, unusedNames);
        const uint32_t nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
        if (const std::optional<int> nError = RefuseEmptySpan(opts, nEnd))
            return *nError;
        std::error_code ec;
        const uintmax_t nLength = std::filesystem::file_size(opts.strImage, ec);
        if (ec)
            return FileError(opts.strImage, ec.message());
        if (nLength > kMostImageBytes)
            return FileError(opts.strImage, "image too large");
        image = DefCheckImage{opts.nBase, static_cast<uint32_t>(nLength), opts.nStart, nEnd};
    }
    std::string strText, strCause;
    if (!ReadTextFile(strPath, strText, strCause))
        return FileError(strPath, strCause);
    return PrintDefinitionFindings(strPath, strText, image ? &*image : nullptr, stdout) == 0 ? kExitOk : kExitFindings;
}

int Run(const CliOptions& optsGiven)
{
    std::vector<SymbolName> executableNames;
    const CliOptions opts = ApplyExecutable(optsGiven, executableNames);
    const std::string strBase = BaseName(opts.strImage);
    const std::string strOutput = opts.strOutput.value_or(strBase + ".asm");
    const uint32_t nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
    if (const std::optional<int> nError = RefuseEmptySpan(opts, nEnd))
        return *nError;
    WarnOfUnlikelyLayout(opts);

    const std::string strDef = RunDefinitionFile(opts);
    if (opts.strDef) {
        std::string strCause;
        if (!CheckDefinitionFile(*opts.strDef, strCause))
            return FileError(*opts.strDef, strCause);
    }

    // The listing is created before the definition file is read: the same
    // file for both would be emptied first; symbol files are read before the
    // listing is created, but a run that replaced one would still lose it.
    if (const std::optional<int> nRefused = RefuseOutputOverInput(opts, strDef, strOutput, "the listing"))
        return *nRefused;
    // The libraries are read and matched while the run reads its inputs and
    // pass 1 runs: their names are needed only when the label table is
    // built, between the passes, and go where they would have gone among
    // the others.
    g_pszStage = "library names";
    CLibraryNamesTask library(opts);
    g_pszStage = "symbol files";
    std::vector<SymbolName> symbols;
    {
        std::string strFile, strCause;
        if (!LoadSymbolFiles(opts.symbolFiles, symbols, strFile, strCause))
            return FileError(strFile, strCause);
    }
    if (const std::optional<int> nError = AddMainProgramNames(opts, symbols))
        return *nError;
    symbols.insert(symbols.end(), executableNames.begin(), executableNames.end());

    SetByteOrder(opts.bLittleEndian);
    CNotifyQueue queue;
    std::unique_ptr<CDataRefTargets> pDataRefs; // outlives the job's workers, which read it
    std::unique_ptr<CDisassemblyJob> pJob;
    try {
        pJob =
            std::make_unique<CDisassemblyJob>(opts.strImage, opts.nStart, nEnd, opts.nBase, strOutput, strDef, &queue);
    } catch (const CFileError& e) {
        return FileError(e.FileName(), e.Cause());
    }
    // Whatever ends the run early, out of memory included, the previous
    // listing stays: only a finished run publishes its own.
    struct DiscardUnlessFinished {
        CDisassemblyJob& job;
        bool bFinished = false;
        ~DiscardUnlessFinished()
        {
            if (!bFinished) {
                job.StopWorker();
                job.DiscardListing();
            }
        }
    } discard{*pJob};
    g_pszStage = "library names";
    library.Match(pJob->m_pData, pJob->ImageLength(), symbols);
    // The match reads the job's image: it ends before the job goes.
    struct MatchEndsFirst {
        CLibraryNamesTask& library;
        ~MatchEndsFirst() { library.Wait(); }
    } matchEndsFirst{library};
    g_pszStage = "names";

    // The definition file named its addresses as the job was built; a
    // symbol file's name for one of them is one too many and is dropped.
    size_t nLibraryMark = 0;
    for (size_t n = 0; n <= symbols.size(); ++n) {
        if (n == library.Position())
            nLibraryMark = g_pLabels->NameMark();
        if (n < symbols.size())
            g_pLabels->SetName(symbols[n].nAddress, symbols[n].strName);
    }
    if (opts.bDataRefs) {
        pDataRefs = NoteDataReferences(*pJob, opts, nEnd);
        pDataRefs->Publish();
    }

    const uint32_t nLength = pJob->ImageLength();
    if (opts.bWarnings && !strDef.empty()) {
        std::string strText, strCause;
        const DefCheckImage image{opts.nBase, nLength, opts.nStart, nEnd};
        if (ReadTextFile(strDef, strText, strCause))
            PrintDefinitionFindings(strDef, strText, &image, stderr);
    }
    const uint32_t nShownEnd = nLength != 0 && nEnd >= nLength ? nLength - 1 : nEnd;
    CProgressLine progress(!opts.bQuiet && ::isatty(STDERR_FILENO));
    int nPass = 1;
    int32_t nLines = 0;
    uint32_t nPercent = 0;
    g_pszStage = "pass 1";
    pJob->StartPass(1);
    for (bool bDone = false; !bDone;) {
        const JobMessage msg = queue.GetMessage();
        if (msg.nMessage == WM_JOB_LINES) {
            nLines = static_cast<int32_t>(msg.wParam);
        } else if (msg.nMessage == WM_JOB_PROGRESS) {
            if (nPass == 1 && static_cast<uint32_t>(msg.wParam) > pJob->m_nEnd &&
                !TakeLibraryNames(library, nLibraryMark)) {
                progress.Clear();
                return kExitFileError;
            }
            switch (HandleJobProgress(*pJob, msg.wParam, msg.lParam, opts.nStart, nEnd)) {
            case ProgressAction::Progress:
                nPercent = ProgressPercent(static_cast<uint32_t>(msg.wParam), opts.nStart, nShownEnd);
                break;
            case ProgressAction::Failed: {
                progress.Clear();
                pJob->StopWorker();
                const CFileError error = pJob->FailureError();
                return FileError(error.FileName(), error.Cause());
            }
            case ProgressAction::Pass2Started:
                g_pszStage = "pass 2";
                nPass = 2;
                nLines = 0;
                nPercent = 0;
                break;
            case ProgressAction::Finished: bDone = true; break;
            }
        }
        progress.Show(nPass, nPercent, nLines);
    }
    progress.Clear();

    pJob->StopWorker();
    discard.bFinished = true;
    if (!pJob->CloseListing())
        return FileError(strOutput, std::strerror(pJob->ListingErrno()));
    progress.Finish(g_nLines, strOutput);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    std::string strError;
    std::optional<CliOptions> opts;
    try {
        opts = ParseOptions(argc, argv, strError);
    } catch (const std::bad_alloc&) {
        return FileError("options", "out of memory");
    }
    if (!opts)
        return UsageError(strError);
    if (opts->bHelp) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (opts->bVersion) {
        std::printf("vorentix-cli %s\n", VORENTIX_VERSION);
        return kExitOk;
    }
    RemoveTemporariesOnSignals();
    scheduler::SetThreadLimit(opts->nJobs);
    try {
        if (opts->strMakeSignatures) {
            g_pszStage = "signatures";
            return RunMakeSignatures(*opts);
        }
        if (opts->bInfo) {
            const int nStatus = PrintExecutableInfo(*opts);
            if (nStatus != kExitOk || opts->signaturePaths.empty())
                return nStatus;
            return PrintLibraryNames(*opts);
        }
        if (opts->strCheckDef) {
            g_pszStage = "definition check";
            return RunCheckDef(*opts);
        }
        if (opts->strSuggestDef) {
            g_pszStage = "suggestion";
            return RunSuggestDef(*opts);
        }
        if (!opts->strExport.empty()) {
            g_pszStage = "export";
            return RunExportOutput(*opts);
        }
        if (opts->strSplit) {
            g_pszStage = "split";
            return RunSplit(*opts);
        }
        if (opts->bGas) {
            g_pszStage = "assembler source";
            return RunGasOutput(*opts);
        }
        return Run(*opts);
    } catch (const std::bad_alloc&) {
        return FileError(g_pszStage, "out of memory");
    } catch (const std::system_error& e) {
        return FileError(g_pszStage, e.what());
    }
}
