// Large zeroed memory blocks straight from the system, on huge pages where it offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// Under AddressSanitizer, large blocks and pooled nodes come from the ordinary
// heap instead, so that every overrun is reported at the block's own edge and
// short fuzz runs do not map a huge page per table.
#if defined(__SANITIZE_ADDRESS__)
#define VORENTIX_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORENTIX_PLAIN_ALLOCATION 1
#endif
#endif

constexpr size_t kLargeBlockAlign = size_t{2} << 20;

// What to ask for a block that holds nBytes and is touched all over: whole
// huge pages, so that the tail costs one fault rather than hundreds. The fuzz
// and fault-injection builds ask for exactly nBytes: their runs are over a
// few bytes, and zeroing a huge page for each would be most of their work.
constexpr size_t WholeLargePages(size_t nBytes)
{
#ifdef VORENTIX_SMALL_BUFFERS
    return nBytes;
#else
    return (nBytes + kLargeBlockAlign - 1) & ~(kLargeBlockAlign - 1);
#endif
}

// A block of memory mapped for one owner, freed when the owner lets it go:
// the size a block was mapped with is needed to unmap it, and a pair of calls
// kept by hand at every site is one forgotten path away from a leak.
class CLargeBlock {
public:
    CLargeBlock() = default;
    // A block whose bytes are all zero. A multiple of kLargeBlockAlign bytes is
    // best: each such piece then costs one page fault instead of five hundred.
    // Throws std::bad_alloc when the system refuses.
    static CLargeBlock Zeroed(size_t nBytes);
    // As Zeroed, but the bytes are undefined: a block of one huge page may be
    // one freed before, already paid for.
    static CLargeBlock Scratch(size_t nBytes);

    ~CLargeBlock() { Free(); }
    CLargeBlock(CLargeBlock&& other) noexcept : m_pData(other.m_pData), m_nBytes(other.m_nBytes)
    {
        other.m_pData = nullptr;
        other.m_nBytes = 0;
    }
    CLargeBlock& operator=(CLargeBlock&& other) noexcept
    {
        if (this != &other) {
            Free();
            m_pData = other.m_pData;
            m_nBytes = other.m_nBytes;
            other.m_pData = nullptr;
            other.m_nBytes = 0;
        }
        return *this;
    }
    CLargeBlock(const CLargeBlock&) = delete;
    CLargeBlock& operator=(const CLargeBlock&) = delete;

    template <class T = void>
    T* As() const
    {
        return static_cast<T*>(m_pData);
    }
    size_t Bytes() const { return m_nBytes; }
    bool Empty() const { return m_pData == nullptr; }
    // Gives the block back now; whole huge pages may be kept for reuse.
    void Free();

private:
    template <class T>
    friend class CLargeAllocator;
    // The memory of a scratch block, handed to a container and taken back by
    // its size: CLargeAllocator pairs them for it.
    static void* TakeBytes(size_t nBytes);
    static void GiveBytes(void* pData, size_t nBytes) noexcept { CLargeBlock(pData, nBytes).Free(); }

    CLargeBlock(void* pData, size_t nBytes) : m_pData(pData), m_nBytes(nBytes) {}

    void* m_pData = nullptr;
    size_t m_nBytes = 0;
};

// For a container that grows to megabytes (a value per word of an image, a
// name per address): from a huge page's size on, its memory is a scratch
// block's, on huge pages, where the heap would map fresh 4 KiB pages that
// cost a fault each (ten to eighteen microseconds on a virtual machine; an
// assembler source of 32 MiB took 19,000 of them). Smaller ones come from
// the heap.
template <class T>
class CLargeAllocator {
public:
    using value_type = T;
    CLargeAllocator() = default;
    template <class U>
    CLargeAllocator(const CLargeAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        if (n * sizeof(T) < kLargeBlockAlign)
            return std::allocator<T>().allocate(n);
        return static_cast<T*>(CLargeBlock::TakeBytes(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) < kLargeBlockAlign)
            std::allocator<T>().deallocate(p, n);
        else
            CLargeBlock::GiveBytes(p, n * sizeof(T));
    }
    template <class U>
    bool operator==(const CLargeAllocator<U>&) const noexcept
    {
        return true;
    }
};
