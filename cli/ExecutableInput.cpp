// Executables given to the batch front end: the run's span and names from the file, and --info.
#include "cli/ExecutableInput.h"

#include "loader/ExecutableImage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Warn(const std::string& strFile, const std::string& strMessage)
{
    std::fprintf(stderr, "vorentix-cli: %s: warning: %s\n", strFile.c_str(), strMessage.c_str());
}

} // namespace

CliOptions ApplyExecutable(const CliOptions& opts, std::vector<SymbolName>& names)
{
    CliOptions run = opts;
    if (opts.bRaw)
        return run;
    std::string strProblem;
    const ExecutableInfo info = RecogniseExecutableFile(opts.strImage, strProblem);
    if (!strProblem.empty())
        Warn(opts.strImage, strProblem + "; read as a raw image");
    if (!info.Recognised())
        return run;
    for (const std::string& strWarning : info.warnings)
        Warn(opts.strImage, strWarning);
    for (const ExecutableSymbol& name : ExecutableNames(info)) {
        SymbolName& symbol = names.emplace_back();
        symbol.nAddress = name.nAddress;
        symbol.strName = name.strName;
    }
    if (info.bHasEntry)
        run.nEntry = info.nEntry;
    if (info.nGp != 0) // headers without a small-data area leave it 0
        run.nGp = info.nGp;
    if (opts.bSpanGiven)
        return run;
    if (opts.bLittleEndian && !info.bLittleEndian)
        Warn(opts.strImage, "-l is ignored: the file says its words are big-endian");
    run.nStart = info.nStart;
    run.nEnd = info.nEnd;
    run.nBase = info.nBase;
    run.bLittleEndian = info.bLittleEndian;
    return run;
}

int PrintExecutableInfo(const CliOptions& opts)
{
    // Recognising reads quietly; what cannot be read is said here.
    const int fd = ::open(opts.strImage.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // a FIFO would hang
    struct stat st {};
    const int nErrno = fd < 0 ? errno : ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (fd >= 0)
        ::close(fd);
    if (nErrno != 0) {
        std::fprintf(stderr, "vorentix-cli: %s: %s\n", opts.strImage.c_str(), std::strerror(nErrno));
        return 1;
    }
    std::string strProblem;
    const ExecutableInfo info = RecogniseExecutableFile(opts.strImage, strProblem);
    std::printf("file:       %s\n%s", opts.strImage.c_str(), ExecutableReport(info).c_str());
    for (const std::string& strWarning : info.warnings)
        Warn(opts.strImage, strWarning);
    if (strProblem.empty())
        return 0;
    std::fprintf(stderr, "vorentix-cli: %s: %s\n", opts.strImage.c_str(), strProblem.c_str());
    return 1;
}
