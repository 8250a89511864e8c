// The decoder's contract checked for every 32-bit word, through the job's DecodeInstruction.
#include "TestSupport.h"
#include "decoder/DecoderTables.h"
#include "job/DisassemblyJob.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kBlockWords = 4096;
// The last block's words sit just below 0x90000000, so jumps there take
// their top four bits from the next segment.
constexpr uint32_t kBase = 0x90000000u - kBlockWords * 4;
constexpr unsigned kWorkers = 2;
constexpr unsigned kMaxReported = 20;

constexpr char kCanary = '\xA5';
constexpr size_t kGuard = 8;     // before the text: nothing may be written there
constexpr size_t kTextRoom = 64; // twice what a text may take, so overruns land in canary bytes

// The destination a word must report, or kNone: jumps, the two-register
// branches, blez and bgtz with rt 0, every REGIMM word but the traps, and the
// coprocessor branches whatever their rt (a refused one leaves its target).
uint32_t ExpectedTarget(uint32_t word, uint32_t pc)
{
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    const uint32_t branch = pc + 4 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word)) * 4);
    const uint32_t jump = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
    switch (op) {
    case 2:
    case 3: return jump;
    case 4:
    case 5:
    case 20:
    case 21: return branch;
    case 6:
    case 7: return rt == 0 ? branch : kNone;
    case 1: return rt == 8 || rt == 9 ? kNone : branch;
    case 16:
    case 17:
    case 18: return rs == 8 ? branch : kNone;
    default: return kNone;
    }
}

class CCanaryText {
public:
    CCanaryText()
    {
        m_bytes.fill(kCanary);
        Text()[0] = '\0';
    }
    char* Text() { return m_bytes.data() + kGuard; }

    // Empty text when the decoder stayed within its text and terminator;
    // else what it did wrong. Leaves the buffer ready for the next word.
    const char* Check(bool bResult)
    {
        const char* fault = nullptr;
        const size_t n = strnlen(Text(), kTextRoom);
        if (n > 31)
            fault = "text longer than 31 characters";
        else if (!bResult && n != 0)
            fault = "text written for a refused word";
        else if (std::memcmp(m_bytes.data(), kClean.data(), kGuard) != 0)
            fault = "bytes before the text written";
        else if (std::memcmp(Text() + n + 1, kClean.data(), kTextRoom - n - 1) != 0)
            fault = "bytes past the terminator written";
        for (size_t i = 0; fault == nullptr && i < n; ++i) {
            if (Text()[i] < 0x20 || Text()[i] > 0x7E)
                fault = "text holds a character that is not printable";
        }
        if (fault != nullptr)
            m_bytes.fill(kCanary);
        else
            std::memset(Text(), kCanary, n + 1);
        Text()[0] = '\0';
        return fault;
    }

private:
    static constexpr std::array<char, kGuard + kTextRoom> kClean = [] {
        std::array<char, kGuard + kTextRoom> a{};
        a.fill(kCanary);
        return a;
    }();
    std::array<char, kGuard + kTextRoom> m_bytes;
};

// Walks the words [nFirst, nFirst + nCount) through a job over a scratch image
// whose bytes are rewritten block by block; writes one line per fault (at most
// kMaxReported) and a last line with the number of faults to fd.
void WalkWords(const std::string& strImage, const std::string& strListing, uint64_t nFirst, uint64_t nCount,
               bool bLittleEndian, int fd)
{
    SetByteOrder(bLittleEndian);
    CDisassemblyJob job(strImage, 0, kBlockWords * 4 - 1, kBase, strListing, "", nullptr);
    CCanaryText text;
    uint64_t nFaults = 0;
    auto report = [&](uint32_t word, const char* what) {
        if (++nFaults <= kMaxReported)
            dprintf(fd, "word 0x%08x: %s\n", word, what);
    };
    for (uint64_t block = nFirst; block < nFirst + nCount; block += kBlockWords) {
        for (uint32_t i = 0; i < kBlockWords; ++i) {
            const uint32_t word = static_cast<uint32_t>(block + i);
            for (int k = 0; k < 4; ++k)
                job.m_pData[i * 4 + g_decoderTables.byteOrder[k]] = static_cast<uint8_t>(word >> (24 - 8 * k));
        }
        job.m_nPos = 0;
        for (uint32_t i = 0; i < kBlockWords; ++i) {
            const uint32_t word = static_cast<uint32_t>(block + i);
            const uint32_t pc = kBase + i * 4;
            uint32_t target = kNone;
            size_t length = 99;
            const bool result = job.DecodeInstruction(text.Text(), target, &length);
            if (length != strnlen(text.Text(), 32))
                report(word, "length given differs from the text's");
            if (const char* fault = text.Check(result))
                report(word, fault);
            if (job.m_nPos != (i + 1) * 4) {
                report(word, "position did not advance by 4");
                job.m_nPos = (i + 1) * 4;
            }
            const uint32_t expected = ExpectedTarget(word, pc);
            if (target != kNone && target != expected)
                report(word, expected == kNone ? "target from a row that reports none" : "wrong target");
            if (target == kNone && expected != kNone && result)
                report(word, "no target from a row that reports one");
        }
    }
    dprintf(fd, "faults %llu\n", static_cast<unsigned long long>(nFaults));
}

TEST(DecoderContract, EveryWordKeepsTheContract)
{
    // Separate processes rather than threads: the decoder's immediate text is
    // one shared buffer, so two threads must not decode at once.
    TempDir dir;
    WriteFile(dir.File("block.bin"), std::string(kBlockWords * 4, '\0'));
    constexpr uint64_t kShare = (uint64_t{1} << 32) / kWorkers;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pids[kWorkers];
    FILE* reports[kWorkers];
    for (unsigned w = 0; w < kWorkers; ++w) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        fflush(nullptr);
        pids[w] = ::fork();
        ASSERT_GE(pids[w], 0);
        if (pids[w] == 0) {
            ::close(fds[0]);
            // Each worker reads its words in its own byte order.
            WalkWords(dir.File("block.bin"), dir.File("listing" + std::to_string(w) + ".asm"), w * kShare, kShare,
                      w % 2 == 1, fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        reports[w] = ::fdopen(fds[0], "r");
    }
    for (unsigned w = 0; w < kWorkers; ++w) {
        std::string last;
        char line[200];
        while (std::fgets(line, sizeof line, reports[w]) != nullptr) {
            last = line;
            if (last.rfind("faults ", 0) != 0)
                ADD_FAILURE() << line;
        }
        std::fclose(reports[w]);
        int status = 0;
        ASSERT_EQ(::waitpid(pids[w], &status, 0), pids[w]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << w << " did not finish";
        EXPECT_EQ(last, "faults 0\n") << "worker " << w;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("all 2^32 words walked in %.1f s\n", seconds);
}

} // namespace
