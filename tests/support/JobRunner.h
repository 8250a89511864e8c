// Running a job through its passes as a front end does, and the batch front end as a user does.
#pragma once

#include "job/DisassemblyJob.h"
#include "platform/NotifyQueue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// Drives a job through both passes as a front end does, recording every
// notification, and returns when pass 2 has covered the span.
std::vector<JobMessage> RunBothPasses(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart, uint32_t nEnd);

// As RunBothPasses, but gives up after nSeconds (a walk that never ends):
// then the result is empty and the job's worker is still running.
std::optional<std::vector<JobMessage>> RunBothPassesWithin(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart,
                                                           uint32_t nEnd, int nSeconds);

// Runs one pass to its end notification, appending the notifications to
// messages, and stops the worker.
void RunOnePass(CDisassemblyJob& job, CNotifyQueue& queue, int nPass, std::vector<JobMessage>& messages);

// The notifications are the expected ones, one by one.
void ExpectSameMessages(const std::vector<JobMessage>& actual, const std::vector<JobMessage>& expected);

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

// The batch front end (VORENTIX_CLI) with strArgs, words for the shell;
// returns its exit status and standard error.
int RunCli(const std::string& strArgs, std::string* pStderr = nullptr);

// One run of the batch front end started without a shell: its arguments
// (after "-q"), the environment's additions (which come first, so that they
// win over the same names inherited), limits set in the child before it
// starts, and a call with its pid while it runs.
struct CliProcess {
    std::vector<std::string> args;
    std::string strErrFile; // its standard error; standard output goes to /dev/null
    std::vector<std::string> env;
    rlim_t nAddressSpace = 0; // RLIMIT_AS; 0 for none
    rlim_t nFileSize = 0;     // RLIMIT_FSIZE; 0 for none (SIGXFSZ is left as the shell leaves it)
    std::function<void(pid_t)> fnWhileRunning;
};

// How a run ended: its exit code (-1 when a signal ended it) or the signal.
struct CliOutcome {
    int nExit = -1;
    int nSignal = 0;
    std::string strErr;  // as ReadOutput reads it
    long nMaxRssKiB = 0; // the run's peak memory
};

CliOutcome RunCliProcess(const CliProcess& run);

// A run's output, read whole only when it has a sane size: a run gone wrong
// (a write at a wild offset, output without end) must fail the test with
// what it left, not take the test's memory.
std::string ReadOutput(const std::string& strPath);
