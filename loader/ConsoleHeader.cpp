// The console's executable header: a 2048-byte block of little-endian words before the text.
#include "loader/ExecutableImage.h"

#include <cstdio>

namespace {

constexpr uint32_t kHeaderSize = 0x800;
constexpr size_t kRegionAt = 0x4C;

// Builds the word byte by byte, so the result depends on neither the host's byte order nor the
// alignment of p: bytes 00 00 01 80 give 0x80010000. The caller must make sure that four bytes are
// readable.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Both values travel as unsigned long long, so a conversion in pszFormat needs the ll length. A
// format with one conversion ignores b, and text beyond 199 characters is cut.
std::string Format(const char* pszFormat, unsigned long long a, unsigned long long b = 0)
{
    char sz[200];
    std::snprintf(sz, sizeof sz, pszFormat, a, b);
    return sz;
}

} // namespace

bool ReadConsoleHeader(const uint8_t* pBytes, size_t nBytes, uint64_t nFileLength, ExecutableInfo& info,
                       std::string& strProblem)
{
    // The fields are filled only after the last check, so a failed return leaves info Raw.
    info = ExecutableInfo{};
    // Must come before the first Le32: the fixed offsets and the region loop below rely on 0x800
    // readable bytes.
    if (nFileLength < kHeaderSize || nBytes < kHeaderSize) {
        strProblem = Format("the executable header is cut short: the file holds %llu bytes, the header needs %llu",
                            nFileLength < nBytes ? nFileLength : nBytes, kHeaderSize);
        return false;
    }
    const uint32_t nEntry = Le32(pBytes + 0x10);
    // Some tools leave 0x18 empty and put the text's and the data's
    // addresses at 0x08 and 0x0C instead.
    const bool bVariant = Le32(pBytes + 0x18) == 0;
    const uint32_t nLoad = bVariant ? Le32(pBytes + 0x08) : Le32(pBytes + 0x18);
    // Even in the variant a nonzero word at 0x20 wins; 0x0C counts only when both 0x18 and 0x20
    // are 0.
    const uint32_t nDataAddress = bVariant && Le32(pBytes + 0x20) == 0 ? Le32(pBytes + 0x0C) : Le32(pBytes + 0x20);
    const uint32_t nTextSize = Le32(pBytes + 0x1C);
    if (nLoad % 4 != 0) {
        strProblem = Format("the executable header's load address %08llX is not a multiple of 4", nLoad);
        return false;
    }
    if (nTextSize == 0) {
        strProblem = "the executable header gives a text size of 0";
        return false;
    }
    // The sums are made in 64 bits because 32-bit ones would wrap and pass. A sum of exactly 4 GiB
    // is allowed: the last byte then lies at 0xFFFFFFFF.
    if (uint64_t{kHeaderSize} + nTextSize > 0x100000000ull || uint64_t{nLoad} + nTextSize > 0x100000000ull) {
        strProblem =
            Format("the executable header's text (0x%llX bytes at %08llX) reaches beyond 4 GiB", nTextSize, nLoad);
        return false;
    }
    // Without this the cut below would put nEnd at 0x7FF, before nStart.
    if (nFileLength == kHeaderSize) {
        strProblem = "the file ends with the executable header: it holds no text";
        return false;
    }

    info.format = ExecutableFormat::ConsoleExe;
    info.bLittleEndian = true;
    info.bHasEntry = true;
    info.nEntry = nEntry;
    info.nGp = Le32(pBytes + 0x14);
    info.nTextSize = nTextSize;
    info.nStart = kHeaderSize;
    info.nEnd = kHeaderSize + nTextSize - 1;
    // May wrap below 0x800, which adding nStart undoes. A load address of 0x80010000 gives base
    // 0x8000F800, and 0x8000F800 + 0x800 is 0x80010000 again.
    info.nBase = nLoad - kHeaderSize;
    // Only nEnd is cut; nTextSize keeps the header's figure. With 0x1000 bytes of text in a file
    // of 0x1000 bytes, nEnd drops from 0x17FF to 0xFFF.
    if (info.nEnd >= nFileLength) {
        info.nEnd = static_cast<uint32_t>(nFileLength - 1);
        info.warnings.push_back(Format("the executable header gives 0x%llX bytes of text, the file holds only 0x%llX "
                                       "after the header: the listing ends at the end of the file",
                                       nTextSize, nFileLength - kHeaderSize));
    }
    info.data = {nDataAddress, Le32(pBytes + 0x24)};
    info.zeroFill = {Le32(pBytes + 0x28), Le32(pBytes + 0x2C)};
    info.stack = {Le32(pBytes + 0x30), Le32(pBytes + 0x34)};
    // The licence text: shown, never trusted to be terminated or printable.
    for (size_t i = kRegionAt; i < kHeaderSize && pBytes[i] != 0; ++i)
        info.strRegion += pBytes[i] >= 0x20 && pBytes[i] < 0x7F ? static_cast<char>(pBytes[i]) : '?';
    return true;
}
