// vorentix-cli: the batch front end; runs one job's two passes and writes the listing.
#include "cli/DataRefs.h"
#include "cli/DefReport.h"
#include "cli/ExecutableInput.h"
#include "cli/GasOutput.h"
#include "cli/LibraryNames.h"
#include "cli/Options.h"
#include "cli/SuggestDefRun.h"
#include "cli/SymbolFiles.h"
#include "cli/TextInput.h"
#include "decoder/DecoderTables.h"
#include "job/DataRefTargets.h"
#include "job/DisassemblyJob.h"
#include "job/HandOver.h"
#include "labels/LabelTable.h"
#include "platform/FileError.h"
#include "platform/InputFile.h"
#include "platform/NotifyQueue.h"
#include "platform/SafeText.h"
#include "platform/TempFiles.h"

#include <cerrno>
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
constexpr int kExitUsage = 2;

// What the run was doing, for a report of memory running out.
const char* g_pszStage = "start";

int UsageError(const std::string& strMessage)
{
    std::fprintf(stderr, "vorentix-cli: %s\n%s", SafeText(strMessage, 1024).c_str(), kUsage);
    return kExitUsage;
}

int FileError(const std::string& strFile, const std::string& strCause)
{
    std::fprintf(stderr, "vorentix-cli: %s: %s\n", SafeText(strFile).c_str(), SafeText(strCause, 1024).c_str());
    return kExitFileError;
}

// A definition file the user named must be a readable regular file; the
// default one is used only when it exists.
bool CheckDefinitionFile(const std::string& strPath, std::string& strCause)
{
    InputFileId id;
    const int fd = OpenInputFile(strPath, kMostTextFileBytes, id, strCause);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class CProgressLine {
public:
    explicit CProgressLine(bool bShow) : m_bShow(bShow) {}
    ~CProgressLine() { Clear(); }
    // Called for every message; most leave the line as it was, and stderr
    // is unbuffered, so only a changed line is written out.
    void Show(int nPass, uint32_t nPercent, int32_t nLines)
    {
        if (!m_bShow)
            return;
        const Shown now{nPass, nPercent > 100 ? 100 : nPercent, nLines};
        if (m_bDirty && now == m_shown)
            return;
        std::fprintf(stderr, "\rpass %d: %3u%%  %d lines\033[K", now.nPass, now.nPercent, now.nLines);
        m_shown = now;
        m_bDirty = true;
    }
    void Clear()
    {
        if (m_bDirty)
            std::fprintf(stderr, "\r\033[K");
        m_bDirty = false;
    }

private:
    struct Shown {
        int nPass;
        uint32_t nPercent;
        int32_t nLines;
        bool operator==(const Shown&) const = default;
    };
    bool m_bShow;
    bool m_bDirty = false;
    Shown m_shown{};
};

std::optional<int> SpanError(const CliOptions& opts, uint32_t nEnd)
{
    if (nEnd <= opts.nStart)
        return UsageError("End (" + std::to_string(nEnd) + ") is not above Start (" + std::to_string(opts.nStart) +
                          ")");
    return std::nullopt;
}

// --check-def: the findings on standard output; with an image, the span's
// and the image's checks as well.
int RunCheckDef(const CliOptions& opts)
{
    const std::string& strPath = *opts.strCheckDef;
    std::optional<DefCheckImage> image;
    if (!opts.strImage.empty()) {
        const uint32_t nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
        if (const std::optional<int> nError = SpanError(opts, nEnd))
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
    if (const std::optional<int> nError = SpanError(opts, nEnd))
        return *nError;

    std::string strDef;
    if (opts.strDef) {
        std::string strCause;
        if (!CheckDefinitionFile(*opts.strDef, strCause))
            return FileError(*opts.strDef, strCause);
        strDef = *opts.strDef;
    } else {
        std::error_code ec;
        if (std::filesystem::is_regular_file(strBase + ".def", ec))
            strDef = strBase + ".def";
    }

    std::error_code ec;
    if (std::filesystem::equivalent(opts.strImage, strOutput, ec))
        return FileError(strOutput, "the listing would overwrite the image");
    // The listing is created before the definition file is read: the same
    // file for both would be emptied first.
    if (!strDef.empty() && std::filesystem::equivalent(strDef, strOutput, ec))
        return FileError(strOutput, "the listing would overwrite the definition file");

    // Symbol files are read before the listing is created, but a run that
    // replaced one with its listing would still lose it.
    for (const std::string& strSymbols : opts.symbolFiles) {
        if (std::filesystem::equivalent(strSymbols, strOutput, ec))
            return FileError(strOutput, "the listing would overwrite the symbol file");
    }
    g_pszStage = "symbol files";
    std::vector<SymbolName> symbols;
    {
        std::string strFile, strCause;
        if (!LoadSymbolFiles(opts.symbolFiles, symbols, strFile, strCause))
            return FileError(strFile, strCause);
    }
    symbols.insert(symbols.end(), executableNames.begin(), executableNames.end());
    for (const std::string& strPath : opts.signaturePaths) {
        if (std::filesystem::equivalent(strPath, strOutput, ec))
            return FileError(strOutput, "the listing would overwrite a library");
    }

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
    if (!AddLibraryNames(opts, pJob->m_pData, pJob->ImageLength(), symbols))
        return kExitFileError;
    g_pszStage = "names";

    // The definition file named its addresses as the job was built; a
    // symbol file's name for one of them is one too many and is dropped.
    for (const SymbolName& symbol : symbols)
        g_pLabels->SetName(symbol.nAddress, symbol.strName);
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
        if (opts->strSuggestDef)
            return RunSuggestDef(*opts);
        return opts->bGas ? RunGasOutput(*opts) : Run(*opts);
    } catch (const std::bad_alloc&) {
        return FileError(g_pszStage, "out of memory");
    } catch (const std::system_error& e) {
        return FileError(g_pszStage, e.what());
    }
}
