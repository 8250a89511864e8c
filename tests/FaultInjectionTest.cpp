// Every allocation and every listing write of a whole run, failed one at a time (the faults preset):
// no crash, no leak, the failure reported, the previous listing left as it was. The same for a run
// that writes the assembler source, whose parts are written as the listing's are, for one that
// writes the suggested .def, and for the exports (the ELF file, the symbol file).
//
// For N = 1, 2, ... the front end runs with the Nth allocation (or write)
// failing, until a run in which no fault was injected: that run must write
// the listing of an undisturbed run. A run with a fault must either report a
// failure (exit 1, a message) and leave the previous listing exactly as it
// was, with no temporary beside it, or recover (exit 0) with the very same
// listing an undisturbed run writes. Under AddressSanitizer each run's own
// leak check ends it with kSanitizerExit.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr char kOld[] = "the previous listing\r\n";
constexpr int kSanitizerExit = 86;
constexpr int kMostRuns = 20000; // far more than any run allocates

using Outcome = CliOutcome;

// Runs the front end with the environment's additions.
Outcome RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& strErrFile)
{
    CliProcess run;
    run.args = args;
    run.strErrFile = strErrFile;
    run.env = env;
    return RunCliProcess(run);
}

// The call stacks the hook logged, one frame a line as "module(+offset)",
// without the run's absolute addresses.
std::vector<std::string> LoggedStacks(const std::string& strLog)
{
    std::vector<std::string> stacks;
    std::istringstream in(ReadOutput(strLog));
    std::string strLine, strStack;
    bool bHeader = true;
    while (std::getline(in, strLine)) {
        if (strLine.empty()) {
            stacks.push_back(strStack);
            strStack.clear();
            bHeader = true;
        } else if (bHeader) { // the fault's kind
            bHeader = false;
        } else {
            strStack += strLine.substr(0, strLine.rfind('[')) + "\n";
        }
    }
    return stacks;
}

// Where the core asked for what failed: for each stack, the first source
// line of the project outside the hook and the calls it wraps (addr2line
// over the front end's frames, inlined calls included). Empty when
// addr2line is missing.
std::set<std::string> CallSites(const std::set<std::string>& stacks, const TempDir& dir)
{
    static const char kModule[] = "vorentix-cli(+";
    std::vector<std::vector<std::string>> offsets;
    std::string strAll;
    for (const std::string& strStack : stacks) {
        offsets.emplace_back();
        std::istringstream in(strStack);
        std::string strFrame;
        for (bool bFirst = true; std::getline(in, strFrame);) {
            const size_t nAt = strFrame.find(kModule);
            if (nAt == std::string::npos)
                continue;
            // A return address: the call is the instruction before it.
            uint64_t nOffset = std::stoull(strFrame.substr(nAt + sizeof kModule - 1), nullptr, 16);
            nOffset -= bFirst ? 0 : 1;
            bFirst = false;
            char szHex[32];
            std::snprintf(szHex, sizeof szHex, "0x%llx", static_cast<unsigned long long>(nOffset));
            offsets.back().push_back(szHex);
            strAll += std::string(szHex) + "\n";
        }
    }
    WriteFile(dir.File("offsets"), strAll);
    if (RunCommand("addr2line -a -f -i -C -e " + Quote(VORENTIX_CLI) + " <" + Quote(dir.File("offsets")) + " >" +
                   Quote(dir.File("lines"))) != 0)
        return {};
    // Each address, then function and file:line for it and each call it inlines.
    std::map<uint64_t, std::vector<std::pair<std::string, std::string>>> frames;
    std::istringstream in(ReadFile(dir.File("lines")));
    std::string strLine;
    uint64_t nAddress = 0;
    while (std::getline(in, strLine)) {
        if (strLine.rfind("0x", 0) == 0) {
            nAddress = std::stoull(strLine, nullptr, 16);
            continue;
        }
        std::string strWhere;
        std::getline(in, strWhere);
        frames[nAddress].emplace_back(strLine, strWhere);
    }
    static const std::set<std::string> kWrappers{"(anonymous namespace)::WriteSome",
                                                 "(anonymous namespace)::WriteSomeAt",
                                                 "(anonymous namespace)::CloseFile",
                                                 "(anonymous namespace)::RenameFile",
                                                 "(anonymous namespace)::CountAllocation()",
                                                 "CLargeBlock::Zeroed(unsigned long)",
                                                 "CLargeBlock::Scratch(unsigned long)",
                                                 "AllocateScratch()",
                                                 "AllocateZeroed()"};
    std::set<std::string> sites;
    for (const std::vector<std::string>& stack : offsets) {
        std::string strSite = "?";
        for (const std::string& strOffset : stack) {
            for (const auto& [strFunction, strWhere] : frames[std::stoull(strOffset, nullptr, 16)]) {
                static const std::string kAnonymous = "(anonymous namespace)::";
                const std::string strBare =
                    strFunction.rfind(kAnonymous, 0) == 0 ? strFunction.substr(kAnonymous.size()) : strFunction;
                const std::string strName = strBare.substr(0, strBare.find('('));
                if (strWhere.find("/usr/") != std::string::npos ||
                    strWhere.find("FaultInjection.") != std::string::npos || kWrappers.count(strFunction) != 0 ||
                    kWrappers.count(strName + "()") != 0 || strWhere.rfind("??", 0) == 0)
                    continue;
                strSite = strFunction.substr(0, 80) + " " + strWhere.substr(strWhere.rfind('/') + 1);
                break;
            }
            if (strSite != "?")
                break;
        }
        sites.insert(strSite);
    }
    return sites;
}

struct Scenario {
    const char* pszName;
    const char* pszFault; // the variable that arms the fault
    const char* pszImage; // a fixture in tests/data, or null for a 160 KiB BranchImage
    std::vector<std::string> args;
    const char* pszOutputOption = "-o"; // the option that names the output
};

class FaultInjection : public testing::TestWithParam<Scenario> {};

TEST_P(FaultInjection, EveryFaultIsReportedAndKeepsThePreviousListing)
{
    const Scenario& s = GetParam();
    TempDir dir;
    const std::string strListing = dir.File("out.asm");
    const std::string strErr = dir.File("stderr");
    const std::string strLog = dir.File("faults.log");
    std::vector<std::string> args = s.args;
    std::string strImage = dir.File("image.bin");
    if (s.pszImage != nullptr) {
        const std::string strData = std::string(VORENTIX_TEST_DATA) + "/" + s.pszImage;
        strImage = strData + ".bin";
        args.insert(args.end(), {"-d", strData + ".def"});
    } else {
        // Pass 2 lists it in two threads, writing its parts at offsets.
        WriteFile(strImage, BranchImage(160 << 10, 7));
    }
    args.insert(args.end(), {s.pszOutputOption, strListing, strImage});
    const std::string strAsan = std::string("ASAN_OPTIONS=") +
                                (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                                ":exitcode=" + std::to_string(kSanitizerExit);
    const std::string strUbsan = std::string("UBSAN_OPTIONS=") +
                                 (std::getenv("UBSAN_OPTIONS") ? std::getenv("UBSAN_OPTIONS") : "") +
                                 ":exitcode=" + std::to_string(kSanitizerExit);

    const Outcome reference = RunCli(args, {strAsan, strUbsan}, strErr);
    ASSERT_EQ(reference.nExit, 0) << reference.strErr;
    const std::string strExpected = ReadFile(strListing);
    ASSERT_FALSE(strExpected.empty());

    std::set<std::string> stacks;
    int nReported = 0, nRecovered = 0;
    int n = 1;
    for (; n <= kMostRuns; ++n) {
        SCOPED_TRACE(std::string(s.pszFault) + "=" + std::to_string(n));
        WriteFile(strListing, kOld);
        std::filesystem::remove(strLog);
        const Outcome o = RunCli(
            args,
            {strAsan, strUbsan, std::string(s.pszFault) + "=" + std::to_string(n), "VORENTIX_FAULT_LOG=" + strLog},
            strErr);
        ASSERT_NE(o.nExit, -1) << "ended by a signal\n" << o.strErr;
        ASSERT_NE(o.nExit, kSanitizerExit) << o.strErr;
        ASSERT_EQ(o.strErr.find("Sanitizer"), std::string::npos) << o.strErr;
        ASSERT_EQ(o.strErr.find("runtime error"), std::string::npos) << o.strErr;
        int nTemporaries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))
            nTemporaries += entry.path().filename().string().rfind(".out.asm.", 0) == 0;
        EXPECT_EQ(nTemporaries, 0);
        const std::vector<std::string> logged = LoggedStacks(strLog);
        if (logged.empty()) {
            // N is past the run's last allocation (write): it ran undisturbed.
            ASSERT_EQ(o.nExit, 0) << o.strErr;
            ASSERT_TRUE(SameText(ReadOutput(strListing), strExpected));
            break;
        }
        ASSERT_EQ(logged.size(), 1u);
        stacks.insert(logged[0]);
        if (o.nExit == 0) {
            ++nRecovered;
            ASSERT_TRUE(SameText(ReadOutput(strListing), strExpected)) << logged[0];
        } else {
            ++nReported;
            ASSERT_EQ(o.nExit, 1) << o.strErr;
            EXPECT_EQ(o.strErr.rfind("vorentix-cli: ", 0), 0u) << o.strErr;
            ASSERT_TRUE(SameText(ReadOutput(strListing), kOld)) << o.strErr << logged[0];
        }
    }
    ASSERT_LE(n, kMostRuns);
    const std::set<std::string> sites = CallSites(stacks, dir);
    std::printf(
        "%s: %d faults injected (%d reported, %d recovered), %zu distinct call stacks, %zu distinct call sites\n",
        s.pszName, n - 1, nReported, nRecovered, stacks.size(), sites.size());
    // VORENTIX_FAULT_SITES=FILE lists them.
    if (const char* pszSites = std::getenv("VORENTIX_FAULT_SITES")) {
        std::string strAll;
        for (const std::string& strSite : sites)
            strAll += std::string(s.pszName) + " " + strSite + "\n";
        std::FILE* pFile = std::fopen(pszSites, "a");
        if (pFile != nullptr) {
            std::fputs(strAll.c_str(), pFile);
            std::fclose(pFile);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultInjection,
    testing::Values(
        Scenario{"RegionsAllocation", "VORENTIX_FAULT_ALLOC", "code_and_names", {"-b", "80010000"}},
        Scenario{"RegionsWrite", "VORENTIX_FAULT_WRITE", "code_and_names", {"-b", "80010000"}},
        Scenario{"EveryKindAllocation", "VORENTIX_FAULT_ALLOC", "every_kind", {"-b", "80000000", "-e", "3FF"}},
        Scenario{"ParallelAllocation", "VORENTIX_FAULT_ALLOC", nullptr, {"-b", "80000000"}},
        Scenario{"ParallelWrite", "VORENTIX_FAULT_WRITE", nullptr, {"-b", "80000000"}},
        Scenario{"SourceAllocation", "VORENTIX_FAULT_ALLOC", nullptr, {"--format", "gas", "-b", "80000000"}},
        Scenario{"SourceWrite", "VORENTIX_FAULT_WRITE", nullptr, {"--format", "gas", "-b", "80000000"}},
        Scenario{
            "SourceWithDefAllocation", "VORENTIX_FAULT_ALLOC", "code_and_names", {"--format", "gas", "-b", "80010000"}},
        Scenario{"SourceWithDefWrite", "VORENTIX_FAULT_WRITE", "code_and_names", {"--format", "gas", "-b", "80010000"}},
        Scenario{"SuggestionAllocation", "VORENTIX_FAULT_ALLOC", "code_and_names", {"-b", "80010000"}, "--suggest-def"},
        Scenario{"SuggestionWrite", "VORENTIX_FAULT_WRITE", "code_and_names", {"-b", "80010000"}, "--suggest-def"},
        Scenario{"ParallelSuggestionAllocation", "VORENTIX_FAULT_ALLOC", nullptr, {"-b", "80000000"}, "--suggest-def"},
        Scenario{"ElfAllocation", "VORENTIX_FAULT_ALLOC", "code_and_names", {"--format", "elf", "-b", "80010000"}},
        Scenario{"ElfWrite", "VORENTIX_FAULT_WRITE", "code_and_names", {"--format", "elf", "-b", "80010000"}},
        Scenario{"ParallelElfAllocation", "VORENTIX_FAULT_ALLOC", nullptr, {"--format", "elf", "-b", "80000000"}},
        Scenario{
            "SymbolsAllocation", "VORENTIX_FAULT_ALLOC", "code_and_names", {"--format", "symbols", "-b", "80010000"}},
        Scenario{"SymbolsWrite", "VORENTIX_FAULT_WRITE", "code_and_names", {"--format", "symbols", "-b", "80010000"}}),
    [](const testing::TestParamInfo<Scenario>& param) { return std::string(param.param.pszName); });

} // namespace
