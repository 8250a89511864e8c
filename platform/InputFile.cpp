// Input files: opened without blocking, checked to be regular, read within a limit.
#include "platform/InputFile.h"

#include "platform/LargeBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string KindOf(mode_t nMode)
{
    if (S_ISFIFO(nMode))
        return "a pipe";
    if (S_ISCHR(nMode))
        return "a character device";
    if (S_ISBLK(nMode))
        return "a block device";
    if (S_ISSOCK(nMode))
        return "a socket";
    return "an unusual file";
}

} // namespace

int OpenInputFile(const std::string& strPath, uint64_t nMostBytes, InputFileId& id, std::string& strCause)
{
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A socket cannot be opened at all; say what it is rather than ENXIO.
        struct stat st {};
        if (errno == ENXIO && ::stat(strPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            strCause = KindOf(st.st_mode) + ", not a regular file";
        else
            strCause = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        strCause = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        strCause =
            S_ISDIR(st.st_mode) ? std::string(std::strerror(EISDIR)) : KindOf(st.st_mode) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    if (static_cast<uint64_t>(st.st_size) > nMostBytes) {
        strCause =
            "file too large (" + std::to_string(st.st_size) + " bytes; at most " + std::to_string(nMostBytes) + ")";
        ::close(fd);
        return -1;
    }
    id.nSize = static_cast<uint64_t>(st.st_size);
    id.nDevice = st.st_dev;
    id.nInode = st.st_ino;
    return fd;
}

bool ReadInputFile(const std::string& strPath, uint64_t nMostBytes, std::string& strText, std::string& strCause)
{
    strText.clear();
    InputFileId id;
    const int fd = OpenInputFile(strPath, nMostBytes, id, strCause);
    if (fd < 0)
        return false;
    // One read per block into a string sized once; a file that grows while
    // it is read is cut at the limit rather than followed.
    strText.resize(static_cast<size_t>(id.nSize));
    size_t nDone = 0;
    char probe[4096];
    for (;;) {
        // Past the size the file had when opened, the end is the likely
        // answer: a small read asks first, so that a file read whole does
        // not pay for zeroing room it never fills.
        const bool bFull = nDone == strText.size();
        if (bFull && strText.size() >= nMostBytes)
            break;
        char* pTo = bFull ? probe : strText.data() + nDone;
        const size_t nRoom =
            bFull ? static_cast<size_t>(std::min<uint64_t>(sizeof probe, nMostBytes - nDone)) : strText.size() - nDone;
        const ssize_t n = ::read(fd, pTo, nRoom);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            strCause = std::strerror(errno);
            ::close(fd);
            strText.clear();
            return false;
        }
        if (n == 0)
            break;
        if (bFull)
            strText.append(probe, static_cast<size_t>(n));
        nDone += static_cast<size_t>(n);
    }
    ::close(fd);
    strText.resize(nDone);
    return true;
}

bool ReadInputImage(const std::string& strPath, CLargeBlock& block, uint32_t& nLength, std::string& strCause)
{
    InputFileId id;
    const int fd = OpenInputFile(strPath, kMostImageBytes, id, strCause);
    if (fd < 0)
        return false;
    nLength = static_cast<uint32_t>(id.nSize);
    block = nLength != 0 ? CLargeBlock::Zeroed(WholeLargePages(nLength)) : CLargeBlock();
    const int64_t nDone = nLength != 0 ? ReadIntoZeroed(fd, block.As<uint8_t>(), nLength) : 0;
    if (nDone < 0)
        strCause = std::strerror(errno);
    ::close(fd);
    nLength = static_cast<uint32_t>(std::max<int64_t>(nDone, 0));
    return nDone >= 0;
}

int64_t ReadIntoZeroed(int fd, uint8_t* pTo, size_t nLength)
{
    size_t nPos = 0;
    while (nPos < nLength) {
        // The next stretch of data and the hole behind it; a file system
        // that cannot tell is read as one stretch.
        off_t nData = ::lseek(fd, static_cast<off_t>(nPos), SEEK_DATA);
        off_t nHole = static_cast<off_t>(nLength);
        if (nData < 0 && errno == ENXIO) {
            // Nothing but a hole up to the end: zeros, as pTo holds already.
            struct stat st {};
            if (::fstat(fd, &st) != 0)
                return -1;
            return static_cast<int64_t>(std::min<uint64_t>(nLength, static_cast<uint64_t>(st.st_size)));
        }
        if (nData < 0) {
            nData = static_cast<off_t>(nPos);
        } else if (const off_t n = ::lseek(fd, nData, SEEK_HOLE); n >= 0) {
            nHole = n;
        }
        if (static_cast<uint64_t>(nData) >= nLength)
            return static_cast<int64_t>(nLength);
        nPos = static_cast<size_t>(nData);
        const size_t nEnd = std::min(static_cast<size_t>(nHole), nLength);
        while (nPos < nEnd) {
            const ssize_t n = ::pread(fd, pTo + nPos, nEnd - nPos, static_cast<off_t>(nPos));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                return static_cast<int64_t>(nPos);
            nPos += static_cast<size_t>(n);
        }
    }
    return static_cast<int64_t>(nLength);
}

bool ReadInputText(const std::string& strPath, std::string& strText, std::string& strCause)
{
    return ReadInputFile(strPath, kMostTextFileBytes, strText, strCause);
}

bool SameFile(const std::string& strPath, const InputFileId& id)
{
    struct stat st {};
    return ::stat(strPath.c_str(), &st) == 0 && st.st_dev == id.nDevice && st.st_ino == id.nInode;
}

std::optional<std::string> OutputOverwritesInput(const std::string& strOutput, const char* pszOutput,
                                                 const std::vector<RunInput>& inputs)
{
    struct stat out {};
    if (::stat(strOutput.c_str(), &out) != 0)
        return std::nullopt; // a new file replaces nothing
    for (const RunInput& input : inputs) {
        struct stat in {};
        if (input.strPath.empty() || ::stat(input.strPath.c_str(), &in) != 0 || in.st_dev != out.st_dev ||
            in.st_ino != out.st_ino)
            continue;
        std::string strCause = std::string(pszOutput) + " would overwrite " + input.pszWhat;
        // Under another name (a link) the input is named too.
        if (input.strPath != strOutput)
            strCause += " " + input.strPath;
        return strCause;
    }
    return std::nullopt;
}
