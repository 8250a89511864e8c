// Large blocks: zeroed ones stay zeroed, and freed pages are kept for reuse first page first.
#include "platform/LargeBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The process's mapped address space, from the kernel's own count.
unsigned long MappedKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoul(line.substr(7));
    }
    return 0ul;
}

// Pages freed dirty may come back as a scratch block, never as a zeroed
// one: the image's spare bytes and the label index rely on
// a large block reading as zero. Sizes: one huge page, a tail rounded up to a
// whole page, a tail left as it is, and a small block.
TEST(LargeBlockTest, ZeroedBlocksStayZeroedWhenDirtyPagesAreKept)
{
    for (size_t nBytes :
         {kLargeBlockAlign, kLargeBlockAlign + kLargeBlockAlign / 2, kLargeBlockAlign + 100, size_t{5000}}) {
        for (int i = 0; i < 4; ++i) {
            const CLargeBlock scratch = CLargeBlock::Scratch(kLargeBlockAlign);
            std::memset(scratch.As(), 0xA5, kLargeBlockAlign);
        }
        const CLargeBlock block = CLargeBlock::Zeroed(nBytes);
        auto* p = block.As<unsigned char>();
        EXPECT_TRUE(std::all_of(p, p + nBytes, [](unsigned char c) { return c == 0; })) << nBytes;
        std::memset(p, 0x5A, nBytes); // every byte asked for is there to write
    }
}

// A block freed with more huge pages than the cache has room for: its first
// pages, the ones a list reserved large has touched, are kept and come back
// first page first; the rest goes back to the system, and every page handed
// out again is whole and writable.
TEST(LargeBlockTest, FreedBlocksGiveBackTheirFirstPagesFirst)
{
#ifdef VORENTIX_PLAIN_ALLOCATION
    GTEST_SKIP() << "every block is a heap block under the sanitizer";
#endif
    // Whatever earlier tests left in the cache is taken out first.
    std::vector<CLargeBlock> taken;
    for (int i = 0; i < 40; ++i)
        taken.push_back(CLargeBlock::Scratch(kLargeBlockAlign));
    constexpr size_t kPages = 40; // more than the cache keeps
    CLargeBlock big = CLargeBlock::Scratch(kPages * kLargeBlockAlign);
    auto* p = big.As<unsigned char>();
    p[0] = 0x11;
    p[kLargeBlockAlign] = 0x22;
    big.Free();
    EXPECT_TRUE(big.Empty());
    CLargeBlock first = CLargeBlock::Scratch(kLargeBlockAlign);
    CLargeBlock second = CLargeBlock::Scratch(kLargeBlockAlign);
    EXPECT_EQ(first.As<unsigned char>(), p);
    EXPECT_EQ(second.As<unsigned char>(), p + kLargeBlockAlign);
    EXPECT_EQ(first.As<unsigned char>()[0], 0x11); // the same page, not a fresh one
    taken.push_back(std::move(first));
    taken.push_back(std::move(second));
    for (int i = 0; i < 40; ++i) {
        CLargeBlock q = CLargeBlock::Scratch(kLargeBlockAlign);
        std::memset(q.As(), 0x5A, kLargeBlockAlign);
        taken.push_back(std::move(q));
    }
}

// Sizes that are not whole pages: the block is trimmed to whole pages, and
// freeing it gives all of its address space back, however often it is done.
TEST(LargeBlockTest, BlocksOfAnySizeGiveBackAllTheirAddressSpace)
{
#ifdef VORENTIX_PLAIN_ALLOCATION
    GTEST_SKIP() << "every block is a heap block under the sanitizer";
#endif
    const unsigned long before = MappedKiB();
    for (int i = 0; i < 128; ++i) {
        for (size_t nBytes : {kLargeBlockAlign + 8, 3 * kLargeBlockAlign - 100, size_t{5000}}) {
            const CLargeBlock block = CLargeBlock::Zeroed(nBytes);
            block.As<unsigned char>()[nBytes - 1] = 1;
        }
    }
    // The cache may keep up to 64 MiB of freed huge pages; a block leaking
    // its trimmed tail would add up to 2 MiB a round, 256 MiB in all.
    EXPECT_LT(MappedKiB(), before + 96 * 1024);
}

// A block moved from is empty and frees nothing; the one moved into frees
// what it held before; the last owner frees the block once.
TEST(LargeBlockTest, MovedBlocksAreFreedOnceByTheirLastOwner)
{
    CLargeBlock a = CLargeBlock::Zeroed(5000);
    void* pA = a.As();
    CLargeBlock b = std::move(a);
    EXPECT_TRUE(a.Empty()); // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
    EXPECT_EQ(a.Bytes(), 0u);
    EXPECT_EQ(b.As(), pA);
    EXPECT_EQ(b.Bytes(), 5000u);
    b = CLargeBlock::Scratch(5000);
    EXPECT_FALSE(b.Empty());
    b.Free();
    EXPECT_TRUE(b.Empty());
    b.Free(); // a second free of an empty block does nothing
}

// A list grown across a huge page's size moves from the heap to a large
// block and on to larger ones, and back when it shrinks: its values come
// through every move, and the large blocks it leaves are given back (a block
// freed with a size other than it was taken with would leak or unmap a
// neighbour's pages).
TEST(LargeBlockTest, ListsKeepTheirValuesAcrossTheHugePageSize)
{
    const unsigned long before = MappedKiB();
    for (int nRound = 0; nRound < 16; ++nRound) {
        std::vector<uint32_t, CLargeAllocator<uint32_t>> list;
        const uint32_t nCount = 3 * kLargeBlockAlign / sizeof(uint32_t) + 12345;
        for (uint32_t i = 0; i < nCount; ++i)
            list.push_back(i * 2654435761u);
        auto copy = list;
        list.resize(1000);
        list.shrink_to_fit();
        for (uint32_t i = 0; i < nCount; i += 4099)
            ASSERT_EQ(copy[i], i * 2654435761u);
        for (uint32_t i = 0; i < list.size(); ++i)
            ASSERT_EQ(list[i], i * 2654435761u);
    }
#ifndef VORENTIX_PLAIN_ALLOCATION // the sanitizer's heap holds freed blocks in quarantine
    EXPECT_LT(MappedKiB(), before + 96 * 1024);
#else
    (void)before;
#endif
}

} // namespace
