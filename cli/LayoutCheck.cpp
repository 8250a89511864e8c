// A quick look at the span before a run: a byte order or base that is likely wrong.
#include "cli/LayoutCheck.h"

#include "decoder/Decoder.h"
#include "platform/SafeText.h"
#include "regions/DefCheckHints.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What a sample of the span's words says in one byte order.
struct OrderTally {
    uint32_t nWords = 0;   // sampled words that are not 0
    uint32_t nUnknown = 0; // of those, words that are no known instruction
    uint32_t nReturns = 0; // jr $ra
};

constexpr uint32_t kReturn = 0x03E00008; // jr $ra
// Fewer words than this say nothing either way.
constexpr uint32_t kLeastWords = 64;
// The sample: this many blocks of this many words, spread over the span.
constexpr uint32_t kBlocks = 64;
constexpr uint32_t kBlockWords = 256;

void Count(uint32_t nWord, OrderTally& tally)
{
    bool bText = false;
    uint32_t nTarget = 0;
    ++tally.nWords;
    if (!ProbeWord(nWord, 0, bText, nTarget))
        ++tally.nUnknown;
    if (nWord == kReturn)
        ++tally.nReturns;
}

std::string Percent(uint32_t nPart, uint32_t nWhole)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.0f%%", 100.0 * nPart / nWhole);
    return buf;
}

// The warning (without the program's and the file's name) when the other
// byte order decodes markedly better than the run's: it finds `jr $ra`
// where the run's finds next to none, or far fewer unknown words where the
// run's finds many. "" when the run's order looks right or the sample is too
// small to tell. tallies[0] is big-endian, tallies[1] little-endian.
std::string ByteOrderWarning(const OrderTally (&tallies)[2], bool bLittleEndian)
{
    const OrderTally& run = tallies[bLittleEndian ? 1 : 0];
    const OrderTally& other = tallies[bLittleEndian ? 0 : 1];
    if (run.nWords < kLeastWords)
        return "";
    // Compiled code returns every few dozen words; the other order's
    // returns are words no compiler writes.
    const bool bReturns = other.nReturns >= 4 && run.nReturns * 8 <= other.nReturns;
    // Code read in the wrong order is one word in six to ten unknown;
    // right, one in fifty or fewer. Data is much the same both ways.
    const bool bUnknown = run.nUnknown * 10 >= run.nWords && other.nUnknown * 4 <= run.nUnknown;
    if (!bReturns && !bUnknown)
        return "";
    const char* pszRun = bLittleEndian ? "little-endian" : "big-endian";
    const char* pszOther = bLittleEndian ? "big-endian" : "little-endian";
    return std::string("the span decodes markedly better as ") + pszOther + " (of " + std::to_string(run.nWords) +
           " sampled words, " + std::to_string(run.nReturns) + " 'jr $ra' and " + Percent(run.nUnknown, run.nWords) +
           " unknown as " + pszRun + ", " + std::to_string(other.nReturns) + " and " +
           Percent(other.nUnknown, other.nWords) + " as " + pszOther +
           "): " + (bLittleEndian ? "leave out -l?" : "give -l?");
}

} // namespace

void WarnOfUnlikelyLayout(const CliOptions& opts)
{
    const std::string strImage = SafeText(opts.strImage);
    if (opts.nBase % 4 != 0)
        std::fprintf(stderr,
                     "vorentix-cli: %s: warning: the base %s is not a multiple of 4: instructions lie on multiples "
                     "of 4, so the listing's addresses are likely off by %u\n",
                     strImage.c_str(), HexText(opts.nBase).c_str(), opts.nBase % 4);

    const int fd = ::open(opts.strImage.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4 || opts.nStart > st.st_size - 4) {
        ::close(fd);
        return;
    }
    const uint64_t nLast = std::min<uint64_t>(opts.nEnd.value_or(0xFFFFFFFFu), static_cast<uint64_t>(st.st_size) - 1);
    const uint64_t nSpanWords = nLast + 1 >= opts.nStart + 4 ? (nLast + 1 - opts.nStart) / 4 : 0;
    const uint64_t nBlocks = std::min<uint64_t>(kBlocks, (nSpanWords + kBlockWords - 1) / kBlockWords);
    OrderTally tallies[2];
    std::vector<uint8_t> block(kBlockWords * 4);
    for (uint64_t i = 0; i < nBlocks; ++i) {
        // Block i starts i/nBlocks of the way into the span, on a word of it.
        const uint64_t nWord = nBlocks == 1 ? 0 : i * (nSpanWords - kBlockWords) / (nBlocks - 1);
        const uint64_t nWords = std::min<uint64_t>(kBlockWords, nSpanWords - nWord);
        const ssize_t nRead = ::pread(fd, block.data(), nWords * 4, static_cast<off_t>(opts.nStart + nWord * 4));
        for (ssize_t at = 0; at + 4 <= nRead; at += 4) {
            const uint32_t nBig = uint32_t{block[at]} << 24 | uint32_t{block[at + 1]} << 16 |
                                  uint32_t{block[at + 2]} << 8 | uint32_t{block[at + 3]};
            if (nBig == 0)
                continue; // nop and zero fill read the same both ways
            Count(nBig, tallies[0]);
            Count(__builtin_bswap32(nBig), tallies[1]);
        }
    }
    ::close(fd);
    const std::string strWarning = ByteOrderWarning(tallies, opts.bLittleEndian);
    if (!strWarning.empty())
        std::fprintf(stderr, "vorentix-cli: %s: warning: %s\n", strImage.c_str(), strWarning.c_str());
}
