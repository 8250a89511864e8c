// Whole assembler sources and suggested .def files of the fixture images, byte for byte.
//
// Two sets of cases: the listing fixtures (tests/data/NAME.bin with the regions of NAME.def,
// whose first line "// args: ..." gives the run), and the analysis fixtures
// (tests/data/analysis/NAME.bin, real compiler output without regions, NAME.args holding the
// run's options). The expected outputs are tests/data/outputs/NAME.s and NAME.suggested.def.
// VORENTIX_REGENERATE=1 rewrites them instead of comparing (check every change by hand
// before committing it).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;

struct OutputCase {
    std::string strImage; // without ".bin"
    std::string strArgs;  // the run's options, shell words
    bool bWithDef = false;
    bool bSuggestion = false;
};

std::string FirstLine(const std::string& strPath)
{
    const std::string strText = ReadFile(strPath);
    return strText.substr(0, strText.find('\n'));
}

std::vector<OutputCase> Cases()
{
    std::vector<OutputCase> cases;
    std::vector<fs::path> defs;
    for (const auto& entry : fs::directory_iterator(VORENTIX_TEST_DATA))
        if (entry.path().extension() == ".def")
            defs.push_back(entry.path());
    std::vector<fs::path> args;
    for (const auto& entry : fs::directory_iterator(std::string(VORENTIX_TEST_DATA) + "/analysis"))
        if (entry.path().extension() == ".args")
            args.push_back(entry.path());
    std::sort(defs.begin(), defs.end());
    std::sort(args.begin(), args.end());
    for (const bool bSuggestion : {false, true}) {
        for (const auto& def : defs) {
            const std::string strFirst = FirstLine(def.string());
            const std::string strPrefix = "// args:";
            const std::string strArgs = strFirst.rfind(strPrefix, 0) == 0 ? strFirst.substr(strPrefix.size()) : "";
            cases.push_back({(def.parent_path() / def.stem()).string(), strArgs, true, bSuggestion});
        }
        for (const auto& arg : args)
            cases.push_back({(arg.parent_path() / arg.stem()).string(), FirstLine(arg.string()), false, bSuggestion});
    }
    return cases;
}

std::string CaseName(const OutputCase& c)
{
    std::string strName = fs::path(c.strImage).filename().string() + (c.bSuggestion ? "_def" : "_gas");
    std::replace_if(
        strName.begin(), strName.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
    return strName;
}

class GoldenOutputsTest : public testing::TestWithParam<OutputCase> {};

TEST_P(GoldenOutputsTest, OutputMatchesTheExpectedFile)
{
    const OutputCase& c = GetParam();
    TempDir dir;
    const std::string strOut = dir.File(c.bSuggestion ? "out.def" : "out.s");
    // Run beside the image with relative names: the suggestion names its .def in a comment.
    const fs::path image(c.strImage);
    std::string strCommand =
        "cd " + Quote(image.parent_path().string()) + " && " + std::string(VORENTIX_CLI) + " -q " + c.strArgs;
    if (c.bWithDef)
        strCommand += " -d " + Quote(image.filename().string() + ".def");
    strCommand += c.bSuggestion ? " --suggest-def " + Quote(strOut) : " --format gas -o " + Quote(strOut);
    strCommand += " " + Quote(image.filename().string() + ".bin");
    std::string strErr;
    ASSERT_EQ(RunCommand(strCommand, &strErr), 0) << strCommand << "\n" << strErr;

    const std::string strExpected = std::string(VORENTIX_TEST_DATA) + "/outputs/" +
                                    fs::path(c.strImage).filename().string() +
                                    (c.bSuggestion ? ".suggested.def" : ".s");
    const std::string strGot = ReadFile(strOut);
    if (std::getenv("VORENTIX_REGENERATE") != nullptr) {
        WriteFile(strExpected, strGot);
        GTEST_SKIP() << "regenerated " << strExpected;
    }
    ASSERT_TRUE(fs::exists(strExpected)) << "no " << strExpected << "; run with VORENTIX_REGENERATE=1";
    EXPECT_TRUE(SameText(strGot, ReadFile(strExpected)));
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenOutputsTest, testing::ValuesIn(Cases()),
                         [](const auto& testCase) { return CaseName(testCase.param); });

} // namespace
