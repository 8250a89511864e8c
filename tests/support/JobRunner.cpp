// Running a job and the batch front end for the tests.
#include "support/JobRunner.h"

#include "TestSupport.h"
#include "job/HandOver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Runs disassembly jobs and the batch front end for the tests and checks what they report. A job's
// notifications are taken from its queue, recorded, and passed to HandleJobProgress, whose
// Finished or Failed ends a two-pass run; RunOnePass watches the positions itself instead. The
// front end is run through the shell or started directly as a child process, with its standard
// error collected in a file that is read once the run has ended.
bool RunEnds(ProgressAction action)
{
    return action == ProgressAction::Finished || action == ProgressAction::Failed;
}
} // namespace

std::vector<JobMessage> RunBothPasses(CDisassemblyJob& job, CNotifyQueue& queue, uint32_t nStart, uint32_t nEnd)
{
    std::vector<JobMessage> messages;
    // Only pass 1 is started here; going on to pass 2 is left to HandleJobProgress. A failed run
    // returns as a finished one does, so the caller has to ask the job which it was.
    job.StartPass(1);
    for (;;) {
        const JobMessage msg = queue.GetMessage();
        // Recorded before it is handled, so the last element is the message that ended the run.
        // ExpectFailedWriteReported relies on that.
        messages.push_back(msg);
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
    while (std::chrono::steady_clock::now() < deadline) {
        JobMessage msg;
        // PeekMessage is used so that the loop gets back to the deadline even when the job posts
        // nothing more.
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

void RunOnePass(CDisassemblyJob& job, CNotifyQueue& queue, int nPass, std::vector<JobMessage>& messages)
{
    job.StartPass(nPass);
    for (;;) {
        const JobMessage msg = queue.GetMessage();
        messages.push_back(msg);
        // A position beyond the span's end marks the end of the pass. HandleJobProgress is not
        // called, so no further pass is started from here.
        if (msg.nMessage == WM_JOB_PROGRESS && msg.wParam > job.m_nEnd)
            break;
    }
    job.StopWorker();
}

void ExpectSameMessages(const std::vector<JobMessage>& actual, const std::vector<JobMessage>& expected)
{
    // A difference in size leaves the function here, which keeps the index below within both
    // vectors.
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
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards.
    limited.rlim_cur = nLimit;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, the error
    // checked below.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::vector<JobMessage> messages = RunBothPasses(job, queue, nStart, nEnd);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    job.StopWorker();
    EXPECT_EQ(job.Failure(), EFBIG);
    // The last position is handled once more, as a message of pass 2: a failed run has to answer
    // Failed again.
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
        // EXPECT_LT does not leave the function, so this test is what keeps nPass from indexing
        // past positions[1].
        if (nPass >= 2 || msg.nMessage != WM_JOB_PROGRESS)
            continue;
        EXPECT_EQ(msg.lParam, nPass + 1);
        std::vector<uint32_t>& pass = positions[nPass];
        const auto nPos = static_cast<uint32_t>(msg.wParam);
        EXPECT_TRUE(pass.empty() || pass.back() <= nPos) << "position " << nPos << " went back";
        pass.push_back(nPos);
        // The end position is stored before the count moves on, so it belongs to the pass it
        // closes. With nEnd 0x0F, the positions 0, 8, 0x10 are one pass.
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
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int RunCommand(const std::string& strCommand, std::string* pStderr)
{
    TempDir dir;
    const std::string strErr = dir.File("stderr");
    // The redirection is appended to the text, so in a list such as "a; b" it applies to b alone.
    const int nStatus = std::system((strCommand + " 2>" + strErr).c_str());
    if (pStderr != nullptr)
        *pStderr = ReadFile(strErr);
    // The result is -1 when the shell could not be started or was ended by a signal.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

int RunCli(const std::string& strArgs, std::string* pStderr)
{
    return RunCommand(std::string(VORENTIX_CLI) + " " + strArgs, pStderr);
}

std::string ReadOutput(const std::string& strPath)
{
    constexpr uintmax_t kMostBytes = uintmax_t{64} << 20;
    std::error_code ec;
    const uintmax_t nSize = std::filesystem::file_size(strPath, ec);
    // Exactly 64 MiB is still read whole. If the size cannot be had, ReadFile decides, and a
    // missing file gives an empty string.
    if (!ec && nSize > kMostBytes)
        return "<" + strPath + ": " + std::to_string(nSize) + " bytes>";
    return ReadFile(strPath);
}

CliOutcome RunCliProcess(const CliProcess& run)
{
    // The pointers refer to the strings in run, which must stay unchanged until the child has
    // started. Both arrays end in a null pointer, as exec requires.
    std::vector<char*> argv{const_cast<char*>(VORENTIX_CLI), const_cast<char*>("-q")};
    for (const std::string& s : run.args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& s : run.env)
        envp.push_back(const_cast<char*>(s.c_str()));
    for (char** p = environ; *p != nullptr; ++p)
        envp.push_back(*p);
    envp.push_back(nullptr);
    CliOutcome outcome;
    pid_t pid = 0;
    if (run.nAddressSpace == 0 && run.nFileSize == 0) {
        // Spawned rather than forked where nothing is to be set in the
        // child: a run under the sanitizers is started thousands of times.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, run.strErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const int nSpawn = ::posix_spawn(&pid, VORENTIX_CLI, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error number. Without a child there is nothing to wait for, and
        // the outcome keeps nExit -1 and nSignal 0 with the reason in strErr.
        if (nSpawn != 0) {
            outcome.strErr = std::strerror(nSpawn);
            return outcome;
        }
    } else {
        // Limits have to be set between fork and exec, so that they bind the child and not the
        // test. argv and envp are ready by now, so the child needs no allocation. If execve fails,
        // the run shows exit code 127.
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(run.strErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDERR_FILENO);
            ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
            if (run.nAddressSpace != 0) {
                const struct rlimit limit {
                    run.nAddressSpace, run.nAddressSpace
                };
                ::setrlimit(RLIMIT_AS, &limit);
            }
            if (run.nFileSize != 0) {
                const struct rlimit limit {
                    run.nFileSize, run.nFileSize
                };
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execve(VORENTIX_CLI, argv.data(), envp.data());
            ::_exit(127);
        }
    }
    // The child has not been waited for yet, so its pid cannot be reused during the call, even if
    // it has already ended.
    if (run.fnWhileRunning)
        run.fnWhileRunning(pid);
    int nStatus = 0;
    // wait4 gives the usage of this one child, so the peak memory is not mixed with that of
    // earlier runs.
    struct rusage usage {};
    ::wait4(pid, &nStatus, 0, &usage);
    outcome.nMaxRssKiB = usage.ru_maxrss;
    if (WIFEXITED(nStatus))
        outcome.nExit = WEXITSTATUS(nStatus);
    if (WIFSIGNALED(nStatus))
        outcome.nSignal = WTERMSIG(nStatus);
    outcome.strErr = ReadOutput(run.strErrFile);
    return outcome;
}
