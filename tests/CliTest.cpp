// The batch front end: a whole run, and every refusal with its message and exit code.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <utility>
#include <vector>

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
    // The GNU forms: clustered short options, abbreviated long names, values after '=',
    // options after the image and an image after "--".
    ASSERT_EQ(Run("-lq --sta=4 --end 0xb " + Quote(image) + " --out=" + Quote(m_dir.File("gnu.txt"))), 0);
    EXPECT_EQ(ReadFile(m_dir.File("gnu.txt")), ReadFile(m_dir.File("out.txt")));
    ASSERT_EQ(Run("-l -s4 -eb -o " + Quote(m_dir.File("dash.txt")) + " -- " + Quote(image)), 0);
    EXPECT_EQ(ReadFile(m_dir.File("dash.txt")), ReadFile(m_dir.File("out.txt")));
}

TEST_F(CliTest, ExampleImageWithItsDefinitionFile)
{
    const std::string strOut = m_dir.File("mainloop.asm");
    std::string err;
    ASSERT_EQ(
        Run("-b 80010000 " + Quote(std::string(VORENTIX_EXAMPLES) + "/mainloop.bin") + " -o " + Quote(strOut), &err), 0)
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
    const char* args; // capitalised words stand for paths made by the test (see m_paths)
    int exitCode;
    const char* message; // part of standard error
};

class CliRefusalTest : public CliTest {
protected:
    void SetUp() override
    {
        WriteFile(m_image, std::string(16, '\0'));
        WriteFile(m_keep, "an earlier listing");
    }

    // Runs each case, then checks that neither the image nor an earlier
    // listing was touched.
    void RunCases(const std::vector<RefusalCase>& cases, const std::string& strPrefix = "")
    {
        for (const RefusalCase& c : cases) {
            std::string args = c.args;
            for (const auto& [word, path] : m_paths) {
                for (size_t at; (at = args.find(word)) != std::string::npos;)
                    args.replace(at, word.size(), Quote(path));
            }
            std::string err;
            EXPECT_EQ(RunCommand(strPrefix + VORENTIX_CLI + " " + args, &err), c.exitCode) << c.args;
            EXPECT_NE(err.find(c.message), std::string::npos) << c.args << " said: " << err;
        }
        EXPECT_EQ(ReadFile(m_image), std::string(16, '\0'));
        EXPECT_EQ(ReadFile(m_keep), "an earlier listing");
        EXPECT_FALSE(std::filesystem::exists(m_dir.File("img.asm")));
    }

    std::string m_image = m_dir.File("img.bin");
    std::string m_keep = m_dir.File("keep.asm");
    std::vector<std::pair<std::string, std::string>> m_paths = {
        {"IMAGE", m_image},
        {"KEEP", m_keep},
        {"MISSING", m_dir.File("missing.bin")},
        {"DIR", m_dir.File("")},
        {"HUGE", m_dir.File("huge.bin")},
        {"WRAPS", m_dir.File("wraps.bin")},
        {"LOCKED", m_dir.File("locked")},
        {"READONLY", m_dir.File("readonly")},
    };
};

TEST_F(CliRefusalTest, RefusalsSayWhy)
{
    // Sparse files: their length does not fit the job's 32 bits, and 4 GiB
    // exactly would wrap to an empty image.
    WriteFile(m_dir.File("huge.bin"), "");
    std::filesystem::resize_file(m_dir.File("huge.bin"), 5ull << 30);
    WriteFile(m_dir.File("wraps.bin"), "");
    std::filesystem::resize_file(m_dir.File("wraps.bin"), 1ull << 32);
    RunCases({
        {"", 2, "no IMAGE given"},
        {"--frobnicate IMAGE", 2, "unknown option '--frobnicate'"},
        {"-s 12345678Z IMAGE", 2, "option -s: '12345678Z' is not a hexadecimal"},
        {"-b 123456789 IMAGE", 2, "option -b: '123456789'"},
        {"-e 0x100000000 IMAGE", 2, "option -e: '0x100000000'"},
        {"-s 0x IMAGE", 2, "option -s: '0x'"},
        {"-b -1 IMAGE", 2, "option -b: '-1'"},
        {"--end= IMAGE", 2, "option --end: ''"},
        {"-s 10 -e 10 IMAGE", 2, "is not above Start"},
        {"-e", 2, "needs a value"},
        {"IMAGE --end", 2, "option --end needs a value"},
        {"--quiet=1 IMAGE", 2, "option --quiet takes no value"},
        {"--s 10 IMAGE", 2, "ambiguous option '--s' (--start, --symbols, --suggest-def, --signatures)"},
        {"-lx IMAGE", 2, "unknown option '-x'"},
        {"IMAGE KEEP", 2, "more than one IMAGE given"},
        {"-o KEEP MISSING", 1, "No such file or directory"},
        {"-o KEEP DIR", 1, "Is a directory"},
        {"-o KEEP HUGE", 1, "huge.bin: image too large (5368709120 bytes; at most 4294967040)"},
        {"-o KEEP WRAPS", 1, "wraps.bin: image too large (4294967296 bytes"},
        {"-o KEEP -d MISSING IMAGE", 1, "missing.bin: No such file or directory"},
        {"-o KEEP -d DIR IMAGE", 1, "Is a directory"},
        {"-o /nonexistent-dir/x.asm IMAGE", 1, "/nonexistent-dir/x.asm: No such file or directory"},
        {"-o IMAGE IMAGE", 1, "would overwrite the image"},
        {"-o KEEP -d KEEP IMAGE", 1, "keep.asm: the listing would overwrite the definition file"},
        {"-o DIR IMAGE", 1, "Is a directory"},
        {"-o KEEP /dev/zero", 1, "/dev/zero: a character device, not a regular file"},
    });
}

// Permission bits do not stop root: as root the cases run as the user nobody.
TEST_F(CliRefusalTest, PermissionRefusalsSayWhy)
{
    std::string strPrefix;
    if (::geteuid() == 0) {
        if (RunCommand("setpriv --version >/dev/null") != 0)
            GTEST_SKIP() << "running as root and setpriv is missing: permission bits cannot be tested";
        strPrefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    WriteFile(m_dir.File("locked"), "CODE 0 3\n");
    std::filesystem::permissions(m_dir.File("locked"), std::filesystem::perms::none);
    std::filesystem::create_directory(m_dir.File("readonly"));
    std::filesystem::permissions(m_dir.File("readonly"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    RunCases({{"-o KEEP LOCKED", 1, "locked: Permission denied"},
              {"-o KEEP -d LOCKED IMAGE", 1, "locked: Permission denied"},
              {"-o READONLY/x.asm IMAGE", 1, "readonly/x.asm: Permission denied"}},
             strPrefix);
}

TEST_F(CliTest, EmptyImageGivesAnEmptyListing)
{
    const std::string image = m_dir.File("empty.bin");
    WriteFile(image, "");
    std::string err;
    EXPECT_EQ(Run(Quote(image), &err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("empty.asm")));
    EXPECT_EQ(ReadFile(m_dir.File("empty.asm")), "");
}

TEST_F(CliTest, AnyDefinitionFileIsReadToTheEnd)
{
    const std::string image = m_dir.File("prog.bin");
    WriteFile(image, WordsBigEndian({0, 0x27BDFFE8, 0, 0}));
    // A line of 4 MiB comes in pieces that are no keyword lines; the region behind it counts.
    WriteFile(m_dir.File("long.def"), std::string(4 << 20, 'A') + "\nCODE 4 7\n");
    std::string err;
    ASSERT_EQ(Run("-d " + Quote(m_dir.File("long.def")) + " " + Quote(image), &err), 0) << err;
    EXPECT_EQ(ReadFile(m_dir.File("prog.asm")), "00000004 27BDFFE8   addiu   $sp,$sp,-0x18\r\n");

    // Megabytes of types, fields and nestings are read in time: nothing walks
    // the lists read so far for every line.
    std::string strTypes = "CODE 4 7\nSTRUCT Big\n";
    for (int i = 0; i < 100000; ++i)
        strTypes += "f:BYTE 1\n";
    strTypes += "ENDS\nSTRUCT Nest\n";
    for (int i = 0; i < 20000; ++i)
        strTypes += "g:STRUCT Big\n";
    strTypes += "ENDS\n";
    for (int i = 0; i < 100000; ++i)
        strTypes += "STRUCT T" + std::to_string(i) + "\nENDS\n";
    strTypes += "STRUC Big 8 F\n"; // an instance longer than the image is not listed
    WriteFile(m_dir.File("types.def"), strTypes);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run("-d " + Quote(m_dir.File("types.def")) + " " + Quote(image), &err), 0) << err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(ReadFile(m_dir.File("prog.asm")), "00000004 27BDFFE8   addiu   $sp,$sp,-0x18\r\n");

    // Binary garbage, NUL bytes and all, gives some listing and no complaint.
    std::mt19937 random(7);
    std::string strGarbage(1 << 16, '\0');
    for (char& c : strGarbage)
        c = static_cast<char>(random());
    WriteFile(m_dir.File("garbage.def"), strGarbage);
    EXPECT_EQ(Run("-d " + Quote(m_dir.File("garbage.def")) + " " + Quote(image), &err), 0) << err;
    EXPECT_EQ(err, "");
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
