// Large blocks: anonymous mappings aligned to the huge page size and advised to use it.
#include "platform/LargeBlock.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

// How much a block of nBytes maps. A tail that would fill a good part of a
// huge page gets the whole page: one fault that zeroes 2 MiB costs less here
// than the hundreds of small faults the tail would take on its own.
size_t MappedBytes(size_t nBytes)
{
    const size_t nTail = nBytes % kLargeBlockAlign;
    return nTail >= kLargeBlockAlign / 4 ? nBytes - nTail + kLargeBlockAlign : nBytes;
}

} // namespace

void* AllocateLargeBlock(size_t nBytes)
{
#ifdef VORENTIX_PLAIN_ALLOCATION
    return std::memset(::operator new(nBytes), 0, nBytes);
#endif
    nBytes = MappedBytes(nBytes);
    // Map one alignment more than asked, then trim both ends so the block
    // starts on a huge page boundary.
    const size_t nMapped = nBytes + kLargeBlockAlign;
    void* p = ::mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t nStart = reinterpret_cast<uintptr_t>(p);
    const uintptr_t nAligned = (nStart + kLargeBlockAlign - 1) & ~uintptr_t{kLargeBlockAlign - 1};
    if (nAligned > nStart)
        ::munmap(p, nAligned - nStart);
    const uintptr_t nEnd = nStart + nMapped;
    if (nEnd > nAligned + nBytes)
        ::munmap(reinterpret_cast<void*>(nAligned + nBytes), nEnd - (nAligned + nBytes));
    // Only advice: without huge pages the block still works, page by page.
    (void)::madvise(reinterpret_cast<void*>(nAligned), nBytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(nAligned);
}

void FreeLargeBlock(void* pBlock, size_t nBytes)
{
#ifdef VORENTIX_PLAIN_ALLOCATION
    (void)nBytes;
    ::operator delete(pBlock);
    return;
#endif
    if (pBlock != nullptr)
        ::munmap(pBlock, MappedBytes(nBytes));
}
