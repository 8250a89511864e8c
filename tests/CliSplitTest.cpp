// --split: the project written, split again after the user's edits, refused or failed without a trace.
#include "TestSupport.h"
#include "project/Manifest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Four functions, big-endian at 80010000: the first calls the next two, the last is called by none.
std::string FourFunctions()
{
    // Thirteen words are 0x34 bytes, so the image covers 80010000..80010033, the bounds that
    // return in the .def ranges and the manifest below. The first call, 0x0C004006, goes to 0x4006
    // * 4 = 0x10018, which is 80010018 in this address region.
    return WordsBigEndian({0x0C004006, 0, 0x0C004008, 0, 0x03E00008, 0, // 80010000
                           0x03E00008, 0,                               // 80010018
                           0x03E00008, 0,                               // 80010020
                           0x24020001, 0x03E00008, 0});                 // 80010028
}

// The start of a function's line in src/t.c, up to its name. Tests add the name and ');', and the
// 't' is the segment's name, taken from t.bin.
constexpr char kInclude[] = "INCLUDE_ASM(\"asm/t\", ";

// Every file and folder under a folder (hidden ones too) with its bytes: what a failed split must leave alone.
std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    // A map sorts by path, so two snapshots compare equal whatever order the directory walk had.
    // Folders get an entry too, so an empty one that appears or vanishes counts as a change.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
        entries[e.path().lexically_relative(dir).string()] =
            e.is_directory() ? "<folder>" : ReadFile(e.path().string());
    return entries;
}

// Each test gets a new folder with the image t.bin in it and a path for the project p beside it,
// which does not exist until the first Split().
class CliSplitTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_strImage = m_dir.File("t.bin");
        m_strProject = m_dir.File("p");
        WriteFile(m_strImage, FourFunctions());
    }
    int Run(const std::string& strArgs, std::string* pStderr = nullptr)
    {
        return RunCommand(std::string(VORENTIX_CLI) + " -q " + strArgs, pStderr);
    }
    // A split from the image, with room for further options before it. Whether it creates a
    // project or meets an existing folder depends on what the test put at m_strProject.
    int Split(const std::string& strOptions = "", std::string* pStderr = nullptr)
    {
        return Run("--split " + Quote(m_strProject) + " -b 80010000 " + strOptions + " " + Quote(m_strImage), pStderr);
    }
    // Names the project alone, so the image, addresses and names all come from the manifest and
    // the .def, with whatever the test has edited there.
    int Resplit(std::string* pStderr = nullptr) { return Run("--split " + Quote(m_strProject), pStderr); }
    std::string ProjectFile(const std::string& strName) const { return (fs::path(m_strProject) / strName).string(); }
    // The folder holds only the project: no staging folder of a split is left beside it.
    void ExpectNothingBeside() const
    {
        // The walk shows hidden entries as well, so a leftover such as '.p.split-...' is caught.
        // The .def files that tests write are let through; anything else a test puts here has to
        // be removed before this is called.
        for (const fs::directory_entry& e : fs::directory_iterator(m_dir.File("")))
            EXPECT_TRUE(e.path().filename() == "t.bin" || e.path().filename() == "p" ||
                        e.path().filename().string().ends_with(".def"))
                << e.path();
    }

    TempDir m_dir;
    std::string m_strImage, m_strProject;
};

TEST_F(CliSplitTest, FreshSplitWritesTheProject)
{
    std::string err;
    ASSERT_EQ(Split("", &err), 0) << err;
    for (const char* psz :
         {"vorentix.yaml", "t.def", "src/t.c", "Makefile", "symbol_addrs.txt", "undefined_syms.txt",
          "asm/t/func_80010000.s", "asm/t/func_80010018.s", "asm/t/func_80010020.s", "asm/t/func_80010028.s"})
        EXPECT_TRUE(fs::is_regular_file(ProjectFile(psz))) << psz;
    const std::string strC = ReadFile(ProjectFile("src/t.c"));
    // Each position must be greater than the last, starting from 0, so the first function's line
    // may not stand at the very start of the file: other text has to come before it.
    size_t nAt = 0;
    for (const char* psz : {"func_80010000", "func_80010018", "func_80010020", "func_80010028"}) {
        const size_t n = strC.find(kInclude + std::string(psz) + ");");
        ASSERT_NE(n, std::string::npos) << psz << " in\n" << strC;
        EXPECT_GT(n, nAt) << psz << ": not in address order";
        nAt = n;
    }
    // The suggestion is the segment's .def, and the manifest says where the bytes came from.
    EXPECT_NE(ReadFile(ProjectFile("t.def")).find("80010028 func_80010028"), std::string::npos);
    project::Manifest m;
    std::string strError;
    ASSERT_TRUE(project::ReadManifest(ReadFile(ProjectFile("vorentix.yaml")), "m", m, strError)) << strError;
    ASSERT_EQ(m.segments.size(), 1u);
    EXPECT_EQ(m.segments[0].strName, "t");
    // The path is relative to the project folder, not to the folder the command ran in, and the
    // end that follows is the image's whole size, 13 * 4 = 0x34.
    EXPECT_EQ(m.segments[0].strFile, "../t.bin");
    EXPECT_EQ(m.segments[0].nStart, 0u);
    EXPECT_EQ(m.segments[0].nEnd, 0x34u);
    EXPECT_EQ(m.segments[0].nVram, 0x80010000u);
    EXPECT_FALSE(m.segments[0].bLittleEndian);
    EXPECT_EQ(m.strCc, "mipsel-linux-gnu-gcc");
    ExpectNothingBeside();

    // The user's comment in the manifest stays while the split changes nothing in it.
    const std::string strManifest = ReadFile(ProjectFile("vorentix.yaml")) + "# built with make -j8\n";
    WriteFile(ProjectFile("vorentix.yaml"), strManifest);
    ASSERT_EQ(Resplit(&err), 0) << err;
    EXPECT_EQ(ReadFile(ProjectFile("vorentix.yaml")), strManifest);
    // An end past the image is cut to it, and the manifest written anew with it.
    std::string strPast = strManifest;
    // Nine is the length of 'end: 0x34'. The new end lies far past the 0x34 bytes of the image, so
    // the split has a value to correct.
    strPast.replace(strPast.find("end: 0x34"), 9, "end: 0x1000");
    WriteFile(ProjectFile("vorentix.yaml"), strPast);
    ASSERT_EQ(Resplit(&err), 0) << err;
    const std::string strRewritten = ReadFile(ProjectFile("vorentix.yaml"));
    EXPECT_NE(strRewritten.find("end: 0x34\n"), std::string::npos) << strRewritten;
    // The comment is gone because the manifest is written from its values, which shows that the
    // file was made anew and not patched.
    EXPECT_EQ(strRewritten.find("make -j8"), std::string::npos) << strRewritten;

    // Split again with nothing edited: the same files.
    const std::map<std::string, std::string> before = Snapshot(m_strProject);
    ASSERT_EQ(Resplit(&err), 0) << err;
    EXPECT_EQ(Snapshot(m_strProject), before);
}

TEST_F(CliSplitTest, UsersDefIsCopiedIn)
{
    const std::string strDef = m_dir.File("mine.def");
    // The end of a CODE range is its last byte, not the one after it: 80010033 is 80010000 + 0x34
    // - 1.
    WriteFile(strDef, "CODE 80010000 80010033\nLABEL\n80010018 first\n");
    std::string err;
    ASSERT_EQ(Split("-d " + Quote(strDef), &err), 0) << err;
    // The file is copied as the user wrote it, without being put in the split's own form, and
    // takes the segment's name, t.def in place of mine.def.
    EXPECT_EQ(ReadFile(ProjectFile("t.def")), ReadFile(strDef));
    EXPECT_NE(ReadFile(ProjectFile("src/t.c")).find(kInclude + std::string("first);")), std::string::npos);
    EXPECT_TRUE(fs::exists(ProjectFile("asm/t/first.s")));
}

TEST_F(CliSplitTest, RefusesWhatIsNoProject)
{
    // A folder with a stranger's file in it must be refused untouched. With an image given that is
    // status 1; without one the command line itself lacks something, which is status 2.
    fs::create_directory(m_strProject);
    WriteFile(ProjectFile("thesis.tex"), "mine");
    std::string err;
    EXPECT_EQ(Split("", &err), 1);
    EXPECT_NE(err.find("p: not empty and not a VORENTIX project"), std::string::npos) << err;
    EXPECT_EQ(Snapshot(m_strProject), (std::map<std::string, std::string>{{"thesis.tex", "mine"}}));
    EXPECT_EQ(Resplit(&err), 2) << err; // splitting again needs a manifest
    EXPECT_NE(err.find("holds no vorentix.yaml"), std::string::npos) << err;

    // Now a plain file stands where the folder should be, and it has to survive with its content.
    fs::remove_all(m_strProject);
    WriteFile(m_strProject, "a file");
    EXPECT_EQ(Split("", &err), 1);
    EXPECT_NE(err.find("p: not a folder"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(m_strProject), "a file");
    ExpectNothingBeside();
}

// The user renames one function and makes data code (a new function) in the .def, changed
// the C file and added a file of their own: the C file is merged, their file stays, the
// generated files follow the .def.
TEST_F(CliSplitTest, ResplitFollowsTheDefAndKeepsTheUsersFiles)
{
    const std::string strDef = m_dir.File("first.def");
    // The last function's three words, 80010028..80010033, are declared as data, so the first
    // split makes no function of them and src/t.c has no line for it.
    WriteFile(strDef, "CODE 80010000 80010027\nDATA 80010028 80010033\nLABEL\n80010018 first\n");
    std::string err;
    ASSERT_EQ(Split("-d " + Quote(strDef), &err), 0) << err;
    const std::string strC = ReadFile(ProjectFile("src/t.c"));
    ASSERT_EQ(strC.find("func_80010028"), std::string::npos) << strC;
    const std::string strMine = strC + "int added_by_me(void) { return 2; }\n";
    WriteFile(ProjectFile("src/t.c"), strMine);
    WriteFile(ProjectFile("notes.txt"), "my notes");

    // Three changes at once: the function at 80010018 gets another name, the data range becomes
    // code, and the function that appears there is called helper.
    WriteFile(ProjectFile("t.def"), "CODE 80010000 80010033\nLABEL\n80010018 init\n80010028 helper\n");
    ASSERT_EQ(Resplit(&err), 0) << err;
    // The expected text is the user's file with just two edits: the renamed line changed in place,
    // and a line for helper put after func_80010020, its neighbour by address. The added C
    // function must stay where it was.
    std::string strExpected = strMine;
    strExpected.replace(strExpected.find("first"), 5, "init");
    const std::string strFunc20 = kInclude + std::string("func_80010020);\n");
    strExpected.insert(strExpected.find(strFunc20) + strFunc20.size(), kInclude + std::string("helper);\n"));
    EXPECT_EQ(ReadFile(ProjectFile("src/t.c")), strExpected);
    EXPECT_EQ(ReadFile(ProjectFile("notes.txt")), "my notes");
    EXPECT_TRUE(fs::exists(ProjectFile("asm/t/init.s")));
    EXPECT_TRUE(fs::exists(ProjectFile("asm/t/helper.s")));
    EXPECT_FALSE(fs::exists(ProjectFile("asm/t/first.s"))); // the old name's file goes

    // Still the user's on the next split, though the split wrote into it.
    WriteFile(ProjectFile("t.def"), "CODE 80010000 80010033\nLABEL\n80010018 init2\n80010028 helper\n");
    ASSERT_EQ(Resplit(&err), 0) << err;
    strExpected.replace(strExpected.find("init"), 4, "init2");
    EXPECT_EQ(ReadFile(ProjectFile("src/t.c")), strExpected);
}

// Covers the two ways to treat src/t.c: one the user never touched is made anew without a word,
// and one they edited keeps its lines, with a message for those that no longer fit.
TEST_F(CliSplitTest, UnchangedCFileIsRewrittenAndUnplaceableLinesReported)
{
    std::string err;
    ASSERT_EQ(Split("", &err), 0) << err;
    std::string strDef = ReadFile(ProjectFile("t.def"));
    // The 22 characters are '80010018 func_80010018', the address, a space and the old name.
    strDef.replace(strDef.find("80010018 func_80010018"), 22, "80010018 renamed");
    WriteFile(ProjectFile("t.def"), strDef);
    ASSERT_EQ(Resplit(&err), 0) << err;
    EXPECT_NE(ReadFile(ProjectFile("src/t.c")).find(kInclude + std::string("renamed);")), std::string::npos);
    EXPECT_EQ(err, "");

    // Every function in C, then one function less in the .def: the line the user left is reported.
    WriteFile(ProjectFile("src/t.c"), "void func_80010000(void) {}\nINCLUDE_ASM(\"asm/t\", func_80010028);\n");
    strDef.replace(strDef.find("80010028 func_80010028"), 22, "");
    strDef.replace(strDef.find("CODE 80010000 80010033"), 22, "CODE 80010000 80010027\nDATA 80010028 80010033");
    WriteFile(ProjectFile("t.def"), strDef);
    ASSERT_EQ(Resplit(&err), 0) << err;
    // Status 0 with a message: the user's stale line is a warning and not a failure. It stands
    // second in the file, hence ':2:', and is left in place, as the next check shows.
    EXPECT_NE(err.find("p/src/t.c:2: func_80010028 is no function of the split any more"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(ProjectFile("src/t.c")),
              "void func_80010000(void) {}\nINCLUDE_ASM(\"asm/t\", func_80010028);\n");
}

// Manifests and names that cannot be split: a message naming the file and line, the project as it was.
TEST_F(CliSplitTest, BadProjectsLeaveItAsItWas)
{
    std::string err;
    ASSERT_EQ(Split("", &err), 0) << err;
    const std::string strManifest = ReadFile(ProjectFile("vorentix.yaml"));
    const std::string strDef = ReadFile(ProjectFile("t.def"));
    // If the old text is not found, the input comes back unchanged. The project is then still
    // good, the split succeeds, and the case fails on its status instead of passing by accident.
    const auto replaced = [](std::string s, const std::string& strOld, const std::string& strNew) {
        const size_t n = s.find(strOld);
        return n == std::string::npos ? s : s.replace(n, strOld.size(), strNew);
    };
    struct Case {
        const char* what;
        std::string manifest;
        std::string def;
        std::string message;
    } cases[] = {
        {"unknown key", strManifest + "colour: blue\n", strDef, "p/vorentix.yaml:15: unknown key 'colour'"},
        {"missing image", replaced(strManifest, "../t.bin", "../gone.bin"), strDef,
         "p/vorentix.yaml:8: segment 't': " + m_dir.File("gone.bin") + ": no such file"},
        {"missing .def", replaced(strManifest, "def: t.def", "def: other.def"), strDef,
         "p/vorentix.yaml:14: segment 't': " + ProjectFile("other.def") + ": no such file"},
        {"wrong type", replaced(strManifest, "end: 0x34", "end: [52]"), strDef,
         "p/vorentix.yaml:11: 'end' must be a number"},
        {"across the wrap", replaced(strManifest, "vram: 0x80010000", "vram: 0xFFFFFFF0"), strDef,
         "p/vorentix.yaml:11: segment 't' runs past address 0xFFFFFFFF"},
        {"a C keyword", strManifest, replaced(strDef, "80010018 func_80010018", "80010018 while"),
         "p/t.def:6: the function at 80010018 is named 'while': a C keyword"},
        {"two names alike but for case", strManifest,
         replaced(replaced(strDef, "80010018 func_80010018", "80010018 Init"), "80010020 func_80010020",
                  "80010020 init"),
         "p/t.def:7: the function at 80010020 is named 'init': but for case the name of the function at 80010018 "
         "(Init)"},
    };
    for (const Case& c : cases) {
        // Both files are written for each case, which undoes the damage of the case before. The
        // snapshot is taken after that, since the bad files are the user's and have to stay as
        // well.
        WriteFile(ProjectFile("vorentix.yaml"), c.manifest);
        WriteFile(ProjectFile("t.def"), c.def);
        const std::map<std::string, std::string> before = Snapshot(m_strProject);
        EXPECT_EQ(Resplit(&err), 1) << c.what;
        EXPECT_NE(err.find("vorentix-cli: " + m_dir.File(c.message)), std::string::npos) << c.what << " said: " << err;
        // Exactly one line of output: the first problem found is told once, with no further
        // messages after it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << " said: " << err;
        EXPECT_EQ(Snapshot(m_strProject), before) << c.what;
        ExpectNothingBeside();
    }
}

// A write that fails half-way (the file-size limit stands for a full disk) leaves the old project whole.
TEST_F(CliSplitTest, FailedWriteLeavesTheOldProject)
{
    std::string err;
    ASSERT_EQ(Split("", &err), 0) << err;
    std::string strDef = ReadFile(ProjectFile("t.def"));
    strDef.replace(strDef.find("80010018 func_80010018"), 22, "80010018 renamed");
    WriteFile(ProjectFile("t.def"), strDef);
    const std::map<std::string, std::string> before = Snapshot(m_strProject);
    // The limit is set in a child process, because in this one it would also stop the test's own
    // writes.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A write past 256 bytes normally ends the process with SIGXFSZ. With the signal ignored
        // the write fails with an error instead, which the split can report. The limit and the
        // ignored signal both last through execl() into the shell and the program.
        const struct rlimit limit {
            256, 256
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit holds for this file too, so the message checked below has to fit into 256
        // bytes.
        const std::string strErr = m_dir.File("err.txt");
        ::execl("/bin/sh", "sh", "-c",
                (std::string(VORENTIX_CLI) + " -q --split " + Quote(m_strProject) + " 2>" + Quote(strErr)).c_str(),
                nullptr);
        ::_exit(127);
    }
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    const std::string strErr = ReadFile(m_dir.File("err.txt"));
    // Removed once it is read, since ExpectNothingBeside() would take it for something the split
    // left.
    fs::remove(m_dir.File("err.txt"));
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 1) << strErr;
    EXPECT_NE(strErr.find("File too large"), std::string::npos) << strErr;
    // The message names the file by its place in the project, the path the user knows, and not by
    // one in a staging folder.
    EXPECT_NE(strErr.find("vorentix-cli: " + m_strProject + "/"), std::string::npos) << strErr;
    EXPECT_EQ(Snapshot(m_strProject), before);
    ExpectNothingBeside();
}

// Permission bits do not stop root: as root the split runs as the user nobody.
TEST_F(CliSplitTest, ReadOnlyProjectIsRefused)
{
    std::string err;
    ASSERT_EQ(Split("", &err), 0) << err;
    std::string strPrefix;
    if (::geteuid() == 0) {
        if (RunCommand("setpriv --version >/dev/null") != 0)
            GTEST_SKIP() << "running as root and setpriv is missing: permission bits cannot be tested";
        strPrefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // Another user must be able to enter and write the folder around the project. Otherwise
        // the refusal could come from there and would say nothing about the project's own bits.
        fs::permissions(m_dir.File(""), fs::perms::all);
    }
    // Everyone may still read and enter the project folder, but nobody may write in it. Only this
    // folder is changed; what lies inside keeps its permissions.
    fs::permissions(m_strProject, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::map<std::string, std::string> before = Snapshot(m_strProject);
    EXPECT_EQ(RunCommand(strPrefix + VORENTIX_CLI + " -q --split " + Quote(m_strProject), &err), 1);
    EXPECT_NE(err.find("p: cannot be changed: Permission denied"), std::string::npos) << err;
    EXPECT_EQ(Snapshot(m_strProject), before);
    // Gives the owner the write permission back, without which the folder's entries could not be
    // deleted.
    fs::permissions(m_strProject, fs::perms::owner_all);
}

TEST_F(CliSplitTest, ResplitTakesNoRunOptionsAndSplitNoOtherOutput)
{
    std::string err;
    ASSERT_EQ(Split("", &err), 0) << err;
    // An option for the image without an image: in a split from the manifest such settings belong
    // in that file, so the option is refused rather than ignored.
    EXPECT_EQ(Run("--split " + Quote(m_strProject) + " -s 10", &err), 2);
    EXPECT_NE(err.find("edit it, or give IMAGE"), std::string::npos) << err;
    // The first text is what the command line gets, with a value where the option needs one; the
    // second is the name the message has to show.
    const std::pair<const char*, const char*> others[] = {{"-o x.asm", "-o"},
                                                          {"--format gas", "--format"},
                                                          {"--suggest-def x.def", "--suggest-def"},
                                                          {"--info", "--info"}};
    for (const auto& [pszOption, pszName] : others) {
        EXPECT_EQ(Run("--split " + Quote(m_strProject) + " " + pszOption + " " + Quote(m_strImage), &err), 2);
        EXPECT_NE(err.find("--split and " + std::string(pszName) + " exclude each other"), std::string::npos) << err;
    }
}

} // namespace

namespace {

// A split of a project that another split is writing is refused, the project left to it.
TEST_F(CliSplitTest, OneSplitOfAProjectAtATime)
{
    std::string err;
    ASSERT_EQ(Split("", &err), 0) << err;
    // The lock is on the project folder itself, so no lock file is needed that could show up in a
    // snapshot.
    const int fd = ::open(m_strProject.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0); // as a split holds it
    const std::map<std::string, std::string> before = Snapshot(m_strProject);
    // The split has to give up at once. One that waited for the lock would hang here, because it
    // is let go only after this call returns.
    EXPECT_EQ(Resplit(&err), 1);
    EXPECT_NE(err.find("p: another split is writing this project now"), std::string::npos) << err;
    EXPECT_EQ(Snapshot(m_strProject), before);
    ::close(fd);
    // Closing the descriptor drops the lock, so the same command now succeeds with nothing to
    // clear away first.
    EXPECT_EQ(Resplit(&err), 0) << err;
    ExpectNothingBeside();
}

// The folder a killed split left beside the project goes with the next split, which says so.
TEST_F(CliSplitTest, KilledSplitsFolderIsRemoved)
{
    std::string err;
    ASSERT_EQ(Split("", &err), 0) << err;
    // The name has the project's name, a process number and a suffix. The number decides: the
    // folder may go only because no such process is running.
    const std::string strLeft = m_dir.File(".p.split-2147483646-AbCdEf"); // no process has this number
    fs::create_directories(strLeft + "/asm");
    WriteFile(strLeft + "/asm/x.s", "half");
    ASSERT_EQ(Resplit(&err), 0) << err;
    EXPECT_FALSE(fs::exists(strLeft));
    // The whole of stderr is compared, so the removal is told in one line and nothing else is
    // said.
    EXPECT_EQ(err, "vorentix-cli: " + strLeft + ": removed, the folder of a split that was ended\n");
    ExpectNothingBeside();
}

// The project named as "." from inside it, with a trailing '/', or through a link: the folder
// itself is split again, and a link stays a link.
TEST_F(CliSplitTest, ProjectNamedByDotSlashOrLink)
{
    std::string err;
    ASSERT_EQ(Split("", &err), 0) << err;
    std::string strDef = ReadFile(ProjectFile("t.def"));
    // Replaces whatever name stands after '80010018 ' (nine characters) up to the end of the line.
    // strDef keeps the result, so each call starts from the name the last one set.
    const auto rename = [&](const std::string& strName) {
        strDef.replace(strDef.find("80010018 ") + 9,
                       strDef.find('\n', strDef.find("80010018 ")) - strDef.find("80010018 ") - 9, strName);
        WriteFile(ProjectFile("t.def"), strDef);
    };
    rename("by_dot");
    // The shell stands inside the project, and '.' holds neither the folder's name nor its parent,
    // which the split has to find out to work beside it.
    ASSERT_EQ(RunCommand("cd " + Quote(m_strProject) + " && " + VORENTIX_CLI + " -q --split .", &err), 0) << err;
    EXPECT_TRUE(fs::exists(ProjectFile("asm/t/by_dot.s")));
    rename("by_slash");
    ASSERT_EQ(Run("--split " + Quote(m_strProject + "/"), &err), 0) << err;
    EXPECT_TRUE(fs::exists(ProjectFile("asm/t/by_slash.s")));
    fs::create_directory_symlink(m_strProject, m_dir.File("link"));
    rename("by_link");
    ASSERT_EQ(Run("--split " + Quote(m_dir.File("link")), &err), 0) << err;
    // The split must reach the folder behind the link. One that put a new folder in place of the
    // given path would turn the link into a folder and leave p as it was.
    EXPECT_TRUE(fs::is_symlink(m_dir.File("link")));
    EXPECT_TRUE(fs::exists(ProjectFile("asm/t/by_link.s")));
    EXPECT_FALSE(fs::exists(ProjectFile("asm/t/by_slash.s")));
    // Taken away because ExpectNothingBeside() accepts only the image, the project and .def files.
    fs::remove(m_dir.File("link"));
    ExpectNothingBeside();
}

} // namespace
