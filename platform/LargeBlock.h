// Large zeroed memory blocks straight from the system, on huge pages where it offers them.
#pragma once

#include <cstddef>

// A multiple of kLargeBlockAlign bytes is best: each such piece then costs one
// page fault instead of five hundred. Throws std::bad_alloc when the system refuses.
void* AllocateLargeBlock(size_t nBytes);
void FreeLargeBlock(void* pBlock, size_t nBytes);

constexpr size_t kLargeBlockAlign = size_t{2} << 20;
