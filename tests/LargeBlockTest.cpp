// Large blocks: zeroed ones stay zeroed even when freed pages are kept for reuse.
#include "platform/LargeBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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

} // namespace
