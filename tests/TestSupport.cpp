// Test helpers.
#include "TestSupport.h"

#include "job/HandOver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Supplies what the tests share: scratch files, generated images, loops that drive a job through
// its passes, and checks on listings and notifications. The two-pass loops start pass 1, record
// what arrives in the queue and hand the progress messages to HandleJobProgress, whose answer ends
// the run. The recorded messages can then go to the checks further down.
const char kExampleListing[] = ";  80010010,  \r\n"
                               "; MainLoop\r\n"
                               "80010000 27BDFFE8   addiu   $sp,$sp,-0x18\r\n"
                               "80010004 AFBF0010   sw      $ra,0x10($sp)\r\n"
                               "80010008 0C004010   jal     0x80010040              ;InitPad\r\n"
                               "8001000C 00000000   nop\r\n"
                               "80010010 1000FFFB   beq     $0,$0,0x80010000        ;MainLoop\r\n"
                               "80010014 FC000000   \r\n";

TempDir::TempDir()
{
    std::random_device rd;
    // The process id and a random number keep apart the folders of test programs running at once
    // and those made within one program.
    m_path = std::filesystem::temp_directory_path() /
             ("vorentix-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The overload with an error code reports a failed removal there instead of throwing, which
    // would end the program from a destructor.
    std::filesystem::remove_all(m_path, ec);
}

void WriteFile(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
}

std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string WordsBigEndian(const std::vector<uint32_t>& words)
{
    std::string s;
    for (uint32_t w : words) {
        // Each cast keeps only the low eight bits, so 0x27BDFFE8 is appended as 27, BD, FF, E8
        // whatever the host's byte order.
        s += static_cast<char>(w >> 24);
        s += static_cast<char>(w >> 16);
        s += static_cast<char>(w >> 8);
        s += static_cast<char>(w);
    }
    return s;
}

namespace {
bool RunEnds(ProgressAction action)
{
    return action == ProgressAction::Finished || action == ProgressAction::Failed;
}
} // namespace

std::vector<JobMessage> RunBothPasses(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart, uint32_t nEnd)
{
    std::vector<JobMessage> messages;
    job.StartPass(1);
    for (;;) {
        const JobMessage msg = queue.GetMessage();
        messages.push_back(msg);
        // Nothing here starts pass 2; that is left to HandleJobProgress, so progress messages must
        // reach it in the order they came. A failed run ends the loop as a finished one does.
        if (msg.nMessage == WM_JOB_PROGRESS && RunEnds(HandleJobProgress(job, msg.wParam, msg.lParam, nStart, nEnd)))
            return messages;
    }
}

std::optional<std::vector<JobMessage>> RunBothPassesWithin(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart,
                                                           uint32_t nEnd, int nSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    std::vector<JobMessage> messages;
    job.StartPass(1);
    // Tested before every message as well as after every wait, so an endless stream of
    // notifications runs into the deadline just as silence does.
    while (std::chrono::steady_clock::now() < deadline) {
        JobMessage msg;
        if (!queue.PeekMessage(msg)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        messages.push_back(msg);
        if (msg.nMessage == WM_JOB_PROGRESS && RunEnds(HandleJobProgress(job, msg.wParam, msg.lParam, nStart, nEnd)))
            return messages;
    }
    return std::nullopt;
}

std::string RandomCodeImage(size_t nSize, uint32_t nSeed, bool bLittleEndian)
{
    std::string image(nSize, '\0');
    // The generator depends on nSeed alone, so a seed gives the same image again. The top byte is
    // used because the low bits of such a generator repeat after short periods.
    uint32_t x = nSeed;
    for (char& ch : image)
        ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    for (size_t i = 0; i + 4 <= image.size(); i += 20) {
        // The jal opcode with the target's word index: at i = 20 the target is 0x00010100, the
        // word 0x0C004040. The top four address bits come from where the call runs, giving
        // 80010100 for code at 80010000.
        const uint32_t word = 0x0C000000u | ((0x00010000u + (i / 20 % 8) * 0x100u) >> 2);
        for (size_t b = 0; b < 4; ++b)
            image[i + b] = static_cast<char>(word >> (bLittleEndian ? 8 * b : 24 - 8 * b));
    }
    return image;
}

void RunOnePass(CDisassemblyJob& job, CNotifyQueue& queue, int nPass, std::vector<JobMessage>& messages)
{
    job.StartPass(nPass);
    for (;;) {
        const JobMessage msg = queue.GetMessage();
        messages.push_back(msg);
        // Reads the end of the pass from the position itself and bypasses HandleJobProgress, so
        // the caller decides which pass follows.
        if (msg.nMessage == WM_JOB_PROGRESS && msg.wParam > job.m_nEnd)
            break;
    }
    job.StopWorker();
}

testing::AssertionResult SameText(const std::string& strActual, const std::string& strExpected)
{
    if (strActual == strExpected)
        return testing::AssertionSuccess();
    // Bounded by both ends: if one text is the start of the other, nAt is the shorter length.
    const size_t nAt = std::mismatch(strActual.begin(), strActual.end(), strExpected.begin(), strExpected.end()).first -
                       strActual.begin();
    // With no line break before nAt, rfind gives npos and adding 1 wraps to 0, the first line. The
    // texts agree up to nLineStart, so it is a valid offset in both.
    const size_t nLineStart = nAt == 0 ? 0 : strActual.rfind('\n', nAt - 1) + 1;
    const auto lineAt = [nLineStart](const std::string& str) {
        return str.substr(nLineStart, std::min<size_t>(str.find('\n', nLineStart) - nLineStart, 200));
    };
    return testing::AssertionFailure() << "texts part at line "
                                       << std::count(strActual.begin(), strActual.begin() + nLineStart, '\n') + 1
                                       << " (byte " << nAt << ")\n  actual:   " << lineAt(strActual)
                                       << "\n  expected: " << lineAt(strExpected) << "\n  lengths " << strActual.size()
                                       << " and " << strExpected.size() << " bytes";
}

void ExpectSameMessages(const std::vector<JobMessage>& actual, const std::vector<JobMessage>& expected)
{
    // Stops here on unequal lengths, which keeps the indexing below within both lists.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].nMessage, expected[i].nMessage) << i;
        EXPECT_EQ(actual[i].wParam, expected[i].wParam) << i;
        EXPECT_EQ(actual[i].lParam, expected[i].lParam) << i;
    }
}

void ExpectFailedWriteReported(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart, uint32_t nEnd,
                               uint64_t nLimit)
{
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = nLimit;
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG instead. It
    // must be ignored before the limit drops. Only the soft limit is lowered, so it can be raised
    // again.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::vector<JobMessage> messages = RunBothPasses(job, queue, nStart, nEnd);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and handler apply to the whole process, so both are restored before the checks,
    // which may write output themselves.
    std::signal(SIGXFSZ, oldHandler);
    job.StopWorker();
    EXPECT_EQ(job.Failure(), EFBIG);
    EXPECT_EQ(HandleJobProgress(job, messages.back().wParam, 2, nStart, nEnd), ProgressAction::Failed);
    EXPECT_TRUE(job.WriteFailed());
    EXPECT_EQ(job.ListingErrno(), EFBIG);
    EXPECT_FALSE(job.CloseListing());
}

std::vector<uint32_t> CheckPassNotifications(const std::vector<JobMessage>& messages, uint32_t nEnd)
{
    std::vector<uint32_t> positions[2];
    int nPass = 0;
    for (const JobMessage& msg : messages) {
        EXPECT_LT(nPass, 2) << "a notification after the end of pass 2";
        // Also keeps nPass from indexing past the two lists once both passes have ended.
        if (nPass >= 2 || msg.nMessage != WM_JOB_PROGRESS)
            continue;
        EXPECT_EQ(msg.lParam, nPass + 1);
        std::vector<uint32_t>& pass = positions[nPass];
        const auto nPos = static_cast<uint32_t>(msg.wParam);
        // Equal neighbours are allowed; only a step back fails.
        EXPECT_TRUE(pass.empty() || pass.back() <= nPos) << "position " << nPos << " went back";
        pass.push_back(nPos);
        if (nPos > nEnd)
            ++nPass;
    }
    EXPECT_EQ(nPass, 2) << "a pass without its end";
    EXPECT_EQ(positions[0], positions[1]);
    return positions[0];
}

std::string Quote(const std::string& s)
{
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added and the word reopened: a'b becomes 'a'\''b'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int RunCommand(const std::string& strCommand, std::string* pStderr)
{
    // Lives until the return, so the error output is read before its folder is removed.
    TempDir dir;
    const std::string strErr = dir.File("stderr");
    const int nStatus = std::system((strCommand + " 2>" + strErr).c_str());
    if (pStderr != nullptr)
        *pStderr = ReadFile(strErr);
    // Gives -1 when the shell did not exit normally, for instance when a signal ended it; exit
    // statuses run from 0 to 255, so the two cannot be confused.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}
