// Storage for the label table's nodes: fixed-size slots carved from large chunks.
#pragma once

#include "platform/LargeBlock.h"

#include <cstddef>
#include <new>
#include <vector>

// One pool per node type, shared by every table of the process. A table is
// used by one thread at a time and one table exists at a time, so the pool,
// like the table, takes no lock. Slots come without a malloc header each; a
// freed slot is reused; once the last node is freed the chunks go back to the
// system.
template <size_t kSlotSize>
class CNodePool {
public:
    void* Allocate()
    {
#ifdef VORENTIX_PLAIN_ALLOCATION
        // Each node its own heap block, so that the sanitizer sees a use
        // after free or an overrun inside the table.
        return ::operator new(kSlotSize);
#endif
        if (m_pFree != nullptr) {
            FreeSlot* p = m_pFree;
            m_pFree = p->pNext;
            ++m_nLive;
            return p;
        }
        if (m_nUsed == kSlotsPerChunk) {
            // Room first, so that a chunk once mapped always finds its place.
            if (m_chunks.size() == m_chunks.capacity())
                m_chunks.reserve(m_chunks.size() * 2 + 16);
            m_chunks.push_back(CLargeBlock::Scratch(kChunkBytes));
            m_pChunk = m_chunks.back().template As<Slot>();
            m_nUsed = 0;
        }
        ++m_nLive;
        return &m_pChunk[m_nUsed++];
    }

    void Free(void* pSlot)
    {
#ifdef VORENTIX_PLAIN_ALLOCATION
        ::operator delete(pSlot);
        return;
#endif
        FreeSlot* p = ::new (pSlot) FreeSlot{m_pFree};
        m_pFree = p;
        if (--m_nLive == 0) {
            m_chunks.clear();
            m_pChunk = nullptr;
            m_pFree = nullptr;
            m_nUsed = kSlotsPerChunk;
        }
    }

private:
    struct FreeSlot {
        FreeSlot* pNext;
    };
    struct alignas(alignof(void*)) Slot {
        std::byte bytes[kSlotSize];
    };
    static_assert(kSlotSize >= sizeof(FreeSlot));
    // Chunks of one huge page: a table of a million labels costs a few dozen
    // page faults, not tens of thousands.
    static constexpr size_t kChunkBytes = kLargeBlockAlign;
    static constexpr size_t kSlotsPerChunk = kChunkBytes / sizeof(Slot);

    std::vector<CLargeBlock> m_chunks;
    Slot* m_pChunk = nullptr; // the newest chunk
    size_t m_nUsed = kSlotsPerChunk;
    FreeSlot* m_pFree = nullptr;
    size_t m_nLive = 0;
};
