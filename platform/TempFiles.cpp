// Temporary listings: creation beside the final name, and clean-up on the terminating signals.
#include "platform/TempFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

int CreateTemporaryBeside(const std::string& strFinal, std::string& strTemp)
{
    const size_t nSlash = strFinal.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? std::string() : strFinal.substr(0, nSlash + 1);
    const std::string strName = nSlash == std::string::npos ? strFinal : strFinal.substr(nSlash + 1);
    struct stat st {};
    const bool bExists = ::stat(strFinal.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int nTry = 0; nTry < 100; ++nTry) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            // Without randomness a counter and the process id still make the
            // name unique enough: O_EXCL catches any clash.
            const unsigned long n = static_cast<unsigned long>(::getpid()) * 7919u + static_cast<unsigned>(nTry);
            for (size_t i = 0; i < sizeof random; ++i)
                random[i] = static_cast<unsigned char>(n >> (i * 5));
        }
        std::string strSuffix;
        for (unsigned char c : random)
            strSuffix += kLetters[c % (sizeof kLetters - 1)];
        strTemp = strFolder + "." + strName + "." + strSuffix;
        // O_EXCL with mode 0666 gives the file exactly what a plain create
        // would, umask applied, without reading the umask (which only
        // changing it can do, and that is not thread safe).
        const int fd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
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
