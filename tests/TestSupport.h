// Helpers shared by the tests: scratch folders and files, with the job and front-end runners and the byte packer.
#pragma once

#include "job/DisassemblyJob.h"
#include "platform/Scheduler.h"
#include "support/BytePacker.h"
#include "support/JobRunner.h"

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

// Random words with a call to one of eight functions (at 80010000 +
// 0, 100, ..., 700) every fifth word: labels with many referrers from
// everywhere, whose order shows.
std::string RandomCodeImage(size_t nSize, uint32_t nSeed, bool bLittleEndian);

// Big-endian code of nSize bytes, every third word a branch (beq $0,$0) to a
// random place and the others random: pass 1 fills the label table and
// pass 2 writes a long listing.
std::string BranchImage(size_t nSize, uint32_t nSeed);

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
