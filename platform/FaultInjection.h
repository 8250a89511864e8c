// Fault injection for tests: the Nth allocation or the Nth write of an output fails on purpose.
#pragma once

// Built only with the CMake option VORENTIX_FAULT_INJECTION. Otherwise every
// hook is a constant false that the compiler removes with its branch.
//
// With the option, the environment arms one kind of fault when the process
// starts:
//   VORENTIX_FAULT_ALLOC=N  the Nth allocation (operator new, any large block)
//                           throws std::bad_alloc
//   VORENTIX_FAULT_WRITE=N  the Nth write, close or rename of an output (the
//                           listing, the assembler source, the suggested
//                           .def, the ELF file, the symbol file) fails with
//                           ENOSPC
//   VORENTIX_FAULT_LOG=FILE each injected fault appends its call stack there,
//                           so that a test tells the failure sites apart and
//                           knows whether a fault was injected at all
// Only the one fault is injected: the run then goes on as it would after
// that failure, which is what the test must see handled.

#ifdef VORENTIX_FAULT_INJECTION

namespace fault_injection {
// True when this allocation is the one to fail (counts it otherwise).
bool AllocationFails();
// True when this write is the one to fail (counts it otherwise); errno is
// then set to the injected error.
bool WriteFails();
} // namespace fault_injection

#else

namespace fault_injection {
constexpr bool AllocationFails()
{
    return false;
}
constexpr bool WriteFails()
{
    return false;
}
} // namespace fault_injection

#endif

#include <cerrno>
#include <cstdio>
#include <unistd.h>

// The stdio calls that put an output on disk, each failing where the
// fault is armed (and only the call itself otherwise).
namespace fault_injection {
inline size_t Write(const void* pData, size_t nLength, std::FILE* pFile)
{
    return WriteFails() ? 0 : std::fwrite(pData, 1, nLength, pFile);
}
inline int Flush(std::FILE* pFile)
{
    return WriteFails() ? EOF : std::fflush(pFile);
}
// The stream is closed even when the close is to fail.
inline int Close(std::FILE* pFile)
{
    const bool bFail = WriteFails();
    const int nResult = std::fclose(pFile);
    if (bFail) {
        errno = ENOSPC;
        return EOF;
    }
    return nResult;
}
// The same for an output written through its descriptor.
inline ssize_t Write(int fd, const void* pData, size_t nLength)
{
    return WriteFails() ? -1 : ::write(fd, pData, nLength);
}
// The descriptor is closed even when the close is to fail.
inline int Close(int fd)
{
    const bool bFail = WriteFails();
    const int nResult = ::close(fd);
    if (bFail) {
        errno = ENOSPC;
        return -1;
    }
    return nResult;
}
} // namespace fault_injection
