// vorentix-cli: the batch front end; runs one job's two passes and writes the listing.
#include "cli/Options.h"
#include "decoder/DecoderTables.h"
#include "job/DisassemblyJob.h"
#include "job/HandOver.h"
#include "platform/FileError.h"
#include "platform/NotifyQueue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFileError = 1;
constexpr int kExitUsage = 2;

int UsageError(const std::string& strMessage)
{
    std::fprintf(stderr, "vorentix-cli: %s\n%s", strMessage.c_str(), kUsage);
    return kExitUsage;
}

int FileError(const std::string& strFile, const std::string& strCause)
{
    std::fprintf(stderr, "vorentix-cli: %s: %s\n", strFile.c_str(), strCause.c_str());
    return kExitFileError;
}

// A definition file the user named must be readable; the default one is
// used only when it exists.
bool CheckDefinitionFile(const std::string& strPath, std::string& strCause)
{
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0) {
        strCause = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        strCause = std::strerror(EISDIR);
        return false;
    }
    if (::access(strPath.c_str(), R_OK) != 0) {
        strCause = std::strerror(errno);
        return false;
    }
    return true;
}

class CProgressLine {
public:
    explicit CProgressLine(bool bShow) : m_bShow(bShow) {}
    ~CProgressLine() { Clear(); }
    void Show(int nPass, uint32_t nPercent, int32_t nLines)
    {
        if (!m_bShow)
            return;
        std::fprintf(stderr, "\rpass %d: %3u%%  %d lines\033[K", nPass, nPercent > 100 ? 100 : nPercent, nLines);
        m_bDirty = true;
    }
    void Clear()
    {
        if (m_bDirty)
            std::fprintf(stderr, "\r\033[K");
        m_bDirty = false;
    }

private:
    bool m_bShow;
    bool m_bDirty = false;
};

int Run(const CliOptions& opts)
{
    const std::string strBase = BaseName(opts.strImage);
    const std::string strOutput = opts.strOutput.value_or(strBase + ".asm");
    const uint32_t nEnd = opts.nEnd.value_or(0xFFFFFFFFu);
    if (nEnd <= opts.nStart)
        return UsageError("End (" + std::to_string(nEnd) + ") is not above Start (" + std::to_string(opts.nStart) +
                          ")");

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

    SetByteOrder(opts.bLittleEndian);
    CNotifyQueue queue;
    std::unique_ptr<CDisassemblyJob> pJob;
    try {
        pJob = std::make_unique<CDisassemblyJob>(opts.strImage, opts.nStart, nEnd, opts.nBase, strOutput, strDef,
                                                 &queue);
    } catch (const CFileError& e) {
        return FileError(e.FileName(), e.Cause());
    }

    const uint32_t nLength = pJob->ImageLength();
    const uint32_t nShownEnd = nLength != 0 && nEnd >= nLength ? nLength - 1 : nEnd;
    CProgressLine progress(!opts.bQuiet && ::isatty(STDERR_FILENO));
    int nPass = 1;
    int32_t nLines = 0;
    uint32_t nPercent = 0;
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
            case ProgressAction::Pass2Started:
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
    if (!pJob->CloseListing())
        return FileError(strOutput, std::strerror(pJob->ListingErrno()));
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    std::string strError;
    const std::optional<CliOptions> opts = ParseOptions(argc, argv, strError);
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
    return Run(*opts);
}
