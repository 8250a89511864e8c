// Temporary listings: creation beside the final name, and clean-up on the terminating signals.
#include "platform/TempFiles.h"

#include "platform/FaultInjection.h"
#include "platform/SafeText.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ResolveFinalPath(const std::string& strPath)
{
    struct stat st {};
    if (::lstat(strPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return strPath;
    // A dangling link resolves to nothing; the link itself is then replaced.
    char* pszReal = ::realpath(strPath.c_str(), nullptr);
    if (pszReal == nullptr)
        return strPath;
    std::string strReal(pszReal);
    std::free(pszReal);
    return strReal;
}

namespace {

// The longest name a folder entry may have on the file systems a listing
// lands on (ext4, xfs, btrfs, tmpfs).
constexpr size_t kMostNameBytes = NAME_MAX;
// Behind the output's name: ".", the process id (at most ten digits), "."
// and six random letters.
constexpr size_t kRandomLetters = 6;
constexpr size_t kSuffixRoom = 1 + 10 + 1 + kRandomLetters;

// ".NAME.": what every temporary of strName begins with. A name too long to
// leave room for the rest is cut (at a character's edge, so that a listing
// of the folder still reads), the same way for every run, so that one run
// finds what another left.
std::string TemporaryPrefix(const std::string& strName)
{
    size_t nKeep = strName.size();
    if (1 + nKeep + kSuffixRoom > kMostNameBytes) {
        nKeep = kMostNameBytes - 1 - kSuffixRoom;
        while (nKeep > 0 && (static_cast<unsigned char>(strName[nKeep]) & 0xC0) == 0x80)
            --nKeep;
    }
    std::string strPrefix = ".";
    strPrefix.append(strName, 0, nKeep).append(".");
    return strPrefix;
}

// The process id of rest, the part of a temporary's name behind its
// prefix ("PID.XXXXXX"); 0 when rest is no such part.
pid_t TemporaryOwner(std::string_view rest)
{
    const size_t nDot = rest.find('.');
    if (nDot == 0 || nDot > 10 || nDot == std::string_view::npos || rest.size() != nDot + 1 + kRandomLetters)
        return 0;
    uint64_t nPid = 0;
    for (const char c : rest.substr(0, nDot)) {
        if (c < '0' || c > '9')
            return 0;
        nPid = nPid * 10 + static_cast<uint64_t>(c - '0');
    }
    for (const char c : rest.substr(nDot + 1))
        if (std::isalnum(static_cast<unsigned char>(c)) == 0)
            return 0;
    return nPid > 0 && nPid <= static_cast<uint64_t>(INT32_MAX) ? static_cast<pid_t>(nPid) : 0;
}

// Whether the process that made a temporary has ended. This one's own id
// on a temporary it finds before making its own is a dead process's whose
// id came round again; a live writer of this process holds its lock.
bool OwnerEnded(pid_t nPid)
{
    return nPid == ::getpid() || (::kill(nPid, 0) != 0 && errno == ESRCH);
}

// Removes the temporaries of strName in strFolder whose writer has ended
// (killed, or the machine stopped), each said in one line on standard
// error. A live writer is told by its process and by the lock it holds on
// its temporary: either keeps the file, so that a process id reused by an
// unrelated process, or a writer in another process namespace, is never
// mistaken for a dead one.
void RemoveStaleTemporaries(const std::string& strFolder, const std::string& strPrefix)
{
    DIR* pDir = ::opendir(strFolder.empty() ? "." : strFolder.c_str());
    if (pDir == nullptr)
        return;
    const int nDirFd = ::dirfd(pDir);
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string_view name(pEntry->d_name);
        if (!name.starts_with(strPrefix))
            continue;
        const pid_t nPid = TemporaryOwner(name.substr(strPrefix.size()));
        if (nPid == 0 || !OwnerEnded(nPid))
            continue;
        const int fd = ::openat(nDirFd, pEntry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        // Unlocked, and still the file under that name when it goes.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) &&
            ::fstatat(nDirFd, pEntry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev && ::unlinkat(nDirFd, pEntry->d_name, 0) == 0)
            std::fprintf(stderr, "%s: %s%s: removed, the temporary of a run that ended (process %d)\n",
                         program_invocation_short_name, SafeText(strFolder).c_str(), SafeText(name).c_str(),
                         static_cast<int>(nPid));
        ::close(fd);
    }
    ::closedir(pDir);
}

} // namespace

int CreateTemporaryBeside(const std::string& strFinal, std::string& strTemp)
{
    const size_t nSlash = strFinal.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? std::string() : strFinal.substr(0, nSlash + 1);
    const std::string strName = nSlash == std::string::npos ? strFinal : strFinal.substr(nSlash + 1);
    const std::string strPrefix = TemporaryPrefix(strName);
    RemoveStaleTemporaries(strFolder, strPrefix);
    struct stat st {};
    const bool bExists = ::stat(strFinal.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string strOwner = std::to_string(::getpid()) + ".";
    for (int nTry = 0; nTry < 100; ++nTry) {
        unsigned char random[kRandomLetters];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            // Without randomness a counter still makes the name unique
            // enough within this process: O_EXCL catches any clash.
            const unsigned long n = static_cast<unsigned long>(::getpid()) * 7919u + static_cast<unsigned>(nTry);
            for (size_t i = 0; i < sizeof random; ++i)
                random[i] = static_cast<unsigned char>(n >> (i * 5));
        }
        std::string strSuffix;
        for (unsigned char c : random)
            strSuffix += kLetters[c % (sizeof kLetters - 1)];
        strTemp = strFolder + strPrefix + strOwner + strSuffix;
        // O_EXCL with mode 0666 gives the file exactly what a plain create
        // would, umask applied, without reading the umask (which only
        // changing it can do, and that is not thread safe).
        const int fd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        // Held until the descriptor is closed: a run that finds this file
        // while the writer lives leaves it alone (see RemoveStaleTemporaries).
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        if (bExists)
            (void)::fchmod(fd, st.st_mode & 07777);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

namespace {

constexpr int kSlots = 8;
constexpr size_t kPathRoom = PATH_MAX;

// A slot's path is complete before its flag says so, and the flag is
// cleared before the path changes: the handler reads only whole paths.
struct Slot {
    std::atomic<int> nState{0}; // 0 free, 1 being filled or emptied, 2 a temporary to remove
    char szPath[kPathRoom];
};
Slot g_slots[kSlots];

extern "C" void RemoveTemporariesAndDie(int nSignal)
{
    for (Slot& slot : g_slots) {
        if (slot.nState.load(std::memory_order_acquire) == 2)
            ::unlink(slot.szPath);
    }
    ::signal(nSignal, SIG_DFL);
    ::raise(nSignal);
}

} // namespace

int RegisterTemporary(const std::string& strPath)
{
    if (strPath.size() >= kPathRoom)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int nFree = 0;
        if (g_slots[i].nState.compare_exchange_strong(nFree, 1)) {
            std::memcpy(g_slots[i].szPath, strPath.c_str(), strPath.size() + 1);
            g_slots[i].nState.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void ForgetTemporary(int nSlot)
{
    if (nSlot >= 0 && nSlot < kSlots)
        g_slots[nSlot].nState.store(0, std::memory_order_release);
}

int ReplaceByTemporary(const char* pszTemp, const char* pszFinal)
{
    // ext4 writes a file renamed over an existing one out at once (its guard
    // against empty files after a power cut, auto_da_alloc): for a listing of
    // hundreds of megabytes a fifth of a second of the run, spent before the
    // run may end. The two names swapped instead, the final one still names
    // a whole file at every instant, and the old file, now under the
    // temporary's name, is removed. Where there is no old file, or the file
    // system cannot swap, a rename.
    struct stat st {};
    if (::stat(pszFinal, &st) == 0 && S_ISREG(st.st_mode) &&
        ::renameat2(AT_FDCWD, pszTemp, AT_FDCWD, pszFinal, RENAME_EXCHANGE) == 0) {
        ::unlink(pszTemp);
        return 0;
    }
    return ::rename(pszTemp, pszFinal);
}

int PublishTemporary(const std::string& strTemp, const std::string& strFinal, int nSlot, int nErrno)
{
    if (nErrno == 0 && std::rename(strTemp.c_str(), strFinal.c_str()) != 0)
        nErrno = errno;
    if (nErrno != 0)
        ::unlink(strTemp.c_str());
    ForgetTemporary(nSlot);
    return nErrno;
}

void RemoveTemporariesOnSignals()
{
    // A write beyond the file-size limit (ulimit -f) fails with EFBIG, which
    // is reported naming the file, instead of ending the process unseen.
    ::signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&sa.sa_mask);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&sa.sa_mask, nSignal);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal ignored when the process started (nohup) stays ignored.
        if (::sigaction(nSignal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(nSignal, &sa, nullptr);
    }
}

bool WriteThroughTemporary(const std::string& strPath, const std::function<int(int fd, std::string& strCause)>& write,
                           std::string& strCause)
{
    const std::string strFinal = ResolveFinalPath(strPath);
    struct stat st {};
    const bool bReplace = ::stat(strFinal.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
    std::string strTemp;
    const int fd = bReplace ? CreateTemporaryBeside(strFinal, strTemp)
                            : ::open(strFinal.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        strCause = std::strerror(errno);
        return false;
    }
    const int nSlot = bReplace ? RegisterTemporary(strTemp) : -1;
    strCause.clear();
    int nErrno = 0;
    try {
        nErrno = write(fd, strCause);
    } catch (...) {
        // Out of memory while writing: the front end reports it; the
        // half-written temporary must not outlive the run.
        ::close(fd);
        if (bReplace)
            PublishTemporary(strTemp, strFinal, nSlot, ENOMEM);
        throw;
    }
    if (fault_injection::Close(fd) != 0 && nErrno == 0)
        nErrno = errno;
    if (bReplace && nErrno == 0 && fault_injection::WriteFails())
        nErrno = errno; // the rename's turn
    if (bReplace)
        nErrno = PublishTemporary(strTemp, strFinal, nSlot, nErrno);
    if (nErrno == 0)
        return true;
    if (strCause.empty())
        strCause = std::strerror(nErrno);
    return false;
}

int WriteAllBytes(int fd, const char* p, size_t nSize)
{
    for (size_t nDone = 0; nDone < nSize;) {
        const ssize_t n = fault_injection::Write(fd, p + nDone, nSize - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        nDone += static_cast<size_t>(n);
    }
    return 0;
}
