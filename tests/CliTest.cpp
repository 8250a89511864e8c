// The batch front end: a whole run, and every refusal with its message and exit code.
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class CliTest : public testing::Test {
protected:
    int Run(const std::string& strArgs, std::string* pStderr = nullptr)
    {
        return RunCommand(std::string(VORENTIX_CLI) + " " + strArgs, pStderr);
    }
    TempDir m_dir;
};

TEST_F(CliTest, WritesTheListingBesideTheImage)
{
    const std::string image = m_dir.File("prog.bin");
    WriteFile(image, WordsBigEndian({0x27BDFFE8, 0x1000FFFF}));
    std::string err;
    ASSERT_EQ(Run("-b 0x80010000 " + Quote(image), &err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(ReadFile(m_dir.File("prog.asm")), "80010000 27BDFFE8   addiu   $sp,$sp,-0x18\r\n"
                                                ";  80010004,  \r\n"
                                                "80010004 1000FFFF   beq     $0,$0,0x80010004\r\n");
}

TEST_F(CliTest, LittleEndianSpanAndOutputOptions)
{
    const std::string image = m_dir.File("prog.rom");
    WriteFile(image, std::string("\xE8\xFF\xBD\x27\x00\x00\x00\x00\x08\x00\xE0\x03", 12));
    ASSERT_EQ(Run("-l -s 4 -e 0xb -o " + Quote(m_dir.File("out.txt")) + " " + Quote(image)), 0);
    EXPECT_EQ(ReadFile(m_dir.File("out.txt")), "00000004 00000000   nop\r\n00000008 03E00008   jr      $ra\r\n");
}

TEST_F(CliTest, ExampleImageWithItsDefinitionFile)
{
    const std::string strOut = m_dir.File("mainloop.asm");
    std::string err;
    ASSERT_EQ(Run("-b 80010000 " + Quote(std::string(VORENTIX_EXAMPLES) + "/mainloop.bin") + " -o " + Quote(strOut),
                  &err),
              0)
        << err;
    EXPECT_EQ(ReadFile(strOut), kExampleListing);
}

TEST_F(CliTest, DefinitionFileBesideTheImageOrGivenWithD)
{
    const std::string image = m_dir.File("prog.bin");
    WriteFile(image, WordsBigEndian({0x27BDFFE8, 0, 0x03E00008, 0}));
    WriteFile(m_dir.File("prog.def"), "CODE 8 B\n");
    WriteFile(m_dir.File("other.def"), "DATA 4 5\nLABEL\n4 Two\n");
    ASSERT_EQ(Run(Quote(image)), 0);
    EXPECT_EQ(ReadFile(m_dir.File("prog.asm")), "00000008 03E00008   jr      $ra\r\n");
    ASSERT_EQ(Run("-d " + Quote(m_dir.File("other.def")) + " " + Quote(image)), 0);
    EXPECT_EQ(ReadFile(m_dir.File("prog.asm")), "; Two\r\n00000004             00 00 \r\n");
}

struct RefusalCase {
    const char* args;     // IMAGE stands for an existing image
    int exitCode;
    const char* message;  // part of standard error
};

TEST_F(CliTest, RefusalsSayWhy)
{
    const std::string image = m_dir.File("img.bin");
    WriteFile(image, std::string(16, '\0'));
    const RefusalCase cases[] = {
        {"", 2, "no IMAGE given"},
        {"--frobnicate IMAGE", 2, "unknown option '--frobnicate'"},
        {"-s 12345678Z IMAGE", 2, "option -s: '12345678Z' is not a hexadecimal"},
        {"-b 123456789 IMAGE", 2, "option -b: '123456789'"},
        {"--end= IMAGE", 2, "option --end: ''"},
        {"-s 10 -e 10 IMAGE", 2, "is not above Start"},
        {"-e", 2, "needs a value"},
        {"MISSING", 1, "No such file or directory"},
        {"-d MISSING IMAGE", 1, "No such file or directory"},
        {"-o /nonexistent-dir/x.asm IMAGE", 1, "/nonexistent-dir/x.asm: No such file or directory"},
        {"DIR", 1, "Is a directory"},
        {"-o IMAGE IMAGE", 1, "would overwrite the image"},
    };
    for (const RefusalCase& c : cases) {
        std::string args = c.args;
        for (auto [word, path] : {std::pair<std::string, std::string>{"IMAGE", image},
                                  {"MISSING", m_dir.File("missing.bin")},
                                  {"DIR", m_dir.File("")}}) {
            for (size_t at; (at = args.find(word)) != std::string::npos;)
                args.replace(at, word.size(), Quote(path));
        }
        std::string err;
        EXPECT_EQ(Run(args, &err), c.exitCode) << c.args;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << " said: " << err;
    }
    EXPECT_EQ(ReadFile(image), std::string(16, '\0'));
}

TEST_F(CliTest, FailedWritesAreReported)
{
    const std::string image = m_dir.File("img.bin");
    WriteFile(image, std::string(0x40000, '\0'));
    std::string err;
    EXPECT_EQ(Run("-o /dev/full " + Quote(image), &err), 1);
    EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
}

TEST_F(CliTest, HelpAndVersion)
{
    EXPECT_EQ(Run("--help >/dev/null"), 0);
    EXPECT_EQ(Run("--version >/dev/null"), 0);
}

} // namespace
