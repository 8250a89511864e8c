// Whole listings of fixture images with their region definitions, byte for byte.
//
// Each case is tests/data/NAME.bin with NAME.def; the def's first line,
// "// args: -b BASE -s START -e END", gives the run. The expected listing is
// NAME.asm. VORENTIX_REGENERATE=1 rewrites the expected listings instead of
// comparing (check every change by hand before committing it).
#include "TestSupport.h"

#include "decoder/DecoderTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct RunArgs {
    uint32_t nBase = 0;
    uint32_t nStart = 0;
    uint32_t nEnd = 0xFFFFFFFFu;
};

RunArgs ReadArgs(const std::string& strDef)
{
    RunArgs args;
    const std::string strText = ReadFile(strDef);
    std::istringstream first(strText.substr(0, strText.find('\n')));
    std::string strWord;
    first >> strWord >> strWord; // "//", "args:"
    for (std::string strValue; first >> strWord >> strValue;) {
        const auto n = static_cast<uint32_t>(std::stoul(strValue, nullptr, 16));
        if (strWord == "-b")
            args.nBase = n;
        else if (strWord == "-s")
            args.nStart = n;
        else if (strWord == "-e")
            args.nEnd = n;
    }
    return args;
}

std::vector<std::string> CaseNames()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(VORENTIX_TEST_DATA)) {
        if (entry.path().extension() == ".def")
            names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class GoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, ListingMatchesTheExpectedFile)
{
    const std::string strCase = std::string(VORENTIX_TEST_DATA) + "/" + GetParam();
    const RunArgs args = ReadArgs(strCase + ".def");
    TempDir dir;
    const std::string strListing = dir.File("out.asm");
    SetByteOrder(false);
    CNotifyQueue queue;
    auto pJob = std::make_unique<CDisassemblyJob>(strCase + ".bin", args.nStart, args.nEnd, args.nBase, strListing,
                                                  strCase + ".def", &queue);
    const auto messages = RunBothPassesWithin(*pJob, queue, args.nStart, args.nEnd, 20);
    ASSERT_TRUE(messages.has_value()) << "the walk did not end";
    CheckPassNotifications(*messages, pJob->m_nEnd);
    pJob.reset();

    const std::string strGot = ReadFile(strListing);
    if (std::getenv("VORENTIX_REGENERATE") != nullptr) {
        WriteFile(strCase + ".asm", strGot);
        GTEST_SKIP() << "regenerated " << strCase << ".asm";
    }
    ASSERT_TRUE(fs::exists(strCase + ".asm")) << "no expected listing; run with VORENTIX_REGENERATE=1";
    EXPECT_TRUE(SameText(strGot, ReadFile(strCase + ".asm")));
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, testing::ValuesIn(CaseNames()),
                         [](const auto& testCase) { return testCase.param; });

} // namespace
