// Large blocks: anonymous mappings aligned to the huge page size and advised to use it.
#include "platform/LargeBlock.h"

#include "platform/FaultInjection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace {

// How much a block of nBytes maps. A tail that would fill a good part of a
// huge page gets the whole page: one fault that zeroes 2 MiB costs less here
// than the hundreds of small faults the tail would take on its own.
size_t MappedBytes(size_t nBytes)
{
    // Whole pages: the system maps and unmaps nothing smaller, and an end
    // inside a page cannot be trimmed.
    constexpr size_t kPage = 4096;
    nBytes = (nBytes + kPage - 1) & ~(kPage - 1);
    const size_t nTail = nBytes % kLargeBlockAlign;
    return nTail >= kLargeBlockAlign / 4 ? nBytes - nTail + kLargeBlockAlign : nBytes;
}

// Huge pages freed earlier, kept for scratch blocks. A page this
// process has touched once costs nothing to touch again, while a fresh one
// is zeroed by the system, which on a virtual machine costs more than the
// work most blocks are taken for. Bounded, so that a table freed after a
// large run does not hold its memory for good.
class CPageCache {
public:
    void* Take()
    {
        std::lock_guard lock(m_mutex);
        if (m_pages.empty())
            return nullptr;
        void* p = m_pages.back();
        m_pages.pop_back();
        return p;
    }
    // Keeps as many of a block's first huge pages as it has room for, to be
    // taken first page first: a list reserved large is touched from its start,
    // so its first pages are the ones that cost nothing to touch again. Returns
    // how many bytes from the block's start it kept; the caller unmaps the rest.
    size_t Keep(void* pBlock, size_t nMapped)
    {
        if (nMapped % kLargeBlockAlign != 0)
            return 0;
        std::lock_guard lock(m_mutex);
        const size_t nPages = std::min(nMapped / kLargeBlockAlign, kMostPages - m_pages.size());
        for (size_t i = nPages; i-- > 0;)
            m_pages.push_back(static_cast<std::byte*>(pBlock) + i * kLargeBlockAlign);
        return nPages * kLargeBlockAlign;
    }

private:
    static constexpr size_t kMostPages = 32; // 64 MiB
    std::mutex m_mutex;
    std::vector<void*> m_pages;
};

CPageCache& PageCache()
{
    static CPageCache* pCache = new CPageCache; // never destroyed: blocks may be freed during exit
    return *pCache;
}

void* AllocateZeroed(size_t nBytes);

// Counts a block for fault injection. Blocks taken from the ordinary heap
// are counted by operator new instead, so that none counts twice.
void CountAllocation()
{
#ifndef VORENTIX_PLAIN_ALLOCATION
    if (fault_injection::AllocationFails())
        throw std::bad_alloc();
#endif
}

void* AllocateScratch(size_t nBytes)
{
#ifdef VORENTIX_PLAIN_ALLOCATION
    return ::operator new(nBytes);
#endif
    if (MappedBytes(nBytes) == kLargeBlockAlign) {
        if (void* p = PageCache().Take())
            return p;
    }
    return AllocateZeroed(nBytes);
}

void* AllocateZeroed(size_t nBytes)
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

} // namespace

CLargeBlock CLargeBlock::Zeroed(size_t nBytes)
{
    CountAllocation();
    return CLargeBlock(AllocateZeroed(nBytes), nBytes);
}

CLargeBlock CLargeBlock::Scratch(size_t nBytes)
{
    CountAllocation();
    return CLargeBlock(AllocateScratch(nBytes), nBytes);
}

void* CLargeBlock::TakeBytes(size_t nBytes)
{
    CountAllocation();
    return AllocateScratch(nBytes);
}

void CLargeBlock::Free()
{
    void* pBlock = m_pData;
    const size_t nBytes = m_nBytes;
    m_pData = nullptr;
    m_nBytes = 0;
#ifdef VORENTIX_PLAIN_ALLOCATION
    (void)nBytes;
    ::operator delete(pBlock);
    return;
#endif
    if (pBlock == nullptr)
        return;
    const size_t nMapped = MappedBytes(nBytes);
    const size_t nKept = PageCache().Keep(pBlock, nMapped);
    if (nKept < nMapped)
        ::munmap(static_cast<std::byte*>(pBlock) + nKept, nMapped - nKept);
}
