// The batch front end against hostile conditions: killed, interrupted and failing runs, runs at once, too
// little memory, inputs that are no regular files, and a listing that would replace an input.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kOld[] = "the previous listing\r\n";

using Outcome = CliOutcome;

// Starts the front end with args; in the child, limits apply before exec.
// fnWhileRunning is called with the child's pid before it is waited for.
Outcome RunCli(const std::vector<std::string>& args, const std::string& strErrFile, rlim_t nAddressSpace = 0,
               rlim_t nFileSize = 0, const std::function<void(pid_t)>& fnWhileRunning = {})
{
    CliProcess run;
    run.args = args;
    run.strErrFile = strErrFile;
    run.nAddressSpace = nAddressSpace;
    run.nFileSize = nFileSize;
    run.fnWhileRunning = fnWhileRunning;
    return RunCliProcess(run);
}

// The hidden temporaries of listings in strFolder.
std::vector<std::string> Temporaries(const std::string& strFolder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
        const std::string strName = entry.path().filename().string();
        if (strName.size() > 1 && strName[0] == '.')
            names.push_back(strName);
    }
    return names;
}

// Waits until the run has written a good part of its temporary listing
// (pass 2 under way), then sends it nSignal. A run that ends first is
// caught by the caller's check of how it ended.
std::function<void(pid_t)> SignalInPassTwo(const std::string& strFolder, int nSignal)
{
    return [strFolder, nSignal](pid_t pid) {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
                return;
            for (const std::string& strName : Temporaries(strFolder)) {
                std::error_code ec;
                if (std::filesystem::file_size(strFolder + "/" + strName, ec) > (1u << 20)) {
                    ::kill(pid, nSignal);
                    return;
                }
            }
            ::usleep(2000);
        }
    };
}

bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

class CliBadInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Branches to everywhere: pass 1 fills the label table, pass 2
        // writes a long listing.
        WriteFile(m_strImage, BranchImage(kImageBytes, 14));
        WriteFile(m_strListing, kOld);
    }

    static constexpr size_t kImageBytes = size_t{1} << 20;
    TempDir m_dir;
    std::string m_strFolder = m_dir.File("");
    std::string m_strImage = m_dir.File("img.bin");
    std::string m_strListing = m_dir.File("img.asm");
    std::string m_strErr = m_dir.File("err.txt");
};

// Runs that end early or fail: the previous listing stays exactly as it was
// and no temporary is left (after SIGKILL at most the run's own).
TEST_F(CliBadInputTest, AnUnfinishedRunLeavesThePreviousListing)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int nSignal;      // sent in pass 2, or 0
        rlim_t nFileSize; // files the run may write, or 0
        int nExit;        // -1: ended by nSignal
        const char* message;
        size_t nMostLeft; // temporaries that may stay behind
    };
    const std::vector<std::string> listing{m_strImage};
    for (const Case& c :
         {Case{"SIGKILL", listing, SIGKILL, 0, -1, "", 1}, Case{"SIGTERM", listing, SIGTERM, 0, -1, "", 0},
          Case{"SIGINT", listing, SIGINT, 0, -1, "", 0}, Case{"SIGHUP", listing, SIGHUP, 0, -1, "", 0},
          Case{"write fails", listing, 0, 256u << 10, 1, "img.asm: File too large", 0},
          Case{"source's write fails",
               {m_strImage, "--format", "gas", "-o", m_strListing},
               0,
               256u << 10,
               1,
               "img.asm: File too large",
               0},
          Case{"suggestion's write fails",
               {m_strImage, "--suggest-def", m_strListing},
               0,
               1u << 10,
               1,
               "img.asm: File too large",
               0}}) {
        const Outcome outcome = RunCli(c.args, m_strErr, 0, c.nFileSize,
                                       c.nSignal != 0 ? SignalInPassTwo(m_strFolder, c.nSignal) : nullptr);
        if (c.nExit < 0)
            EXPECT_EQ(outcome.nSignal, c.nSignal) << c.name << ": the run ended before the signal came";
        else
            EXPECT_EQ(outcome.nExit, c.nExit) << c.name;
        EXPECT_NE(outcome.strErr.find(c.message), std::string::npos) << c.name << ": " << outcome.strErr;
        EXPECT_TRUE(ReadFile(m_strListing) == kOld) << c.name;
        EXPECT_LE(Temporaries(m_strFolder).size(), c.nMostLeft) << c.name;
        for (const std::string& strName : Temporaries(m_strFolder))
            std::filesystem::remove(m_strFolder + "/" + strName);
    }
}

// A run removes the temporaries of its output that a killed run left, and
// says so; whatever a live writer may still hold it keeps: a temporary whose
// process lives (this test's), one whose file is locked (a writer in another
// process namespace), names of another shape and other outputs' temporaries.
TEST_F(CliBadInputTest, TheNextRunRemovesAKilledRunsTemporary)
{
    const pid_t nDead = ::fork();
    if (nDead == 0)
        ::_exit(0);
    ASSERT_GT(nDead, 0);
    ::waitpid(nDead, nullptr, 0);
    const std::string strDead = std::to_string(nDead);
    const std::string strStale = ".img.asm." + strDead + ".AbCdEf";
    const std::vector<std::string> kept = {
        ".img.asm." + strDead + ".Locked",   ".img.asm." + std::to_string(::getpid()) + ".Living",
        ".img.asm." + strDead + ".short",    ".img.asm.bak",
        ".other.asm." + strDead + ".AbCdEf", ".img.asm." + strDead + "x.AbCdEf"};
    for (const std::string& strName : kept)
        WriteFile(m_dir.File(strName), "kept");
    WriteFile(m_dir.File(strStale), "stale");
    const int fdLocked = ::open(m_dir.File(kept[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fdLocked, LOCK_EX), 0);
    const Outcome planted = RunCli({m_strImage}, m_strErr);
    ::close(fdLocked);
    EXPECT_EQ(planted.nExit, 0) << planted.strErr;
    EXPECT_NE(planted.strErr.find(strStale + ": removed, the temporary of a run that ended (process " + strDead + ")"),
              std::string::npos)
        << planted.strErr;
    EXPECT_EQ(std::count(planted.strErr.begin(), planted.strErr.end(), '\n'), 1) << planted.strErr;
    EXPECT_FALSE(std::filesystem::exists(m_dir.File(strStale)));
    for (const std::string& strName : kept) {
        EXPECT_EQ(ReadFile(m_dir.File(strName)), "kept") << strName;
        std::filesystem::remove(m_dir.File(strName));
    }

    // Runs killed for real, the listing and the source: the next run of
    // either kind leaves no temporary.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{m_strImage},
          std::vector<std::string>{m_strImage, "--format", "gas", "-o", m_strListing}}) {
        const Outcome killed = RunCli(args, m_strErr, 0, 0, SignalInPassTwo(m_strFolder, SIGKILL));
        EXPECT_EQ(killed.nSignal, SIGKILL) << "the run ended before the signal came";
        EXPECT_EQ(Temporaries(m_strFolder).size(), 1u);
        const Outcome next = RunCli(args, m_strErr);
        EXPECT_EQ(next.nExit, 0) << next.strErr;
        EXPECT_NE(next.strErr.find(": removed, the temporary of a run that ended"), std::string::npos) << next.strErr;
        EXPECT_TRUE(Temporaries(m_strFolder).empty());
    }
}

// An image of 3 GiB that is a hole but for its first megabyte, the span
// that megabyte: every kind of run reads the data, not the hole (each read
// the whole file, 3 GB and more).
TEST_F(CliBadInputTest, AHugeSparseImageCostsItsData)
{
    if (UnderAddressSanitizer())
        GTEST_SKIP() << "under a sanitizer an image's block comes from the heap, zeroed whole";
    const std::string strSparse = m_dir.File("sparse.bin");
    std::filesystem::copy_file(m_strImage, strSparse);
    std::filesystem::resize_file(strSparse, uint64_t{3} << 30);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-e", "FFFFF", "-o"},
                                                 {"--format", "gas", "-e", "FFFFF", "-o"},
                                                 {"-e", "FFFFF", "--suggest-def"},
                                                 {"--info"}}) {
        std::vector<std::string> run = args;
        if (args[0] != "--info")
            run.push_back(m_dir.File("out"));
        run.push_back(strSparse);
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome = RunCli(run, m_strErr);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << args[0];
        EXPECT_EQ(outcome.nExit, 0) << args[0] << ": " << outcome.strErr;
        EXPECT_LT(outcome.nMaxRssKiB, 1L << 20) << args[0]; // 1 GiB
    }
}

// Output names as long as a name may be (255 bytes, multibyte characters
// too): the temporary's name is cut to fit, for every kind of output.
TEST_F(CliBadInputTest, OutputNamesOfTheLongestLengthAreWritten)
{
    std::string strWide = "a";
    while (strWide.size() < 255)
        strWide += "\xC3\xBC"; // ü
    for (const std::string& strName : {std::string(250, 'n'), std::string(255, 'm'), strWide}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-o"}, {"--format", "gas", "-o"}, {"--suggest-def"}}) {
            std::vector<std::string> run = args;
            run.insert(run.end(), {m_dir.File(strName), m_strImage});
            const Outcome outcome = RunCli(run, m_strErr);
            EXPECT_EQ(outcome.nExit, 0) << args[0] << " " << strName.size() << ": " << outcome.strErr;
            EXPECT_TRUE(std::filesystem::exists(m_dir.File(strName))) << args[0] << " " << strName.size();
            std::filesystem::remove(m_dir.File(strName));
            EXPECT_TRUE(Temporaries(m_strFolder).empty());
        }
    }
}

// Too little address space, from so little that loading fails to enough
// for the whole run, for each kind of run: every failure names its stage
// and "out of memory", exits 1, and leaves the previous output and no
// temporary; the first run that passes writes the whole output. The source
// and the suggestion run over 8 MiB, where their worker threads start and
// run out of memory themselves.
TEST_F(CliBadInputTest, OutOfMemoryIsAnErrorAtEveryStage)
{
    if (UnderAddressSanitizer())
        GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
    std::string strLarge;
    for (int i = 0; i < 8; ++i)
        strLarge += ReadFile(m_strImage);
    WriteFile(m_dir.File("large.bin"), strLarge);
    struct Case {
        const char* name;
        std::vector<std::string> args; // the output last
        rlim_t nStepMiB;
    };
    for (const Case& c : {Case{"listing", {m_strImage, "-o", m_strListing}, 2},
                          Case{"source", {m_dir.File("large.bin"), "--format", "gas", "-o", m_strListing}, 4},
                          Case{"suggestion", {m_dir.File("large.bin"), "--suggest-def", m_strListing}, 4}}) {
        std::vector<std::string> whole = c.args;
        whole.back() = m_dir.File("whole.out");
        ASSERT_EQ(RunCli(whole, m_strErr).nExit, 0) << c.name;
        const std::string strWhole = ReadFile(m_dir.File("whole.out"));
        std::set<std::string> stages;
        // How many threads start depends on the limit too: a run may pass
        // and the next, given more, fail in a thread it could start. The
        // limits rise until three runs in a row pass.
        for (rlim_t nMiB = 8, nPassed = 0; nPassed < 3; nMiB += c.nStepMiB) {
            ASSERT_LT(nMiB, 1024u) << c.name << ": never enough memory";
            const Outcome outcome = RunCli(c.args, m_strErr, nMiB << 20);
            ASSERT_EQ(outcome.nSignal, 0) << c.name << ", " << nMiB << " MiB: " << outcome.strErr;
            if (outcome.nExit == 0) {
                EXPECT_TRUE(SameText(ReadFile(m_strListing), strWhole)) << c.name << ", " << nMiB << " MiB";
                WriteFile(m_strListing, kOld);
                ++nPassed;
                continue;
            }
            nPassed = 0;
            // Below what the program's own start needs, the loader fails first.
            if (outcome.strErr.find("vorentix-cli") == std::string::npos)
                continue;
            EXPECT_EQ(outcome.nExit, 1) << c.name << ", " << nMiB << " MiB: " << outcome.strErr;
            // A thread's stack is memory too, but the system words its refusal so.
            const size_t nCause =
                std::min(outcome.strErr.find(": out of memory\n"),
                         outcome.strErr.find(": cannot start a thread: Resource temporarily unavailable"));
            EXPECT_NE(nCause, std::string::npos) << c.name << ", " << nMiB << " MiB: " << outcome.strErr;
            stages.insert(outcome.strErr.substr(0, nCause));
            EXPECT_EQ(ReadFile(m_strListing), kOld) << c.name << ", " << nMiB << " MiB";
            EXPECT_TRUE(Temporaries(m_strFolder).empty()) << c.name << ", " << nMiB << " MiB";
        }
        EXPECT_FALSE(stages.empty()) << c.name;
    }
}

// Two runs writing one listing at once: each writes a whole listing, so
// whichever finishes last, the listing is a whole one.
TEST_F(CliBadInputTest, RunsAtOnceEachWriteAWholeListing)
{
    ASSERT_EQ(RunCli({m_strImage, "-o", m_dir.File("whole.asm")}, m_strErr).nExit, 0);
    ASSERT_EQ(RunCli({m_strImage, "-b", "10", "-o", m_dir.File("other.asm")}, m_strErr).nExit, 0);
    const std::string strOne = ReadFile(m_dir.File("whole.asm"));
    const std::string strOther = ReadFile(m_dir.File("other.asm"));
    Outcome second;
    const Outcome first = RunCli({m_strImage}, m_strErr, 0, 0, [&](pid_t) {
        second = RunCli({m_strImage, "-b", "10"}, m_dir.File("err2.txt"));
    });
    EXPECT_EQ(first.nExit, 0) << first.strErr;
    EXPECT_EQ(second.nExit, 0) << second.strErr;
    const std::string strListing = ReadFile(m_strListing);
    EXPECT_TRUE(strListing == strOne || strListing == strOther) << strListing.size() << " bytes";
    EXPECT_TRUE(Temporaries(m_strFolder).empty());
}

// Inputs that are no regular files, inputs the listing would replace, and
// empty names: refused at once, with the file and the cause, the previous
// listing and every input as they were.
TEST_F(CliBadInputTest, OddInputsAreRefused)
{
    WriteFile(m_dir.File("small.bin"), std::string(16, '\0'));
    WriteFile(m_dir.File("names.sym"), "00000004 Two\n");
    ASSERT_EQ(::mkfifo(m_dir.File("fifo").c_str(), 0600), 0);
    const int nSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string strSocket = m_dir.File("sock");
    ASSERT_LT(strSocket.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, strSocket.c_str());
    ASSERT_EQ(::bind(nSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink(m_dir.File("names.sym"), m_dir.File("link.asm"));
    std::filesystem::create_hard_link(m_dir.File("names.sym"), m_dir.File("hard.s"));
    const std::string strSmall = m_dir.File("small.bin");
    struct Case {
        std::vector<std::string> args;
        int nExit;
        std::string message;
    };
    const std::string strFifo = m_dir.File("fifo");
    const std::vector<Case> cases = {
        {{strFifo, "-o", m_strListing}, 1, "fifo: a pipe, not a regular file"},
        {{"/dev/zero", "-o", m_strListing}, 1, "/dev/zero: a character device, not a regular file"},
        {{strSocket, "-o", m_strListing}, 1, "sock: a socket, not a regular file"},
        {{strSmall, "-o", m_strListing, "-d", strFifo}, 1, "fifo: a pipe, not a regular file"},
        {{strSmall, "-o", m_strListing, "-d", "/dev/zero"}, 1, "/dev/zero: a character device, not a regular file"},
        {{strSmall, "-o", m_strListing, "-d", strSocket}, 1, "sock: a socket, not a regular file"},
        {{strSmall, "-o", m_strListing, "--symbols", strFifo}, 1, "fifo: a pipe, not a regular file"},
        {{strSmall, "-o", m_strListing, "--symbols", "/dev/zero"}, 1, "/dev/zero: a character device"},
        {{strSmall, "-o", m_strListing, "--symbols", strSocket}, 1, "sock: a socket, not a regular file"},
        {{strSmall, "-o", m_dir.File("names.sym"), "--symbols", m_dir.File("names.sym")},
         1,
         "the listing would overwrite the symbol file"},
        {{strSmall, "-o", m_dir.File("link.asm"), "--symbols", m_dir.File("names.sym")},
         1,
         "the listing would overwrite the symbol file"},
        // Every kind of output against every kind of input, through a
        // symbolic link and a hard link too.
        {{strSmall, "--format", "gas", "-o", m_dir.File("names.sym"), "--symbols", m_dir.File("names.sym")},
         1,
         "names.sym: the source would overwrite the symbol file"},
        {{strSmall, "--format", "gas", "-o", m_dir.File("link.asm"), "--symbols", m_dir.File("names.sym")},
         1,
         "link.asm: the source would overwrite the symbol file " + m_dir.File("names.sym")},
        {{strSmall, "--format", "gas", "-o", m_dir.File("hard.s"), "-d", m_dir.File("names.sym")},
         1,
         "hard.s: the source would overwrite the definition file"},
        {{strSmall, "--suggest-def", m_dir.File("hard.s"), "--symbols", m_dir.File("names.sym")},
         1,
         "hard.s: the suggestion would overwrite the symbol file"},
        {{strSmall, "--suggest-def", m_dir.File("link.asm"), "--symbols", m_strListing, "--symbols",
          m_dir.File("names.sym")},
         1,
         "the suggestion would overwrite the symbol file"},
        {{strSmall, "--suggest-def", strSmall}, 1, "small.bin: the suggestion would overwrite the image"},
        {{strSmall, "--format", "gas", "-o", strSmall}, 1, "small.bin: the source would overwrite the image"},
        {{strSmall, "-o", m_dir.File("hard.s")}, 0, ""}, // hard.s is no input of this run
        // What no run reads, --info refuses alike.
        {{"--info", strFifo}, 1, "fifo: a pipe, not a regular file"},
        {{"--info", "/dev/zero"}, 1, "/dev/zero: a character device, not a regular file"},
        {{"--info", "/dev/null"}, 1, "/dev/null: a character device, not a regular file"},
        {{strSmall, "-o", ""}, 2, "option -o: an empty file name"},
        {{strSmall, "-o", m_strListing, "-d", ""}, 2, "option -d: an empty file name"},
        {{strSmall, "-o", m_strListing, "--symbols="}, 2, "option --symbols: an empty file name"},
        {{"", "-o", m_strListing}, 2, "an empty IMAGE name"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunCli(c.args, m_strErr);
        const std::string strWhat = c.args[0] + " " + c.args[c.args.size() - 1];
        EXPECT_EQ(outcome.nExit, c.nExit) << strWhat << ": " << outcome.strErr;
        EXPECT_NE(outcome.strErr.find(c.message), std::string::npos) << strWhat << ": " << outcome.strErr;
        EXPECT_EQ(ReadFile(m_strListing), kOld) << strWhat;
        EXPECT_EQ(ReadFile(m_dir.File("names.sym")), "00000004 Two\n") << strWhat;
        EXPECT_TRUE(std::filesystem::is_symlink(m_dir.File("link.asm")));
        EXPECT_TRUE(Temporaries(m_strFolder).empty()) << strWhat;
    }
    ::close(nSocket);
}

// A definition file nesting 10,000 or 100,000 types in each other, or
// doubling an instance's lines with each type, over a 24-byte image: nesting
// stops at the bound, the check names it, and both take a moment, not minutes.
TEST_F(CliBadInputTest, DeepStructNestingIsBounded)
{
    WriteFile(m_dir.File("small.bin"), std::string(24, '\x01'));
    struct Case {
        const char* name;
        std::string strDef;
        const char* finding;
    };
    std::string strDeep = "STRUCT T0\na:BYTE\nENDS\n", strWide = strDeep, strDeeper;
    for (int i = 1; i < 100000; ++i) {
        if (i == 10000)
            strDeeper = strDeep;
        strDeep += "STRUCT T" + std::to_string(i) + "\nx:STRUCT T" + std::to_string(i - 1) + "\nENDS\n";
    }
    std::swap(strDeep, strDeeper);
    for (int i = 1; i < 40; ++i)
        strWide += "STRUCT T" + std::to_string(i) + "\nx:STRUCT T" + std::to_string(i - 1) + "\ny:STRUCT T" +
                   std::to_string(i - 1) + "\nENDS\n";
    for (const Case& c :
         {Case{"deep", strDeep + "STRUC T9999 0 17\n", "more than 64 levels of nesting"},
          Case{"wide", strWide + "STRUC T39 0 17\n", "an instance of more than 65536 lines"},
          Case{"100,000 levels", strDeeper + "STRUC T99999 0 17\n", "more than 64 levels of nesting"}}) {
        WriteFile(m_dir.File("deep.def"), c.strDef);
        const auto started = std::chrono::steady_clock::now();
        Outcome outcome = RunCli({"--check-def", m_dir.File("deep.def")}, m_strErr);
        EXPECT_EQ(outcome.nExit, 1) << c.name; // findings (on standard output)
        // Linear in the levels: a second or two; looking every type up by
        // walking the ones before took minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.name;
        outcome = RunCli({m_dir.File("small.bin"), "-o", m_strListing, "-d", m_dir.File("deep.def"), "-W"}, m_strErr);
        EXPECT_EQ(outcome.nExit, 0) << c.name << ": " << outcome.strErr.substr(0, 300);
        EXPECT_NE(outcome.strErr.find(c.finding), std::string::npos) << c.name << ": " << outcome.strErr.substr(0, 300);
        EXPECT_LT(ReadFile(m_strListing).size(), size_t{70000} * 80) << c.name;
    }
}

// A symbol file of binary junk under a name with control bytes: refused in
// one line of plain text, not a complaint per line.
TEST_F(CliBadInputTest, MessagesShowOutsideTextEscaped)
{
    const std::string strSymbols = m_dir.File("junk\x1b[31m\n.sym");
    std::string strJunk;
    std::mt19937 random(5);
    for (int i = 0; i < 2000; ++i)
        strJunk += static_cast<char>(random() % 3 == 0 ? '\n' : random());
    WriteFile(strSymbols, strJunk);
    WriteFile(m_dir.File("small.bin"), std::string(16, '\0'));
    const Outcome outcome = RunCli({m_dir.File("small.bin"), "-o", m_strListing, "--symbols", strSymbols}, m_strErr);
    EXPECT_EQ(outcome.nExit, 1);
    EXPECT_NE(outcome.strErr.find("junk\\x1b[31m\\n.sym: not a symbol file: "), std::string::npos)
        << outcome.strErr.substr(0, 200);
    EXPECT_EQ(std::count(outcome.strErr.begin(), outcome.strErr.end(), '\n'), 1) << outcome.strErr.substr(0, 400);
    for (const char c : outcome.strErr)
        ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
}

// Names with an ESC or a bare CR, from a definition file's LABEL section and
// from a symbol file, over code that calls them: every output keeps its line
// ends and carries no control byte, and each such name is reported.
TEST_F(CliBadInputTest, NamesWithControlBytesReachNoOutput)
{
    // jal 80010010; nop; jal 80010014; nop; jr $ra; nop
    WriteFile(m_dir.File("calls.bin"),
              WordsBigEndian({0x0C004004, 0, 0x0C004005, 0, 0x03E00008, 0, 0x03E00008, 0, 0x03E00008, 0}));
    WriteFile(m_dir.File("calls.def"), "LABEL\n80010010 Def\x1b]0;owned\x07\n80010014 Cr\rName\n");
    WriteFile(m_dir.File("calls.sym"), "80010010 Sym\x1b[2J\nother\x1b = 0x80010014;\n");
    struct Case {
        std::vector<std::string> args;
        std::string strOutput;
        bool bCrLf; // the listing's lines end with CR LF, the others' with LF
    };
    const std::string strImage = m_dir.File("calls.bin");
    for (const Case& c : {Case{{"-o", m_dir.File("calls.asm")}, m_dir.File("calls.asm"), true},
                          Case{{"--format", "gas", "-o", m_dir.File("calls.s")}, m_dir.File("calls.s"), false},
                          Case{{"--suggest-def", m_dir.File("calls.sug")}, m_dir.File("calls.sug"), false}}) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-b", "80010000", "--symbols", m_dir.File("calls.sym"), strImage});
        const Outcome outcome = RunCli(args, m_strErr);
        ASSERT_EQ(outcome.nExit, 0) << c.strOutput << ": " << outcome.strErr;
        EXPECT_NE(outcome.strErr.find("calls.sym:1: name 'Sym\\x1b[2J' holds a control character"), std::string::npos)
            << outcome.strErr;
        EXPECT_NE(outcome.strErr.find("calls.sym:2: name 'other\\x1b' holds a control character"), std::string::npos)
            << outcome.strErr;
        const std::string strText = ReadFile(c.strOutput);
        for (size_t i = 0; i < strText.size(); ++i) {
            const auto b = static_cast<unsigned char>(strText[i]);
            if (b == '\n')
                ASSERT_EQ(c.bCrLf, i > 0 && strText[i - 1] == '\r') << c.strOutput << " at " << i;
            else if (b == '\r')
                ASSERT_TRUE(c.bCrLf && i + 1 < strText.size() && strText[i + 1] == '\n') << c.strOutput << " at " << i;
            else
                ASSERT_TRUE(b >= 0x20 && b != 0x7F) << c.strOutput << " at " << i << ": " << static_cast<int>(b);
        }
    }
    // The check says why the definition file's names are dropped.
    const Outcome outcome = RunCli({"--check-def", m_dir.File("calls.def")}, m_strErr);
    EXPECT_EQ(outcome.nExit, 1);
}

} // namespace
