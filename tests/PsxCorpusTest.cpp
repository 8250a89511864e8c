// The console programs of the shared corpus (real compiler output with its symbol tables): what a
// suggestion and --info make of executables. Skipped, saying so, where the corpus is absent.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Corpus()
{
    const char* pszCorpus = std::getenv("VORENTIX_PSX_CORPUS");
    return pszCorpus != nullptr && *pszCorpus != '\0' ? pszCorpus : VORENTIX_PSX_CORPUS;
}

#define REQUIRE_CORPUS()                                                                                               \
    if (!std::filesystem::is_regular_file(Corpus() + "/MANIFEST.tsv"))                                                 \
    GTEST_SKIP() << "no console corpus at " << Corpus() << " (set VORENTIX_PSX_CORPUS)"

struct Example {
    std::string strName, strBase, strEntry;
};

// The examples with a console executable, from the corpus's manifest.
std::vector<Example> Examples()
{
    std::vector<Example> examples;
    std::ifstream in(Corpus() + "/MANIFEST.tsv");
    std::string strLine;
    std::getline(in, strLine); // the header
    while (std::getline(in, strLine)) {
        std::istringstream fields(strLine);
        Example e;
        fields >> e.strName >> e.strBase >> e.strEntry;
        if (std::filesystem::is_regular_file(Corpus() + "/" + e.strName + ".exe"))
            examples.push_back(e);
    }
    return examples;
}

// The LABEL section of a definition file: address (as written) to name.
std::map<std::string, std::string> Labels(const std::string& strDef)
{
    std::map<std::string, std::string> labels;
    std::istringstream in(strDef);
    std::string strLine;
    bool bLabels = false;
    while (std::getline(in, strLine)) {
        if (strLine == "LABEL") {
            bLabels = true;
        } else if (bLabels) {
            std::istringstream fields(strLine);
            std::string strAddress, strName;
            fields >> strAddress >> strName;
            labels.emplace(strAddress, strName);
        }
    }
    return labels;
}

class PsxCorpusTest : public testing::Test {
protected:
    // The suggestion for an example's file, checked to read back without a finding.
    std::string Suggest(const std::string& strFile, const std::string& strArgs = "")
    {
        const std::string strDef = m_dir.File(std::filesystem::path(strFile).filename().string() + ".def");
        std::string err;
        EXPECT_EQ(
            RunCli("-q " + strArgs + " --suggest-def " + Quote(strDef) + " " + Quote(Corpus() + "/" + strFile), &err),
            0)
            << err;
        EXPECT_EQ(RunCli("--check-def " + Quote(strDef), &err), 0) << err;
        return ReadFile(strDef);
    }
    TempDir m_dir;
};

// The entry point is a function the run names: the suggestion names it too
// (the console format's generic name, or the ELF file's own symbol), and
// writes every symbol of an ELF file as a name the .def keeps.
TEST_F(PsxCorpusTest, SuggestionNamesTheEntryPointAndTheSymbols)
{
    REQUIRE_CORPUS();
    for (const Example& e : Examples()) {
        SCOPED_TRACE(e.strName);
        const std::map<std::string, std::string> exe = Labels(Suggest(e.strName + ".exe"));
        ASSERT_TRUE(exe.contains(e.strEntry));
        EXPECT_EQ(exe.at(e.strEntry), "entrypoint");

        const std::string strElfDef = Suggest(e.strName + ".elf");
        const std::map<std::string, std::string> elf = Labels(strElfDef);
        std::ifstream syms(Corpus() + "/" + e.strName + ".syms");
        std::map<std::string, std::vector<std::string>> symbols; // address: every name there
        for (std::string strAddress, strType, strBind, strSize, strName;
             syms >> strAddress >> strType >> strBind >> strSize >> strName;)
            symbols[strAddress].push_back(strName);
        ASSERT_FALSE(symbols.empty());
        for (const auto& [strAddress, names] : symbols) {
            ASSERT_TRUE(elf.contains(strAddress)) << strAddress << " " << names.front();
            EXPECT_NE(std::find(names.begin(), names.end(), elf.at(strAddress)), names.end()) << strAddress;
        }
        EXPECT_NE(elf.at(e.strEntry), "entrypoint"); // _start, the symbol, wins
        EXPECT_NE(strElfDef.find(", and " + std::to_string(symbols.size()) + " names of the symbols\n"),
                  std::string::npos)
            << strElfDef.substr(0, 200);
    }
}

// Words that hold addresses (a pointer into .bss, the value of _gp) move
// with the assembler source where the analysis decides; taken as the .def,
// the suggestion must not make them constants. The truth is the same program
// linked 1 MiB higher: a word that is a pointer differs there by that much.
TEST_F(PsxCorpusTest, SuggestionAsTheDefKeepsThePointersMoving)
{
    REQUIRE_CORPUS();
    // Address of each .word line to its operand.
    auto words = [](const std::string& strSource) {
        std::map<uint32_t, std::string> out;
        std::istringstream in(strSource);
        for (std::string strLine; std::getline(in, strLine);) {
            const size_t at = strLine.find(" */  .word ");
            if (strLine.starts_with("/* ") && at != std::string::npos)
                out.emplace(static_cast<uint32_t>(std::stoul(strLine.substr(3, 8), nullptr, 16)),
                            strLine.substr(at + 11, strLine.find(' ', at + 11) - at - 11));
        }
        return out;
    };
    auto wordAt = [](const std::string& bytes, size_t at) {
        uint32_t w = 0;
        for (int k = 3; k >= 0; --k)
            w = w << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(k)]);
        return w;
    };
    size_t nChecked = 0;
    for (const Example& e : Examples()) {
        const std::string strShifted = Corpus() + "/shift/" + e.strName + ".shift.bin";
        if (!std::filesystem::is_regular_file(strShifted))
            continue;
        SCOPED_TRACE(e.strName);
        Suggest(e.strName + ".exe");
        const std::string strImage = Corpus() + "/" + e.strName + ".bin";
        const std::string strCli = std::string(VORENTIX_CLI) + " -q --format gas -l -b " + e.strBase + " ";
        ASSERT_EQ(RunCommand(strCli + "-o " + Quote(m_dir.File("plain.s")) + " " + Quote(strImage)), 0);
        ASSERT_EQ(RunCommand(strCli + "-d " + Quote(m_dir.File(e.strName + ".exe.def")) + " -o " +
                             Quote(m_dir.File("def.s")) + " " + Quote(strImage)),
                  0);
        const std::string image = ReadFile(strImage), shifted = ReadFile(strShifted);
        const uint32_t nBase = static_cast<uint32_t>(std::stoul(e.strBase, nullptr, 16));
        const std::map<uint32_t, std::string> plain = words(ReadFile(m_dir.File("plain.s")));
        const std::map<uint32_t, std::string> def = words(ReadFile(m_dir.File("def.s")));
        for (const auto& [nAddress, strOperand] : plain) {
            const size_t at = nAddress - nBase;
            if (strOperand.starts_with("0x") || !def.contains(nAddress) || at + 4 > shifted.size() ||
                wordAt(shifted, at) - wordAt(image, at) != 0x100000)
                continue;
            ++nChecked;
            EXPECT_FALSE(def.at(nAddress).starts_with("0x")) << std::hex << nAddress << " was " << strOperand;
        }
    }
    EXPECT_GT(nChecked, 0u);
}

// --info names every data and zero-fill section, tells a module linked to
// load anywhere from an executable, and names an executable carried in data.
TEST_F(PsxCorpusTest, InfoListsSmallDataAndTellsModulesApart)
{
    REQUIRE_CORPUS();
    struct Case {
        const char* file;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"hello.elf",
         {"format:     ELF executable, 32-bit MIPS\n",
          "data:       0x840 bytes at 80011CC8 (.data), 0x4 bytes at 80012508 (.sdata)\n",
          "zero-fill:  0x64 bytes at 8001250C (.sbss), 0x12A8 bytes at 80012570 (.bss)\n"}},
        {"dynlink_balls.elf", {"format:     ELF shared object (a relocatable module), 32-bit MIPS\n"}},
        {"hello.exe", {"format:     console executable (PS-X EXE)\n", "data:       none\n"}},
        {"childexec.exe",
         {"embedded:   a console executable (PS-X EXE) at 80012108, 0x2800 bytes, linked at 80030000 with entry "
          "80031AE4: left as data\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string strOut = m_dir.File("info.txt");
        ASSERT_EQ(RunCli("--info " + Quote(Corpus() + "/" + c.file) + " > " + Quote(strOut)), 0);
        const std::string strInfo = ReadFile(strOut);
        for (const std::string& s : c.expected)
            EXPECT_NE(strInfo.find(s), std::string::npos) << s << "\n" << strInfo;
    }
}

} // namespace
