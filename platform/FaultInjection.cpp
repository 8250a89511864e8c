// Fault injection (test builds only): counts allocations and listing writes, fails the one the environment names.
#include "platform/FaultInjection.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

struct Armed {
    uint64_t nAllocation = 0; // 0: no allocation fails
    uint64_t nWrite = 0;      // 0: no write fails
    const char* pszLog = nullptr;
};

uint64_t Number(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz != nullptr ? std::strtoull(psz, nullptr, 10) : 0;
}

// Read at the first count, which comes before main: allocations of the
// program's static initialisers count too. Nothing here allocates.
const Armed& Config()
{
    static const Armed armed{Number("VORENTIX_FAULT_ALLOC"), Number("VORENTIX_FAULT_WRITE"),
                             std::getenv("VORENTIX_FAULT_LOG")};
    return armed;
}

// The call stack of the injected fault, one frame a line, then a blank line.
// backtrace_symbols_fd does not allocate; backtrace may, through malloc,
// which is not counted.
void Log(const char* pszKind)
{
    const char* pszLog = Config().pszLog;
    if (pszLog == nullptr)
        return;
    const int fd = ::open(pszLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    void* frames[32];
    const int nFrames = ::backtrace(frames, 32);
    (void)!::write(fd, pszKind, std::strlen(pszKind));
    (void)!::write(fd, "\n", 1);
    ::backtrace_symbols_fd(frames, nFrames, fd);
    (void)!::write(fd, "\n", 1);
    ::close(fd);
}

bool CountAndFail(std::atomic<uint64_t>& nCount, uint64_t nFailing, const char* pszKind)
{
    if (nFailing == 0 || nCount.fetch_add(1, std::memory_order_relaxed) + 1 != nFailing)
        return false;
    Log(pszKind);
    return true;
}

std::atomic<uint64_t> g_nAllocations{0};
std::atomic<uint64_t> g_nWrites{0};

// The shared libraries' static initialisers (yaml-cpp's) run before the
// program's own, and no failed allocation there can be reported: the count
// begins with the program's first initialiser, which this is.
std::atomic<bool> g_bCounting{false};
__attribute__((constructor(101))) void StartCounting()
{
    g_bCounting.store(true, std::memory_order_relaxed);
}

} // namespace

namespace fault_injection {

bool AllocationFails()
{
    if (!g_bCounting.load(std::memory_order_relaxed))
        return false;
    return CountAndFail(g_nAllocations, Config().nAllocation, "allocation");
}

bool WriteFails()
{
    if (!CountAndFail(g_nWrites, Config().nWrite, "write"))
        return false;
    errno = ENOSPC;
    return true;
}

} // namespace fault_injection

// Every operator new of the program goes through the count. They allocate
// with malloc and free with free, so AddressSanitizer still sees every block
// and every leak (its check of new against delete[] is lost in this build).
namespace {

void* Allocate(std::size_t nBytes, std::size_t nAlign, bool bThrow)
{
    if (fault_injection::AllocationFails()) {
        if (bThrow)
            throw std::bad_alloc();
        return nullptr;
    }
    if (nBytes == 0)
        nBytes = 1;
    for (;;) {
        void* p = nullptr;
        if (nAlign <= alignof(std::max_align_t))
            p = std::malloc(nBytes);
        else if (::posix_memalign(&p, nAlign, nBytes) != 0)
            p = nullptr;
        if (p != nullptr)
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            if (bThrow)
                throw std::bad_alloc();
            return nullptr;
        }
        handler();
    }
}

} // namespace

void* operator new(std::size_t n)
{
    return Allocate(n, 0, true);
}
void* operator new[](std::size_t n)
{
    return Allocate(n, 0, true);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return Allocate(n, 0, false);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return Allocate(n, 0, false);
}
void* operator new(std::size_t n, std::align_val_t a)
{
    return Allocate(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    return Allocate(n, static_cast<std::size_t>(a), true);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(n, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(n, static_cast<std::size_t>(a), false);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
