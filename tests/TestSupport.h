// Helpers shared by the tests: scratch folders, files and a job driver.
#pragma once

#include "job/DisassemblyJob.h"
#include "platform/NotifyQueue.h"

#include <cstdint>
#include <filesystem>
#include <optional>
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
// Big-endian bytes of the words, as the default byte order reads them.
std::string WordsBigEndian(const std::vector<uint32_t>& words);

// Drives a job through both passes as a front end does, recording every
// notification, and returns when pass 2 has covered the span.
std::vector<JobMessage> RunBothPasses(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart, uint32_t nEnd);

// As RunBothPasses, but gives up after nSeconds (a walk that never ends):
// then the result is empty and the job's worker is still running.
std::optional<std::vector<JobMessage>> RunBothPassesWithin(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart,
                                                           uint32_t nEnd, int nSeconds);

// Checks the notifications of a two-pass run: each pass posts exactly one
// position beyond nEnd, as its last notification, its positions never go
// back, and both passes post the same positions. Returns them, per pass.
std::vector<uint32_t> CheckPassNotifications(const std::vector<JobMessage>& messages, uint32_t nEnd);

// s as one word of a shell command.
std::string Quote(const std::string& s);

// Runs a command through the shell; returns its exit status and standard error.
int RunCommand(const std::string& strCommand, std::string* pStderr = nullptr);
