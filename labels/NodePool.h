// Storage for the label table's nodes: fixed-size slots carved from large chunks.
#pragma once

#include <cstddef>
#include <memory>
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
        ++m_nLive;
        if (m_pFree != nullptr) {
            FreeSlot* p = m_pFree;
            m_pFree = p->pNext;
            return p;
        }
        if (m_nUsed == kSlotsPerChunk) {
            m_chunks.emplace_back(new Slot[kSlotsPerChunk]);
            m_nUsed = 0;
        }
        return &m_chunks.back()[m_nUsed++];
    }

    void Free(void* pSlot)
    {
        FreeSlot* p = ::new (pSlot) FreeSlot{m_pFree};
        m_pFree = p;
        if (--m_nLive == 0) {
            m_chunks.clear();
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
    static constexpr size_t kSlotsPerChunk = (size_t{1} << 18) / sizeof(Slot);

    std::vector<std::unique_ptr<Slot[]>> m_chunks;
    size_t m_nUsed = kSlotsPerChunk;
    FreeSlot* m_pFree = nullptr;
    size_t m_nLive = 0;
};
