// References noted in pass 1, kept as plain pairs until the table is next asked.
#pragma once

#include "platform/LargeBlock.h"

#include <cstddef>
#include <cstdint>

struct PendingReference {
    uint32_t nTarget;
    uint32_t nFrom;
};

// Pass 1 notes a reference for almost every branch of the image, mostly to
// labels noted before. Putting each into the tree as it comes costs a search
// through nodes that are rarely in the caches; appending it here costs a store,
// and the whole batch then goes into the table in one ordered sweep.
class CPendingReferences {
public:
    CPendingReferences() = default;
    CPendingReferences(const CPendingReferences&) = delete;
    CPendingReferences& operator=(const CPendingReferences&) = delete;

    void Add(uint32_t nTarget, uint32_t nFrom)
    {
        if (m_nCount == m_nCapacity)
            Grow();
        m_pEntries[m_nCount++] = {nTarget, nFrom};
    }
    // Appends nCount entries at once, in their order.
    void AddRange(const PendingReference* pEntries, size_t nCount);
    size_t Count() const { return m_nCount; }
    bool Empty() const { return m_nCount == 0; }
    // The entries ordered by target, into pOut (room for Count() entries,
    // apart from the list's own), which the sort also works in, so that it
    // takes no memory of its own; the references of one target keep the
    // order in which they were added. The list's own entries are undefined
    // afterwards.
    void SortByTargetInto(PendingReference* pOut);
    // Hands over the list's memory, room for at least Count() entries, and
    // leaves the list empty: what sorted the entries elsewhere may build in it.
    CLargeBlock TakeBlock();
    // Forgets the entries and keeps their memory for the next ones: a region
    // walk empties the list before every name it gives.
    void Clear() { m_nCount = 0; }
    // Makes room for nCount entries at once, so that a list expected to grow
    // that long is never copied. Only address space: pages are taken as the
    // entries fill them. Nothing happens when the system refuses.
    void Reserve(size_t nCount);

private:
    void Grow();
    // Takes block, room for nCapacity entries, and the entries kept so far.
    void MoveTo(CLargeBlock block, size_t nCapacity);

    CLargeBlock m_block;
    PendingReference* m_pEntries = nullptr;
    size_t m_nCount = 0;
    size_t m_nCapacity = 0;
};
