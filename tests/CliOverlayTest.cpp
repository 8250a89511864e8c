// --split with --overlay: overlays as segments that name their main program's symbols, refused when they cannot load.
#include "TestSupport.h"
#include "project/Manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// main at 80010000: func_80010000 calls func_80010010.
const std::vector<uint32_t> kMain = {0x0C004004, 0,          0x03E00008, 0,  // 80010000
                                     0x24020001, 0x24420001, 0x03E00008, 0}; // 80010010
// ovl_a at 80100000: calls main's func_80010010, and main at 80010014, which main's code
// never calls (a function start all the same), calls its own function at 80100020 and
// jumps into main at 80010018, where main's files give no name.
const std::vector<uint32_t> kOverlayA = {0x0C004004, 0,  // jal 80010010
                                         0x0C004005, 0,  // jal 80010014
                                         0x0C040008, 0,  // jal 80100020
                                         0x08004006, 0,  // j 80010018
                                         0x03E00008, 0}; // 80100020
// ovl_b at the same address: calls main's func_80010010.
const std::vector<uint32_t> kOverlayB = {0x0C004004, 0, 0x03E00008, 0};

// Decides between running a test's real build and skipping it, so that a machine without the MIPS
// cross tools reports a skip and not a failure.
bool HaveCrossTools()
{
    return RunCommand("command -v make mipsel-linux-gnu-as mipsel-linux-gnu-ld mipsel-linux-gnu-nm "
                      "mipsel-linux-gnu-gcc >/dev/null") == 0;
}

// Googletest makes a new fixture object for each test, so each starts with its own images and no
// project, whatever an earlier test wrote.
class CliOverlayTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The images are bare words with no header, so nothing in them tells where they load; that
        // is why Split() passes -b and Overlay() appends an address.
        WriteFile(m_dir.File("main.bin"), WordsBigEndian(kMain));
        WriteFile(m_dir.File("ovl_a.bin"), WordsBigEndian(kOverlayA));
        WriteFile(m_dir.File("ovl_b.bin"), WordsBigEndian(kOverlayB));
        // Only the path is set here. The folder must not exist yet, because the first Split() is
        // meant to create it and the refusal test checks that it stays absent.
        m_strProject = m_dir.File("p");
    }
    // Gives back the exit status, which the tests compare with 0 for success, 1 for input that is
    // refused and 2 for wrong usage. The arguments reach a shell as they are, so a path has to go
    // through Quote() first.
    int Run(const std::string& strArgs, std::string* pStderr = nullptr)
    {
        return RunCommand(std::string(VORENTIX_CLI) + " -q " + strArgs, pStderr);
    }
    // Splits from the images: main is the positional one, at 80010000, and the overlay options
    // follow it. To split again from the manifest, a test calls Run() with --split and the folder
    // alone.
    int Split(const std::string& strOverlays, std::string* pStderr = nullptr)
    {
        return Run("--split " + Quote(m_strProject) + " -b 80010000 " + Quote(m_dir.File("main.bin")) + " " +
                       strOverlays,
                   pStderr);
    }
    // The address is part of the same shell word as the path, as in 'ovl_a.bin@80100000'. An empty
    // strAt leaves it out, which is how a raw overlay without an address is tested.
    std::string Overlay(const std::string& strName, const std::string& strAt = "@80100000") const
    {
        return "--overlay " + Quote(m_dir.File(strName) + strAt);
    }
    std::string Project(const std::string& strName) const
    {
        return ReadFile((fs::path(m_strProject) / strName).string());
    }
    // Every file of a segment's asm folder, its C and its linker script, as one text.
    std::string SegmentText(const std::string& strSeg) const
    {
        // The linker script comes first, then the files under asm in whatever order the directory
        // walk yields them. The result is therefore fit for searching with find() but not for
        // comparing positions.
        std::string s = Project(strSeg + ".ld");
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::path(m_strProject) / "asm" / strSeg))
            if (e.is_regular_file())
                s += ReadFile(e.path().string());
        return s;
    }

    TempDir m_dir;
    std::string m_strProject;
};

// Takes an overlay in by both routes, ovl_a by option and ovl_b by manifest entry, then checks the
// names in the written files and last, where the tools exist, that the build gives back the same
// images.
TEST_F(CliOverlayTest, OverlaysNameMainsSymbolsAndBuild)
{
    std::string err;
    ASSERT_EQ(Split(Overlay("ovl_a.bin"), &err), 0) << err;
    // A user adds the second overlay to the manifest and splits again.
    std::string strManifest = Project("vorentix.yaml");
    // The text continues the list of segments, so that list has to be the last thing in the
    // manifest. The file path is relative to the project folder, hence '../', and the end is 0x10
    // because kOverlayB has four words of four bytes.
    strManifest += "  - name: ovl_b\n    file: ../ovl_b.bin\n    start: 0\n    end: 0x10\n    vram: 0x80100000\n"
                   "    overlay_of: main\n";
    WriteFile((fs::path(m_strProject) / "vorentix.yaml").string(), strManifest);
    // No image and no address this time: main, ovl_a and ovl_b all have to come from the manifest.
    ASSERT_EQ(Run("--split " + Quote(m_strProject), &err), 0) << err;

    project::Manifest m;
    ASSERT_TRUE(project::ReadManifest(Project("vorentix.yaml"), "m", m, err)) << err;
    ASSERT_EQ(m.segments.size(), 3u);
    EXPECT_EQ(m.segments[1].strName, "ovl_a");
    EXPECT_EQ(m.segments[1].strOverlayOf, "main");
    EXPECT_EQ(m.segments[1].nVram, 0x80100000u);
    // The appended entry gave no .def, so this shows that a segment without one gets a name made
    // from its own.
    EXPECT_EQ(m.segments[2].strDef, "ovl_b.def");

    const std::string strA = SegmentText("ovl_a"), strB = SegmentText("ovl_b"), strMain = SegmentText("main");
    // The call into main is main's name; the overlay's own names carry its segment.
    EXPECT_NE(Project("asm/ovl_a/ovl_a_func_80100000.s").find("jal     func_80010010\n"), std::string::npos);
    // The word 0x0C040008 holds 0x040008, times 4 is 0x100020, and the top four bits of the
    // overlay's own address make it 80100020. That lies inside ovl_a (80100000..80100027), so the
    // name gets the prefix.
    EXPECT_NE(Project("asm/ovl_a/ovl_a_func_80100000.s").find("jal     ovl_a_func_80100020\n"), std::string::npos);
    // The overlay's call made main's function.
    EXPECT_NE(Project("asm/ovl_a/ovl_a_func_80100000.s").find("jal     func_80010014\n"), std::string::npos);
    // Main alone has no call to 80010014, which lies in the code that runs on from 80010010. The
    // file exists only because the calls of the overlays count as function starts when main is cut
    // up, so adding an overlay can change main's files.
    EXPECT_NE(Project("asm/main/func_80010014.s").find(".globl func_80010014"), std::string::npos);
    EXPECT_NE(Project("src/ovl_b.c").find("INCLUDE_ASM(\"asm/ovl_b\", ovl_b_func_80100000);"), std::string::npos);
    // An address inside main's function moves with main's name.
    EXPECT_NE(strA.find(" = func_80010014 + 0x00000004;"), std::string::npos) << strA;
    // Also shows that strMain holds main's assembly, without which the search for 'ovl_' further
    // down would pass on an empty text.
    EXPECT_NE(strMain.find(".globl func_80010010"), std::string::npos);
    // Siblings never see each other, and main never names an overlay's symbol.
    EXPECT_EQ(strA.find("ovl_b"), std::string::npos);
    // Both overlays occupy 80100000, so an address there does not say which one is meant; a name
    // from the sibling would bind to code that is not loaded at the same time.
    EXPECT_EQ(strB.find("ovl_a"), std::string::npos);
    EXPECT_EQ(strMain.find("ovl_"), std::string::npos);
    // Main's names come from main's build, not as numbers.
    EXPECT_EQ(Project("undefined_syms.txt").find("func_80010010"), std::string::npos) << Project("undefined_syms.txt");
    // One file lists the symbols of all segments. Each line starts with the name, and insert()
    // reports false for one already seen, so two overlays with a function at 80100000 pass only
    // because their prefixes differ.
    std::istringstream symbols(Project("symbol_addrs.txt"));
    std::set<std::string> names;
    for (std::string strLine; std::getline(symbols, strLine);)
        EXPECT_TRUE(names.insert(strLine.substr(0, strLine.find(' '))).second) << "defined twice: " << strLine;
    EXPECT_TRUE(names.count("ovl_b_func_80100000") == 1 && names.count("ovl_a_func_80100020") == 1);

    // The skip ends the test, so it stands after the checks of the written text, which need no
    // tools and run everywhere.
    if (!HaveCrossTools())
        GTEST_SKIP() << "make or binutils-mipsel-linux-gnu/gcc-mipsel-linux-gnu not installed: the build is not run";
    const std::string strLog = m_dir.File("make.log");
    // Both output streams go to the log, so that a failed build can be shown in the assertion.
    // With four jobs at once, an overlay's link that did not wait for the main build it takes
    // names from could fail here.
    const int nStatus = RunCommand("make -s -C " + Quote(m_strProject) + " -j4 check >" + Quote(strLog) + " 2>&1");
    const std::string out = ReadFile(strLog);
    ASSERT_EQ(nStatus, 0) << out;
    for (const char* psz : {"main: build/main.bin OK", "ovl_a: build/ovl_a.bin OK", "ovl_b: build/ovl_b.bin OK"})
        EXPECT_NE(out.find(psz), std::string::npos) << out;
}

TEST_F(CliOverlayTest, OverlaysThatCannotLoadAreRefused)
{
    // A segment is named after its file without folder or extension, so x/o.bin and y/o.bin are
    // different files that both ask for the name 'o'.
    fs::create_directories(m_dir.File("x"));
    fs::create_directories(m_dir.File("y"));
    WriteFile(m_dir.File("x/o.bin"), WordsBigEndian(kOverlayB));
    WriteFile(m_dir.File("y/o.bin"), WordsBigEndian(kOverlayB));
    WriteFile(m_dir.File("named.bin"), WordsBigEndian(kOverlayB));
    // No option names this file or named.def: each is found beside its image. It applies to main
    // in all the cases below, though only the last one clashes with it.
    WriteFile(m_dir.File("main.def"), "LABEL\n80010010 helper\n");
    WriteFile(m_dir.File("named.def"), "LABEL\n80100000 helper\n");
    struct Case {
        const char* what;
        std::string overlays;
        int nStatus;
        std::string file; // the file the message names, "" for a usage error
        const char* message;
    } cases[] = {
        {"overlapping main", Overlay("ovl_b.bin", "@80010010"), 1, m_dir.File("ovl_b.bin"),
         "overlaps its main program 'main'"},
        {"running into main from below", Overlay("ovl_b.bin", "@8000FFFC"), 1, m_dir.File("ovl_b.bin"),
         "(0x8000FFFC..0x8001000B) overlaps"},
        {"not a multiple of 4", Overlay("ovl_b.bin", "@80100002"), 1, m_dir.File("ovl_b.bin"), "not a multiple of 4"},
        {"two overlays of one name", Overlay("x/o.bin") + " " + Overlay("y/o.bin"), 1, m_dir.File("y/o.bin"),
         "would be named 'o', as is that of"},
        {"the same file twice", Overlay("ovl_b.bin") + " " + Overlay("ovl_b.bin"), 1, m_dir.File("ovl_b.bin"),
         "given twice"},
        {"main as its own overlay", Overlay("main.bin"), 1, m_dir.File("main.bin"), "given twice"},
        {"a raw overlay without address", Overlay("ovl_b.bin", ""), 1, m_dir.File("ovl_b.bin"),
         "needs its load address"},
        {"no such file", Overlay("none.bin"), 1, m_dir.File("none.bin"), "no such file"},
        {"a name main defines", Overlay("named.bin"), 1, m_dir.File("p/named.def") + ":2",
         "names 80100000 'helper', which segment 'main' defines at 80010010"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(Split(c.overlays, &err), c.nStatus) << c.what << ": " << err;
        EXPECT_NE(err.find("vorentix-cli: " + c.file + ": "), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        // A refusal has to come before the folder is made. It also keeps the cases independent,
        // since a project left by one would turn the next into a split over an existing folder.
        EXPECT_FALSE(fs::exists(m_strProject)) << c.what << ": something written";
    }
    // Overlays belong to a split of an image.
    std::string err;
    EXPECT_EQ(Run("--overlay " + Quote(m_dir.File("ovl_b.bin")) + " " + Quote(m_dir.File("main.bin")), &err), 2);
    EXPECT_NE(err.find("--overlay goes with --split DIR"), std::string::npos) << err;
}

} // namespace

namespace {

// One overlay's listing and source, outside a project: main's names as the split gives them.
TEST_F(CliOverlayTest, OneOverlaysListingAndSourceNameMain)
{
    // The roles are turned round from --split: the overlay is the image, placed by -b, and main is
    // only the source of names, with its address after the '@'.
    const std::string strRun = "-b 80100000 " + Quote(m_dir.File("ovl_a.bin")) + " --overlay-of " +
                               Quote(m_dir.File("main.bin") + "@80010000");
    std::string err;
    ASSERT_EQ(Run("-o " + Quote(m_dir.File("ovl_a.asm")) + " " + strRun, &err), 0) << err;
    const std::string strListing = ReadFile(m_dir.File("ovl_a.asm"));
    // The listing keeps the number as the operand and gives main's name in the comment.
    EXPECT_NE(strListing.find("jal     0x80010010              ;func_80010010"), std::string::npos) << strListing;
    ASSERT_EQ(Run("--format gas -o " + Quote(m_dir.File("ovl_a.s")) + " " + strRun, &err), 0) << err;
    const std::string strSource = ReadFile(m_dir.File("ovl_a.s"));
    // In assembler source the name has to take effect, so a local label for the address is set
    // equal to main's symbol.
    EXPECT_NE(strSource.find(".set .L80010010, func_80010010\n"), std::string::npos) << strSource;

    struct Case {
        const char* what;
        std::string args;
        int nStatus;
        std::string message;
    } cases[] = {
        {"a raw main without address",
         "-b 80100000 " + Quote(m_dir.File("ovl_a.bin")) + " --overlay-of " + Quote(m_dir.File("main.bin")), 1,
         m_dir.File("main.bin") + ": a raw main program needs its load address"},
        {"an overlay inside main",
         "-b 80010010 " + Quote(m_dir.File("ovl_a.bin")) + " --overlay-of " +
             Quote(m_dir.File("main.bin") + "@80010000"),
         1, m_dir.File("main.bin") + ": the overlay's span begins at 0x80010010, inside its main program"},
        {"no such main", "-b 80100000 " + Quote(m_dir.File("ovl_a.bin")) + " --overlay-of " + Quote(m_dir.File("none")),
         1, m_dir.File("none") + ": no such file"},
    };
    for (const Case& c : cases) {
        for (const char* pszFormat : {"listing", "gas"}) {
            const std::string strOut = m_dir.File(std::string("out.") + pszFormat);
            EXPECT_EQ(Run("--format " + std::string(pszFormat) + " -o " + Quote(strOut) + " " + c.args, &err),
                      c.nStatus)
                << c.what << ": " << err;
            EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
            // The output names are used again by each case, so a file written by one refused run
            // would also show up in the later ones.
            EXPECT_FALSE(fs::exists(strOut)) << c.what;
        }
    }
    // A project's overlays are its segments.
    EXPECT_EQ(Run("--split " + Quote(m_strProject) + " " + strRun, &err), 2);
    EXPECT_NE(err.find("--split and --overlay-of exclude each other"), std::string::npos) << err;
}

} // namespace

namespace {

// An executable's own name that main defines too (a static function, a compiler's label) is
// no user's choice: it takes its address, as a name repeated within one segment does.
TEST_F(CliOverlayTest, ExecutablesNameThatMainDefinesTakesItsAddress)
{
    // The overlay itself is assembled and linked here, so without the tools nothing of this test
    // can run and the skip comes first.
    if (!HaveCrossTools())
        GTEST_SKIP() << "binutils-mipsel-linux-gnu not installed: no ELF overlay to build";
    WriteFile(m_dir.File("main.def"), "LABEL\n80010010 helper\n");
    // Without .globl the label stays local to its object file but is still in the symbol table.
    // The noreorder setting keeps the nop where it is written, in the delay slot of the jump.
    WriteFile(m_dir.File("o.s"), ".set noreorder\n.text\nhelper:\n jr $ra\n nop\n");
    WriteFile(m_dir.File("o.ld"), "SECTIONS { .text 0x80100000 : { *(.text) } }\n");
    const std::string strElf = m_dir.File("ovl.elf");
    ASSERT_EQ(RunCommand("mipsel-linux-gnu-as -EB -march=r3000 -o " + Quote(m_dir.File("o.o")) + " " +
                         Quote(m_dir.File("o.s")) + " && mipsel-linux-gnu-ld -EB -T " + Quote(m_dir.File("o.ld")) +
                         " -e 0x80100000 -o " + Quote(strElf) + " " + Quote(m_dir.File("o.o"))),
              0);
    std::string err;
    // No '@' address is given: an ELF file carries its own, here the 0x80100000 from the linker
    // script.
    ASSERT_EQ(Split("--overlay " + Quote(strElf), &err), 0) << err;
    // Only the overlay's function gives way, with its address added to the name; main keeps the
    // plain 'helper', as the next check shows.
    EXPECT_TRUE(fs::is_regular_file(fs::path(m_strProject) / "asm/ovl/helper_80100000.s"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(m_strProject) / "asm/main/helper.s"));
    const std::string strLog = m_dir.File("make.log");
    const int nStatus = RunCommand("make -s -C " + Quote(m_strProject) + " check >" + Quote(strLog) + " 2>&1");
    EXPECT_EQ(nStatus, 0) << ReadFile(strLog);
}

} // namespace
