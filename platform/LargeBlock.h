// Large zeroed memory blocks straight from the system, on huge pages where it offers them.
#pragma once

#include <cstddef>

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

// A multiple of kLargeBlockAlign bytes is best: each such piece then costs one
// page fault instead of five hundred. Throws std::bad_alloc when the system refuses.
void* AllocateLargeBlock(size_t nBytes);
// As AllocateLargeBlock, but the block's bytes are undefined: a block of one
// huge page may be one freed before, already paid for.
void* AllocateScratchBlock(size_t nBytes);
// Frees a block from either; whole huge pages may be kept for reuse.
void FreeLargeBlock(void* pBlock, size_t nBytes);

constexpr size_t kLargeBlockAlign = size_t{2} << 20;
