// Large blocks: zeroed ones stay zeroed, and freed pages are kept for reuse first page first.
#include "platform/LargeBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Pages freed dirty may come back from AllocateScratchBlock, never from
// AllocateLargeBlock: the image's spare bytes and the label index rely on
// a large block reading as zero. Sizes: one huge page, a tail rounded up to a
// whole page, a tail left as it is, and a small block.
TEST(LargeBlockTest, ZeroedBlocksStayZeroedWhenDirtyPagesAreKept)
{
    for (size_t nBytes : {kLargeBlockAlign, kLargeBlockAlign + kLargeBlockAlign / 2, kLargeBlockAlign + 100,
                          size_t{5000}}) {
        for (int i = 0; i < 4; ++i) {
            void* pScratch = AllocateScratchBlock(kLargeBlockAlign);
            std::memset(pScratch, 0xA5, kLargeBlockAlign);
            FreeLargeBlock(pScratch, kLargeBlockAlign);
        }
        auto* p = static_cast<unsigned char*>(AllocateLargeBlock(nBytes));
        EXPECT_TRUE(std::all_of(p, p + nBytes, [](unsigned char c) { return c == 0; })) << nBytes;
        std::memset(p, 0x5A, nBytes); // every byte asked for is there to write
        FreeLargeBlock(p, nBytes);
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
    std::vector<void*> taken;
    for (int i = 0; i < 40; ++i)
        taken.push_back(AllocateScratchBlock(kLargeBlockAlign));
    constexpr size_t kPages = 40; // more than the cache keeps
    auto* p = static_cast<unsigned char*>(AllocateScratchBlock(kPages * kLargeBlockAlign));
    p[0] = 0x11;
    p[kLargeBlockAlign] = 0x22;
    FreeLargeBlock(p, kPages * kLargeBlockAlign);
    auto* pFirst = static_cast<unsigned char*>(AllocateScratchBlock(kLargeBlockAlign));
    auto* pSecond = static_cast<unsigned char*>(AllocateScratchBlock(kLargeBlockAlign));
    EXPECT_EQ(pFirst, p);
    EXPECT_EQ(pSecond, p + kLargeBlockAlign);
    EXPECT_EQ(pFirst[0], 0x11); // the same page, not a fresh one
    taken.push_back(pFirst);
    taken.push_back(pSecond);
    for (int i = 0; i < 40; ++i) {
        auto* q = static_cast<unsigned char*>(AllocateScratchBlock(kLargeBlockAlign));
        std::memset(q, 0x5A, kLargeBlockAlign);
        taken.push_back(q);
    }
    for (void* q : taken)
        FreeLargeBlock(q, kLargeBlockAlign);
}

// Sizes that are not whole pages: the block is trimmed to whole pages, and
// freeing it gives all of its address space back, however often it is done.
TEST(LargeBlockTest, BlocksOfAnySizeGiveBackAllTheirAddressSpace)
{
#ifdef VORENTIX_PLAIN_ALLOCATION
    GTEST_SKIP() << "every block is a heap block under the sanitizer";
#endif
    auto mappedKiB = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmSize:", 0) == 0)
                return std::stoul(line.substr(7));
        }
        return 0ul;
    };
    const unsigned long before = mappedKiB();
    for (int i = 0; i < 128; ++i) {
        for (size_t nBytes : {kLargeBlockAlign + 8, 3 * kLargeBlockAlign - 100, size_t{5000}}) {
            auto* p = static_cast<unsigned char*>(AllocateLargeBlock(nBytes));
            p[nBytes - 1] = 1;
            FreeLargeBlock(p, nBytes);
        }
    }
    // The cache may keep up to 64 MiB of freed huge pages; a block leaking
    // its trimmed tail would add up to 2 MiB a round, 256 MiB in all.
    EXPECT_LT(mappedKiB(), before + 96 * 1024);
}

} // namespace
