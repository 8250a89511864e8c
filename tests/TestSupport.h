// Helpers shared by the tests: scratch folders, files and a job driver.
#pragma once

#include "job/DisassemblyJob.h"
#include "platform/NotifyQueue.h"
#include "platform/Scheduler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The example image's listing at base 80010000, with the names its
// definition file gives (examples/mainloop.bin and .def).
extern const char kExampleListing[];

class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string File(const std::string& strName) const { return (m_path / strName).string(); }

private:
    std::filesystem::path m_path;
};

void WriteFile(const std::string& strPath, const std::string& strBytes);
std::string ReadFile(const std::string& strPath);
// Whether a text is the expected one; if not, the first line where they part
// and both lengths. Listings are compared so rather than with EXPECT_EQ,
// whose line diff of two texts takes time and memory quadratic in their
// lines: for two listings of 50,000 lines, more than the machine has.
testing::AssertionResult SameText(const std::string& strActual, const std::string& strExpected);
// Big-endian bytes of the words, as the default byte order reads them.
std::string WordsBigEndian(const std::vector<uint32_t>& words);

// Drives a job through both passes as a front end does, recording every
// notification, and returns when pass 2 has covered the span.
std::vector<JobMessage> RunBothPasses(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart, uint32_t nEnd);

// As RunBothPasses, but gives up after nSeconds (a walk that never ends):
// then the result is empty and the job's worker is still running.
std::optional<std::vector<JobMessage>> RunBothPassesWithin(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart,
                                                           uint32_t nEnd, int nSeconds);

// Random words with a call to one of eight functions (at 80010000 +
// 0, 100, ..., 700) every fifth word: labels with many referrers from
// everywhere, whose order shows.
std::string RandomCodeImage(size_t nSize, uint32_t nSeed, bool bLittleEndian);

// Runs one pass to its end notification, appending the notifications to
// messages, and stops the worker.
void RunOnePass(CDisassemblyJob& job, CNotifyQueue& queue, int nPass, std::vector<JobMessage>& messages);

// The notifications are the expected ones, one by one.
void ExpectSameMessages(const std::vector<JobMessage>& actual, const std::vector<JobMessage>& expected);

// A case of a two-thread pass 2, listed against one thread's.
struct ParallelCase {
    const char* name;
    uint32_t nStart;
    uint32_t nEnd;
    uint32_t nPassOneEnd; // where pass 1 stops; pass 2 covers the whole span
    bool bLittleEndian;
    bool bNames;
    uint64_t nPartItems;
};

inline void PrintTo(const ParallelCase& c, std::ostream* os)
{
    *os << c.name;
}

// Keeps the settings of the two-thread pass 2 and puts them back when it goes.
class CPartSettingsKeeper {
public:
    CPartSettingsKeeper()
        : m_nLeastItems(CDisassemblyJob::s_nParallelLeastItems), m_nPartItems(CDisassemblyJob::s_nPartItems)
    {
    }
    ~CPartSettingsKeeper()
    {
        CDisassemblyJob::s_nParallelLeastItems = m_nLeastItems;
        CDisassemblyJob::s_nPartItems = m_nPartItems;
    }
    CPartSettingsKeeper(const CPartSettingsKeeper&) = delete;
    CPartSettingsKeeper& operator=(const CPartSettingsKeeper&) = delete;

private:
    uint64_t m_nLeastItems;
    uint64_t m_nPartItems;
};

// Restores the scheduler's cap (platform/Scheduler.h) a test sets to the
// machine's cores.
class CThreadLimitKeeper {
public:
    CThreadLimitKeeper() = default;
    ~CThreadLimitKeeper() { scheduler::SetThreadLimit(0); }
    CThreadLimitKeeper(const CThreadLimitKeeper&) = delete;
    CThreadLimitKeeper& operator=(const CThreadLimitKeeper&) = delete;
};

// Runs both passes as RunBothPasses does while files of this process may not
// grow beyond nLimit bytes, then checks that the listing's failed write is
// reported as the run's failure, and that the listing cannot be closed.
void ExpectFailedWriteReported(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart, uint32_t nEnd,
                               uint64_t nLimit);

// Checks the notifications of a two-pass run: each pass posts exactly one
// position beyond nEnd, as its last notification, its positions never go
// back, and both passes post the same positions. Returns them, per pass.
std::vector<uint32_t> CheckPassNotifications(const std::vector<JobMessage>& messages, uint32_t nEnd);

// s as one word of a shell command.
std::string Quote(const std::string& s);

// Runs a command through the shell; returns its exit status and standard error.
int RunCommand(const std::string& strCommand, std::string* pStderr = nullptr);
