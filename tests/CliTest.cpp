// The batch front end: a whole run, and every refusal with its message and exit code.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <pty.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Runs the command line program as a process of its own and judges it from outside, by its exit
// status, its standard error and the files it leaves. A test writes an image, and often a
// definition file, into the fixture's temporary directory, runs the program on it and compares the
// listing byte for byte or looks for a message. Status 0 means the output was written, even if a
// warning was given; 1 stands for trouble with a file and 2 for a refused command line. Refusals
// share a derived fixture with a table of cases, and progress output is tested through a
// pseudo-terminal.
class CliTest : public testing::Test {
protected:
    int Run(const std::string& strArgs, std::string* pStderr = nullptr) { return RunCli(strArgs, pStderr); }
    // GoogleTest builds a new fixture object for each test, so tests can reuse names such as
    // prog.bin without seeing each other's files.
    TempDir m_dir;
};

TEST_F(CliTest, WritesTheListingBesideTheImage)
{
    const std::string image = m_dir.File("prog.bin");
    // The second word is a branch with offset -1: 80010004 + 4 - 4 is its own address, so the
    // reference line above it in the listing names the branch itself.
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
    // The length has to be given: built from the bare literal, the string would end at the first
    // NUL, after four bytes.
    WriteFile(image, std::string("\xE8\xFF\xBD\x27\x00\x00\x00\x00\x08\x00\xE0\x03", 12));
    // The end is the last byte listed, not one past it: 4 to 0xb covers the words at 4 and 8 and
    // leaves out the one at 0. Without -b the addresses count from 0.
    ASSERT_EQ(Run("-l -s 4 -e 0xb -o " + Quote(m_dir.File("out.txt")) + " " + Quote(image)), 0);
    EXPECT_EQ(ReadFile(m_dir.File("out.txt")), "00000004 00000000   nop\r\n00000008 03E00008   jr      $ra\r\n");
    // The GNU forms: clustered short options, abbreviated long names, values after '=',
    // options after the image and an image after "--".
    ASSERT_EQ(Run("-lq --sta=4 --end 0xb " + Quote(image) + " --out=" + Quote(m_dir.File("gnu.txt"))), 0);
    EXPECT_EQ(ReadFile(m_dir.File("gnu.txt")), ReadFile(m_dir.File("out.txt")));
    // A short option takes the rest of its word as its value, so -eb is the end address b and not
    // two options e and b.
    ASSERT_EQ(Run("-l -s4 -eb -o " + Quote(m_dir.File("dash.txt")) + " -- " + Quote(image)), 0);
    EXPECT_EQ(ReadFile(m_dir.File("dash.txt")), ReadFile(m_dir.File("out.txt")));
}

TEST_F(CliTest, ExampleImageWithItsDefinitionFile)
{
    // The output is named outright so that the listing lands in the temporary directory and not
    // beside the image in the examples.
    const std::string strOut = m_dir.File("mainloop.asm");
    std::string err;
    // No -d is given here, and the base comes without 0x: addresses are read as hexadecimal either
    // way.
    ASSERT_EQ(
        Run("-b 80010000 " + Quote(std::string(VORENTIX_EXAMPLES) + "/mainloop.bin") + " -o " + Quote(strOut), &err), 0)
        << err;
    EXPECT_EQ(ReadFile(strOut), kExampleListing);
}

TEST_F(CliTest, DefinitionFileBesideTheImageOrGivenWithD)
{
    const std::string image = m_dir.File("prog.bin");
    WriteFile(image, WordsBigEndian({0x27BDFFE8, 0, 0x03E00008, 0}));
    // Found by the image's name alone, this file cuts the listing down to bytes 8 to B, the third
    // word.
    WriteFile(m_dir.File("prog.def"), "CODE 8 B\n");
    WriteFile(m_dir.File("other.def"), "DATA 4 5\nLABEL\n4 Two\n");
    ASSERT_EQ(Run(Quote(image)), 0);
    EXPECT_EQ(ReadFile(m_dir.File("prog.asm")), "00000008 03E00008   jr      $ra\r\n");
    // A file given with -d takes the place of prog.def and is not added to it: were both read, the
    // jr line at 8 would show up again. The run also replaces the prog.asm left by the first one.
    ASSERT_EQ(Run("-d " + Quote(m_dir.File("other.def")) + " " + Quote(image)), 0);
    EXPECT_EQ(ReadFile(m_dir.File("prog.asm")), "; Two\r\n00000004             00 00 \r\n");
}

// One refused command line. The message is only searched for, so a case can quote just the part
// that matters to it.
struct RefusalCase {
    const char* args; // capitalised words stand for paths made by the test (see m_paths)
    int exitCode;
    const char* message; // part of standard error
};

// Adds an image, an earlier listing and a table of path words to the fixture, so that refusals can
// be written as short command lines and checked for side effects.
class CliRefusalTest : public CliTest {
protected:
    void SetUp() override
    {
        WriteFile(m_image, std::string(16, '\0'));
        // Cases pass this file to -o, so a program that opened its output before checking its
        // input would empty it and be caught at the end of RunCases.
        WriteFile(m_keep, "an earlier listing");
    }

    // Runs each case, then checks that neither the image nor an earlier
    // listing was touched.
    void RunCases(const std::vector<RefusalCase>& cases, const std::string& strPrefix = "")
    {
        for (const RefusalCase& c : cases) {
            std::string args = c.args;
            for (const auto& [word, path] : m_paths) {
                // The search starts again from the front after each replacement, so a path must
                // not contain the word it stands for, or the loop would not end. Text right behind
                // a word stays attached: READONLY/x.asm becomes a file inside that directory.
                for (size_t at; (at = args.find(word)) != std::string::npos;)
                    args.replace(at, word.size(), Quote(path));
            }
            std::string err;
            // Builds the command itself instead of calling Run, because the prefix has to come
            // before the program's name. EXPECT lets the remaining cases run after one has failed.
            EXPECT_EQ(RunCommand(strPrefix + VORENTIX_CLI + " " + args, &err), c.exitCode) << c.args;
            EXPECT_NE(err.find(c.message), std::string::npos) << c.args << " said: " << err;
        }
        EXPECT_EQ(ReadFile(m_image), std::string(16, '\0'));
        EXPECT_EQ(ReadFile(m_keep), "an earlier listing");
        // This is the name a listing of img.bin gets without -o, so a refused run must not have
        // created it either.
        EXPECT_FALSE(std::filesystem::exists(m_dir.File("img.asm")));
    }

    std::string m_image = m_dir.File("img.bin");
    std::string m_keep = m_dir.File("keep.asm");
    // Members are initialised in the order they are declared, and this table copies m_image and
    // m_keep, so it has to stay below them. It only names paths: a test creates those it needs,
    // and missing.bin is never created.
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
    // Cut to 32 bits, 5 GiB would pass for an image of 1 GiB, so the message has to show the full
    // 5368709120 bytes.
    std::filesystem::resize_file(m_dir.File("huge.bin"), 5ull << 30);
    WriteFile(m_dir.File("wraps.bin"), "");
    // 4294967296 bytes is just 256 above the limit of 4294967040 that the message for the larger
    // file quotes.
    std::filesystem::resize_file(m_dir.File("wraps.bin"), 1ull << 32);
    // Numbers are hexadecimal, so -s 10 -e F asks for 16 to 15, and an end equal to the start is
    // refused as well. 0x100000000 needs 33 bits and must not be cut to 0. /dev/zero has to be
    // turned down by its type, since reading it would never reach an end.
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
        {"--format gas -o KEEP -s 10 -e 10 IMAGE", 2, "End (10) is not above Start (10)"},
        {"--format gas -o KEEP -s 10 -e F IMAGE", 2, "End (F) is not above Start (10)"},
        {"--suggest-def KEEP -s 10 -e 10 IMAGE", 2, "End (10) is not above Start (10)"},
        {"-e", 2, "needs a value"},
        {"IMAGE --end", 2, "option --end needs a value"},
        {"--quiet=1 IMAGE", 2, "option --quiet takes no value"},
        {"--s 10 IMAGE", 2, "ambiguous option '--s' (--start, --symbols, --suggest-def, --split, --signatures)"},
        {"-lx IMAGE", 2, "unknown option '-x'"},
        {"-j x IMAGE", 2, "option -j: 'x' is not a number of threads (0 to 1024, 0 for all cores)"},
        {"--jobs=-2 IMAGE", 2, "option --jobs: '-2' is not a number of threads"},
        {"-j 1025 IMAGE", 2, "option -j: '1025'"},
        {"--jobs= IMAGE", 2, "option --jobs: ''"},
        {"IMAGE -j", 2, "option -j needs a value"},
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

// A usage error is two lines, GNU style, whichever run refuses it; the
// numbers of a refused span come back in hexadecimal, as they were given.
TEST_F(CliRefusalTest, UsageErrorsPointToHelpInsteadOfPrintingIt)
{
    const std::string strTry = "Try 'vorentix-cli --help' for more information.\n";
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--frobnicate IMAGE", "unknown option '--frobnicate'"},
        {"", "no IMAGE given"},
        {"-s 200 -e 100 IMAGE", "End (100) is not above Start (200)"},
        {"-s 0x1A0 -e 0x19F IMAGE", "End (19F) is not above Start (1A0)"},
        {"--format gas -s 200 -e 100 IMAGE", "End (100) is not above Start (200)"},
        {"--suggest-def OUT -s 200 -e 100 IMAGE", "End (100) is not above Start (200)"},
        {"--check-def KEEP -s 200 -e 100 IMAGE", "End (100) is not above Start (200)"},
        {"--no-def -d KEEP IMAGE", "--no-def and -d"},
    };
    for (const auto& c : cases) {
        std::string args = c.args;
        // Only the first pair spells out its type; the braced ones behind it take theirs from it.
        // A single replacement per word is enough, as no case here uses a word twice.
        for (const auto& [word, path] : {std::pair<std::string, std::string>{"IMAGE", m_image},
                                         {"KEEP", m_keep},
                                         {"OUT", m_dir.File("out.def")}}) {
            if (const size_t at = args.find(word); at != std::string::npos)
                args.replace(at, word.size(), Quote(path));
        }
        std::string err;
        EXPECT_EQ(Run(args, &err), 2) << c.args;
        // The three checks work together: the message comes first, the hint comes last, and
        // exactly two newlines leave no room for a help text between them.
        EXPECT_TRUE(err.starts_with("vorentix-cli: " + std::string(c.message))) << c.args << " said: " << err;
        EXPECT_TRUE(err.ends_with("\n" + strTry)) << c.args << " said: " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << c.args << " said: " << err;
    }
}

// Permission bits do not stop root: as root the cases run as the user nobody.
TEST_F(CliRefusalTest, PermissionRefusalsSayWhy)
{
    std::string strPrefix;
    if (::geteuid() == 0) {
        if (RunCommand("setpriv --version >/dev/null") != 0)
            GTEST_SKIP() << "running as root and setpriv is missing: permission bits cannot be tested";
        // The prefix drops user, group and supplementary groups together, so that no group of
        // root's can still open the files.
        strPrefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    // One unreadable file plays both parts below, as the image and as the definition file. Its
    // text is a valid region line, so the refusal can only come from the permission.
    WriteFile(m_dir.File("locked"), "CODE 0 3\n");
    std::filesystem::permissions(m_dir.File("locked"), std::filesystem::perms::none);
    std::filesystem::create_directory(m_dir.File("readonly"));
    // Without write permission no file can be created in the directory, so opening x.asm for
    // output fails although its parent exists.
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
    // Asks for the file by itself, so that the empty text compared next stands for a listing that
    // was written.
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
    // Big gets 100,000 fields and Nest holds it 20,000 times. Expanding the nestings while reading
    // would make 2,000,000,000 fields, far too many for the time limit below.
    for (int i = 0; i < 100000; ++i)
        strTypes += "f:BYTE 1\n";
    strTypes += "ENDS\nSTRUCT Nest\n";
    for (int i = 0; i < 20000; ++i)
        strTypes += "g:STRUCT Big\n";
    strTypes += "ENDS\n";
    // So many different names would also show up a search through all earlier types for each new
    // one: about 5,000,000,000 comparisons.
    for (int i = 0; i < 100000; ++i)
        strTypes += "STRUCT T" + std::to_string(i) + "\nENDS\n";
    strTypes += "STRUC Big 8 F\n"; // an instance longer than the image is not listed
    WriteFile(m_dir.File("types.def"), strTypes);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run("-d " + Quote(m_dir.File("types.def")) + " " + Quote(image), &err), 0) << err;
    // The limit is wide on purpose: it has to pass on a slow machine and still catch work that
    // grows with the square of the input.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(ReadFile(m_dir.File("prog.asm")), "00000004 27BDFFE8   addiu   $sp,$sp,-0x18\r\n");

    // Binary garbage, NUL bytes and all, gives some listing and no complaint.
    std::mt19937 random(7);
    std::string strGarbage(1 << 16, '\0');
    // The generator has a fixed seed, so a failure comes back with the same 65,536 bytes on the
    // next run. The cast keeps the low eight bits, which makes any byte value possible.
    for (char& c : strGarbage)
        c = static_cast<char>(random());
    WriteFile(m_dir.File("garbage.def"), strGarbage);
    EXPECT_EQ(Run("-d " + Quote(m_dir.File("garbage.def")) + " " + Quote(image), &err), 0) << err;
    EXPECT_EQ(err, "");
}

TEST_F(CliTest, FailedWritesAreReported)
{
    const std::string image = m_dir.File("img.bin");
    // Opening /dev/full succeeds and only writing to it fails, with no space left. The error
    // therefore has to be noticed while the listing is written or flushed.
    WriteFile(image, std::string(0x40000, '\0'));
    std::string err;
    EXPECT_EQ(Run("-o /dev/full " + Quote(image), &err), 1);
    EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
}

// Runs the front end with its standard error (and output) on a pseudo-terminal;
// returns the exit status and everything written to the terminal.
int RunOnTerminal(const std::vector<std::string>& args, std::string& strTerminal)
{
    std::vector<char*> argv;
    // execv wants pointers to writable characters, hence the copies. The program's name is
    // inserted before any pointer is taken, because inserting moves the strings.
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), VORENTIX_CLI);
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fdMaster = -1;
    // In the child, forkpty returns 0 with standard input, output and error already on the
    // terminal. If execv fails, the child leaves with 127, which the caller sees as the exit
    // status.
    const pid_t pid = ::forkpty(&fdMaster, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        return -1;
    // Callers reuse one string for several runs, so text from an earlier run must not remain.
    strTerminal.clear();
    char buf[4096];
    // The terminal's end reads EIO once the program and its children have closed it.
    for (ssize_t n; (n = ::read(fdMaster, buf, sizeof buf)) > 0;)
        strTerminal.append(buf, static_cast<size_t>(n));
    ::close(fdMaster);
    // The wait comes after the reading: a child that fills the terminal's buffer stops until
    // someone reads, and waiting first would leave both sides stuck.
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    // A program ended by a signal has no exit status and gives -1, the same as a failed fork.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// A redraw every 100 lines wrote 5 MB to the terminal for a 32 MiB image:
// at most ten redraws a second (and one per pass change), then one summary.
TEST_F(CliTest, ProgressOnATerminalIsRateLimitedAndEndsWithASummary)
{
    const std::string image = m_dir.File("big.bin");
    // 4 << 20 bytes are 1,048,576 words, the number of lines the summary has to report.
    WriteFile(image, RandomCodeImage(4 << 20, 7, false));
    const std::string out = m_dir.File("big.asm");
    std::string strTerminal;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunOnTerminal({"-o", out, image}, strTerminal), 0) << strTerminal;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const size_t nSummary = strTerminal.find("vorentix-cli: 1048576 lines written to " + out + " in ");
    // Must stop the test here, since the checks below use the position as an offset and as a byte
    // count.
    ASSERT_NE(nSummary, std::string::npos) << strTerminal;
    EXPECT_EQ(strTerminal.find('\n', nSummary), strTerminal.size() - 1) << "the summary is the last line";
    // Each redraw is "\rpass N: PPP%  LINES lines\033[K", under 40 bytes.
    const size_t nDraws = static_cast<size_t>(seconds * 10) + 4;
    // Everything before the summary is redraws, so its position is their total size. A run of 2 s
    // may draw 2 * 10 + 4 = 24 times and write 960 bytes.
    EXPECT_LE(nSummary, nDraws * 40) << seconds << " s: " << strTerminal.substr(0, 2000);
    EXPECT_NE(strTerminal.find("pass 1:"), std::string::npos);

    ASSERT_EQ(RunOnTerminal({"-q", "-o", out, image}, strTerminal), 0);
    EXPECT_EQ(strTerminal, "");
}

// A wrong byte order or base lists garbage without an error: one warning
// line each, and the listing as it always was.
TEST_F(CliTest, UnlikelyByteOrderOrBaseIsWarnedOfOnce)
{
    // Small functions as a compiler writes them: a frame, a call, a return.
    std::vector<uint32_t> code;
    // Sixteen copies of seven words make 112, of which 16 are zero. The 96 others match the number
    // of sampled words in the warnings below, and the 16 returns are the count given for the right
    // byte order.
    for (int i = 0; i < 16; ++i)
        code.insert(code.end(), {0x27BDFFE8, 0xAFBF0010, 0x0C004000, 0x00000000, 0x8FBF0010, 0x03E00008, 0x27BD0018});
    std::string bigEndian = WordsBigEndian(code);
    std::string littleEndian = bigEndian;
    for (size_t i = 0; i < littleEndian.size(); i += 4)
        std::reverse(littleEndian.begin() + static_cast<ptrdiff_t>(i),
                     littleEndian.begin() + static_cast<ptrdiff_t>(i) + 4);
    // The case with 60 words has the wrong byte order and still expects silence: it holds eight
    // whole functions and the start of a ninth, too little to judge by. Random words must give no
    // warning in either order.
    const struct {
        const char* name;
        std::string bytes;
        std::string args;
        const char* warning; // "" for none
    } cases[] = {
        {"big-endian as big-endian", bigEndian, "", ""},
        {"little-endian as little-endian", littleEndian, "-l", ""},
        {"big-endian as little-endian", bigEndian, "-l", "better as big-endian (of 96 sampled words, 0 'jr $ra'"},
        {"little-endian as big-endian", littleEndian, "", "better as little-endian (of 96 sampled words, 0 'jr $ra'"},
        {"the advice", littleEndian, "", "16 and 0% as little-endian): give -l?"},
        {"assembler source", bigEndian, "-l --format gas", "as big-endian): leave out -l?"},
        {"suggestion", bigEndian, "-l --suggest-def " + Quote(m_dir.File("s.def")), "leave out -l?"},
        {"too few words to tell", bigEndian.substr(0, 60 * 4), "-l", ""},
        {"random words", RandomCodeImage(1 << 16, 3, false), "", ""},
        {"random words, little-endian", RandomCodeImage(1 << 16, 3, false), "-l", ""},
        {"a base off a word", bigEndian, "-b 80010002", "warning: the base 80010002 is not a multiple of 4"},
    };
    const std::string image = m_dir.File("w.bin");
    for (const auto& c : cases) {
        WriteFile(image, c.bytes);
        std::string err;
        // A warning leaves the exit status at 0, and -q does not silence it.
        ASSERT_EQ(Run("-q " + c.args + " -o " + Quote(m_dir.File("w.out")) + " " + Quote(image), &err), 0)
            << c.name << ": " << err;
        if (*c.warning == '\0') {
            EXPECT_EQ(err, "") << c.name;
            continue;
        }
        EXPECT_TRUE(err.starts_with("vorentix-cli: " + image + ": warning: ")) << c.name << ": " << err;
        EXPECT_NE(err.find(c.warning), std::string::npos) << c.name << ": " << err;
        // One newline means one warning, neither repeated nor joined by a second of another kind.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    }
}

// The number of threads changes no output: the listing (cut into parts
// that several threads list), the assembler source and the suggested .def
// of an image large enough for every stage to share its work.
TEST_F(CliTest, EveryThreadCountGivesTheSameOutputs)
{
    const std::string image = m_dir.File("big.bin");
    WriteFile(image, RandomCodeImage(size_t{1} << 19, 5, true));
    for (const char* pszRun : {"", "--format gas", "--suggest-def SUGGESTED"}) {
        SCOPED_TRACE(pszRun);
        std::string strFirst;
        // One thread comes first, so its output is the reference for the others. 0 asks for all
        // cores, and the empty entry tests the default.
        for (const char* pszJobs : {"-j 1", "-j 2", "--jobs=3", "-j0", ""}) {
            SCOPED_TRACE(pszJobs);
            const std::string strOut = m_dir.File("out");
            std::string strArgs = std::string(pszRun) + " -q -l -b 80010000 " + pszJobs + " -o " + Quote(strOut);
            const std::string strSuggested = m_dir.File("suggested.def");
            if (const size_t n = strArgs.find("SUGGESTED"); n != std::string::npos)
                strArgs.replace(n, 9, Quote(strSuggested));
            std::string err;
            ASSERT_EQ(Run(strArgs + " " + Quote(image), &err), 0) << err;
            // The third character tells the runs apart: f in --format, s in --suggest-def. The
            // test for an empty string has to come first, because it has no third character to
            // look at.
            const std::string strText =
                ReadFile(std::string(pszRun).empty() || std::string(pszRun)[2] == 'f' ? strOut : strSuggested);
            // Keeps empty outputs from passing as equal, and makes sure that strFirst is filled by
            // the first run and not set again.
            ASSERT_GT(strText.size(), 100u);
            if (strFirst.empty())
                strFirst = strText;
            // Compares with == inside EXPECT_TRUE because EXPECT_EQ would print both texts in full
            // on a difference.
            EXPECT_TRUE(strText == strFirst);
        }
    }
}

TEST_F(CliTest, HelpAndVersion)
{
    // The shell that runs the command handles the redirection, which keeps the text out of the
    // test's own output; only the exit status counts here.
    EXPECT_EQ(Run("--help >/dev/null"), 0);
    EXPECT_EQ(Run("--version >/dev/null"), 0);
}

} // namespace
