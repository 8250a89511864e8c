// The project's manifest reader and writer, its name rules, and the merge of a C file the user changed.
#include "project/Manifest.h"
#include "project/Names.h"
#include "project/SourceMerge.h"

#include <gtest/gtest.h>

namespace {

// Feeds manifest texts, file names and C sources to the project functions as plain strings and
// compares what comes back, with no fixture or state shared between the tests. A manifest goes
// from text to segments and on to text again, or is refused with a message that must begin with
// its path and line. The name tests check how names are derived from files and which ones are
// turned down. The merge tests give an edited C file together with the split before and after, and
// compare both the resulting text and the notes. Line numbers expected below are counted by hand
// from the literals, so a line added to one shifts them.
constexpr char kGood[] = "vorentix: 1\n"
                         "cc: mipsel-linux-gnu-gcc\n"
                         "cflags: -O2 -G0\n"
                         "options:\n"
                         "  symbols: [splat:../syms.txt]\n"
                         "  signatures: [/usr/lib/libc.a]\n"
                         "segments:\n"
                         "  - name: main\n"
                         "    file: ../main.exe\n"
                         "    format: console-exe\n"
                         "    start: 0x800\n"
                         "    end: 0x2800\n"
                         "    vram: 0x80010000\n"
                         "    byte_order: little\n"
                         "  - name: ovl\n"
                         "    file: ../main.exe\n"
                         "    start: 10240\n"
                         "    end: 0x3000\n"
                         "    vram: 0x80100000\n"
                         "    def: defs/ovl.def\n"
                         "    overlay_of: main\n";

// The two segments differ on purpose: main leaves out its def, ovl leaves out format and byte
// order, so the checks cover defaults as well as given values. Both number notations occur too,
// hexadecimal and decimal.
TEST(ProjectManifest, ReadsEveryKeyAndWritesWhatItReads)
{
    project::Manifest m;
    std::string strError;
    ASSERT_TRUE(project::ReadManifest(kGood, "p/vorentix.yaml", m, strError)) << strError;
    // Asserted rather than expected, because the references below index both segments.
    ASSERT_EQ(m.segments.size(), 2u);
    const project::Segment& main = m.segments[0];
    EXPECT_EQ(main.strName, "main");
    EXPECT_EQ(main.format, gas::SegmentFormat::ConsoleExe);
    EXPECT_EQ(main.nStart, 0x800u);
    EXPECT_EQ(main.nEnd, 0x2800u);
    EXPECT_EQ(main.nVram, 0x80010000u);
    EXPECT_TRUE(main.bLittleEndian);
    EXPECT_EQ(main.strDef, "main.def"); // not given: named after the segment
    EXPECT_EQ(main.nLine, 8);
    EXPECT_EQ(main.nFileLine, 9);
    const project::Segment& ovl = m.segments[1];
    // Neither format nor byte order is given for ovl: a segment is then raw and big-endian.
    EXPECT_EQ(ovl.format, gas::SegmentFormat::Raw);
    // Decimal 10240 is 0x2800, exactly where main ends in the same file. The end is exclusive, so
    // segments that merely touch are accepted.
    EXPECT_EQ(ovl.nStart, 10240u);
    EXPECT_FALSE(ovl.bLittleEndian);
    EXPECT_EQ(ovl.strDef, "defs/ovl.def");
    EXPECT_EQ(ovl.strOverlayOf, "main");
    EXPECT_EQ(main.strOverlayOf, "");
    EXPECT_EQ(m.symbolFiles, std::vector<std::string>{"splat:../syms.txt"});
    EXPECT_EQ(m.strCflags, "-O2 -G0");

    // Reading back what was written and writing it once more must give the same text. The
    // comparison is with the first written text, not with kGood, so the writer is free to lay out
    // keys and numbers in its own way; the fields checked afterwards show that the values
    // survived.
    project::Manifest again;
    const std::string strText = project::WriteManifest(m);
    ASSERT_TRUE(project::ReadManifest(strText, "again", again, strError)) << strError << "\n" << strText;
    EXPECT_EQ(project::WriteManifest(again), strText);
    EXPECT_EQ(again.segments[1].nStart, 10240u);
    EXPECT_EQ(again.segments[1].strOverlayOf, "main");
    EXPECT_EQ(again.signatures, m.signatures);
}

// Control characters in a string (a CR the emitter would write bare) come back as they went.
TEST(ProjectManifest, StringsWithControlCharactersReadBack)
{
    project::Manifest m;
    m.strCflags = "-O2\t-G0";
    m.symbolFiles = {"names\r.txt"};
    // The reference points into the vector, so a further segment added while it is in use could
    // leave it dangling.
    project::Segment& seg = m.segments.emplace_back();
    seg.strName = "main";
    seg.strFile = "x.bin\r";
    // The reader refuses an end that is not above the start, so without a span the text would be
    // turned down before any string is compared.
    seg.nEnd = 0x100;
    // A hexadecimal escape in C++ runs on as long as hex digits follow. The dot ends it here; a
    // letter such as 'd' in its place would be taken into the escape.
    seg.strDef = "main\x7f.def";
    project::Manifest again;
    std::string strError;
    ASSERT_TRUE(project::ReadManifest(project::WriteManifest(m), "m", again, strError)) << strError;
    ASSERT_EQ(again.segments.size(), 1u);
    EXPECT_EQ(again.segments[0].strFile, "x.bin\r");
    EXPECT_EQ(again.segments[0].strDef, "main\x7f.def");
    EXPECT_EQ(again.strCflags, "-O2\t-G0");
    EXPECT_EQ(again.symbolFiles, m.symbolFiles);
}

// Texts that cannot be written by hand any other way than wrongly, each refused at its line.
TEST(ProjectManifest, RefusalsNameTheLine)
{
    const std::string strHead = "vorentix: 1\nsegments:\n  - name: main\n    file: a.bin\n";
    const std::string strSpan = "    start: 0\n    end: 0x100\n    vram: 0x80010000\n";
    const auto Overlay = [](const std::string& strVram, const std::string& strOf) {
        return "  - name: o\n    file: o.bin\n    start: 0\n    end: 0x100\n    vram: " + strVram +
               "\n    overlay_of: " + strOf + "\n";
    };
    // Each text should break one rule first, as only one message is looked at. Several segments
    // stop right after the bad key: "start: zero" has no end or vram either, yet the bad value
    // must be reported, not the missing keys. The zero byte text passes its length, 51, because a
    // string built from the bare literal would stop at that byte. For the overlay at 0x800100FC,
    // 0x100 bytes reach 0x800101FB and share the last word of main, 0x800100FC to 0x800100FF. In
    // the last case "./a.bin" must count as the same file as "a.bin".
    struct Case {
        const char* what;
        std::string text;
        int nLine;
        const char* message;
    } cases[] = {
        {"not YAML", "vorentix: 1\nsegments: [\n  {name: a\n", 4, ""},
        {"empty", "", 1, "the manifest is empty"},
        {"not UTF-8", "vorentix: 1\nsegments:\n  - {name: a, file: \xB7\xF7x.bin}\n", 3, "not UTF-8 text"},
        {"a zero byte", std::string("vorentix: 1\nsegments:\n  - {name: a, file: x\0y.bin}\n", 51), 3,
         "a zero byte, which is no text"},
        {"a list at the top", "- a\n- b\n", 1, "the manifest must be a mapping"},
        {"no version", "cc: gcc\n", 1, "no 'vorentix: 1' line"},
        {"another version", "vorentix: 2\n", 1, "another version"},
        {"unknown top key", "vorentix: 1\ncompiler: gcc\n", 2, "unknown key 'compiler' in the manifest"},
        {"unknown segment key", strHead + strSpan + "    vma: 0\n", 8, "unknown key 'vma' in a segment"},
        {"unknown option", "vorentix: 1\noptions:\n  jobs: 4\n", 3, "unknown key 'jobs' in 'options'"},
        {"key twice", strHead + strSpan + "    start: 0\n", 8, "'start' is given twice"},
        {"segments not a list", "vorentix: 1\nsegments: main\n", 2, "'segments' must be a list"},
        {"no segment", "vorentix: 1\nsegments: []\n", 2, "'segments' must be a list of one segment or more"},
        {"segment not a mapping", "vorentix: 1\nsegments:\n  - main\n", 3, "a segment must be a mapping"},
        {"start not a number", strHead + "    start: zero\n", 5, "'start' must be a number"},
        {"negative", strHead + "    start: -4\n", 5, "'start' must be a number"},
        {"number too large", strHead + "    vram: 0x100000000\n", 5, "'vram' is larger than 4294967295"},
        {"name not a string", "vorentix: 1\nsegments:\n  - name: [a, b]\n", 3, "'name' must be a string"},
        {"cflags not a string", "vorentix: 1\ncflags: {O: 2}\n", 2, "'cflags' must be a string"},
        {"symbols not a list", "vorentix: 1\noptions:\n  symbols: a.txt\n", 3, "'symbols' must be a list"},
        {"unknown format", strHead + strSpan + "    format: coff\n", 8, "'format' is 'coff'"},
        {"unknown byte order", strHead + strSpan + "    byte_order: middle\n", 8, "not big or little"},
        {"missing key", strHead + "    start: 0\n    vram: 0\n", 3, "the segment has no 'end'"},
        {"end not above start", strHead + "    start: 0x100\n    end: 0x100\n    vram: 0\n", 6,
         "'end' must be above its 'start'"},
        {"across the wrap", strHead + "    start: 0\n    end: 0x200\n    vram: 0xFFFFFF00\n", 6,
         "runs past address 0xFFFFFFFF"},
        {"name with a slash", "vorentix: 1\nsegments:\n  - name: a/b\n", 3, "'/' cannot be in a file name"},
        {"name a keyword", "vorentix: 1\nsegments:\n  - name: int\n", 3, "a C keyword"},
        {"name a register", "vorentix: 1\nsegments:\n  - name: $sp\n", 3, "as a register"},
        {"name with a dot", "vorentix: 1\nsegments:\n  - name: a.b\n", 3, "letters, digits and '_' only"},
        {"name too long", "vorentix: 1\nsegments:\n  - name: " + std::string(252, 'a') + "\n", 3,
         "longer than a file name may be"},
        {"two names alike", strHead + strSpan + "  - name: main\n    file: b.bin\n" + strSpan, 8,
         "is also that of the segment at line 3"},
        {"names alike but for case", strHead + strSpan + "  - name: MAIN\n    file: b.bin\n" + strSpan, 8,
         "but for case"},
        {"overlay of no segment", strHead + strSpan + Overlay("0x80100000", "game"), 13,
         "overlay 'o' is of 'game', which is no other segment"},
        {"overlay of itself", strHead + strSpan + Overlay("0x80100000", "o"), 13, "which is no other segment"},
        {"overlay of an overlay",
         strHead + strSpan + Overlay("0x80100000", "main") +
             "  - name: p\n    file: p.bin\n    start: 0\n    end: 0x10\n    vram: 0x80100000\n    overlay_of: o\n",
         19, "is of 'o', itself an overlay (of 'main')"},
        {"overlay off a word", strHead + strSpan + Overlay("0x80100002", "main"), 13,
         "loads at 0x80100002, not a multiple of 4"},
        {"overlay over main's end", strHead + strSpan + Overlay("0x800100FC", "main"), 13,
         "overlay 'o' (0x800100FC..0x800101FB) overlaps its main program 'main' (0x80010000..0x800100FF)"},
        {"overlap in one file",
         strHead + strSpan + "  - name: ovl\n    file: ./a.bin\n    start: 0xFC\n    end: 0x200\n    vram: 0\n", 8,
         "overlaps segment 'main' (line 3)"},
    };
    for (const Case& c : cases) {
        project::Manifest m;
        std::string strError;
        EXPECT_FALSE(project::ReadManifest(c.text, "p/vorentix.yaml", m, strError)) << c.what;
        const std::string strWhere = "p/vorentix.yaml:" + std::to_string(c.nLine) + ": ";
        EXPECT_TRUE(strError.starts_with(strWhere)) << c.what << ": " << strError;
        // Only a part of the message is compared, so a case can pin the words that tell its
        // refusal from others and leave the rest open.
        EXPECT_NE(strError.find(c.message), std::string::npos) << c.what << ": " << strError;
        // A refusal hands over no segments at all, even where the first one was complete and only
        // a later one was wrong, so a caller cannot go on with half a manifest.
        EXPECT_TRUE(m.segments.empty()) << c.what;
    }
}

// Overlap is judged by the bytes of one file. The spans and load addresses are equal here, but the
// files differ and neither segment is an overlay of the other, so both stand.
TEST(ProjectManifest, SegmentOfTheSameBytesInTwoFilesIsNoOverlap)
{
    const std::string strText = "vorentix: 1\nsegments:\n"
                                "  - {name: a, file: a.bin, start: 0, end: 0x100, vram: 0x80010000}\n"
                                "  - {name: b, file: b.bin, start: 0, end: 0x100, vram: 0x80010000}\n";
    project::Manifest m;
    std::string strError;
    EXPECT_TRUE(project::ReadManifest(strText, "m", m, strError)) << strError;
}

// Directory and extension are dropped and characters a name may not hold become '_', so "my-game
// v2.bin" gives my_game_v2. A leading digit gets "seg_" in front and a C keyword "_seg" behind. In
// ".bin" the dot starts the name rather than an extension, which leaves _bin.
TEST(ProjectNames, SegmentNamesFromFiles)
{
    const std::pair<const char*, const char*> cases[] = {{"dir/ovl_a.bin", "ovl_a"},       {"GAME.EXE", "GAME"},
                                                         {"my-game v2.bin", "my_game_v2"}, {"2nd.bin", "seg_2nd"},
                                                         {"int.bin", "int_seg"},           {".bin", "_bin"}};
    for (const auto& [pszPath, pszName] : cases) {
        EXPECT_EQ(project::SegmentNameFromFile(pszPath), pszName) << pszPath;
        // The derived name has to pass the same check that a name typed into a manifest does, or a
        // project made from a file could not be read again.
        EXPECT_EQ(project::SegmentNameProblem(project::SegmentNameFromFile(pszPath)), "") << pszPath;
    }
}

// Symbols are allowed more than segments are: "a.b" passes here, while the manifest cases refuse
// it as a segment name.
TEST(ProjectNames, SymbolsThatNameFiles)
{
    for (const char* psz : {"func_80010000", "a.b", "x$1", "_start", "Main"})
        EXPECT_EQ(project::SymbolFileNameProblem(psz, 2), "") << psz;
    // A dot inside a name is fine but one at the start is refused, as the assembler would take it
    // for a directive. The long name has 254 characters; with the 2 passed as second argument that
    // makes 256, one more than the 255 common file systems allow.
    const std::pair<std::string, const char*> bad[] = {
        {"", "empty"},       {"a/b", "'/'"},           {"a b", "only letters"},
        {"1up", "a digit"},  {"$a0", "a register"},    {".Lfoo", "directive"},
        {"..", "directive"}, {"while", "a C keyword"}, {std::string(254, 'x'), "longer than a file name"},
    };
    for (const auto& [strName, pszWhy] : bad)
        EXPECT_NE(project::SymbolFileNameProblem(strName, 2).find(pszWhy), std::string::npos) << strName;
}

// Every function made here belongs to src/main.c, the path the merge is called with and the one
// its notes begin with.
gas::SplitFunction Fn(uint32_t nAddress, const std::string& strName)
{
    return {nAddress, 8, strName, "src/main.c"};
}

// Pairs a function with the line that stands for it in the C file. The merge cases expect this
// text letter for letter wherever a function is added or renamed.
project::MergeFunction Line(uint32_t nAddress, const std::string& strName)
{
    return {Fn(nAddress, strName), "INCLUDE_ASM(\"asm/main\", " + strName + ");"};
}

// Functions of the two splits are matched by address, not by name: f1 at 0x10 before and init at
// 0x10 now are one function renamed. Lines the user wrote are never altered; where the merge finds
// no INCLUDE_ASM line to work with, it leaves the text alone and says so in a note.
TEST(ProjectSourceMerge, RenamesAndAddsBesideTheUsersLines)
{
    // The previous list is the split the text was made from, the current one the split to bring it
    // to. A new f2 at 0x20 goes directly below the line of f1 at 0x10, above the user's "// mine",
    // which so stays with f3. If f1 is already C, the line of f3 at 0x30 serves instead and f2
    // goes above it. The last text has no final newline and must come back without one.
    struct Case {
        const char* what;
        std::string text;
        std::vector<gas::SplitFunction> previous;
        std::vector<project::MergeFunction> current;
        std::string expected;
        std::vector<std::string> notes;
    } cases[] = {
        {"renamed in place",
         "#include \"include_asm.h\"\n\nINCLUDE_ASM(\"asm/main\", f1);\nint f2(void) { return 1; }\n",
         {Fn(0x10, "f1"), Fn(0x20, "f2")},
         {Line(0x10, "init"), Line(0x20, "f2")},
         "#include \"include_asm.h\"\n\nINCLUDE_ASM(\"asm/main\", init);\nint f2(void) { return 1; }\n",
         {}},
        {"new after the one before it",
         "INCLUDE_ASM(\"asm/main\", f1);\n// mine\nINCLUDE_ASM(\"asm/main\", f3);\n",
         {Fn(0x10, "f1"), Fn(0x30, "f3")},
         {Line(0x10, "f1"), Line(0x20, "f2"), Line(0x30, "f3")},
         "INCLUDE_ASM(\"asm/main\", f1);\nINCLUDE_ASM(\"asm/main\", f2);\n// mine\nINCLUDE_ASM(\"asm/main\", f3);\n",
         {}},
        {"new before the one after it when the one before is C",
         "int f1(void) { return 0; }\nINCLUDE_ASM(\"asm/main\", f3);\n",
         {Fn(0x10, "f1"), Fn(0x30, "f3")},
         {Line(0x10, "f1"), Line(0x20, "f2"), Line(0x30, "f3")},
         "int f1(void) { return 0; }\nINCLUDE_ASM(\"asm/main\", f2);\nINCLUDE_ASM(\"asm/main\", f3);\n",
         {}},
        {"nothing to place beside",
         "int f1(void) { return 0; }\n",
         {Fn(0x10, "f1")},
         {Line(0x10, "f1"), Line(0x20, "f2")},
         "int f1(void) { return 0; }\n",
         {"src/main.c: no INCLUDE_ASM line to place the new function f2 beside: add "
          "\"INCLUDE_ASM(\"asm/main\", f2);\" where it belongs"}},
        {"renamed but written in C",
         "int f1(void) { return 0; }\n",
         {Fn(0x10, "f1")},
         {Line(0x10, "init")},
         "int f1(void) { return 0; }\n",
         {"src/main.c: f1 is now init, and no INCLUDE_ASM line names it: rename it in your C"}},
        {"a function that is gone",
         "// top\nINCLUDE_ASM(\"asm/main\", f1);\nINCLUDE_ASM(\"asm/main\", f2);",
         {Fn(0x10, "f1"), Fn(0x20, "f2")},
         {Line(0x10, "f1")},
         "// top\nINCLUDE_ASM(\"asm/main\", f1);\nINCLUDE_ASM(\"asm/main\", f2);",
         {"src/main.c:3: f2 is no function of the split any more: this line was left as it is"}},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so notes from one cannot turn up in the comparison of the next.
        std::vector<std::string> notes;
        EXPECT_EQ(project::MergeUserSource(c.text, "src/main.c", c.previous, c.current, notes), c.expected) << c.what;
        // The whole list is compared, so a note too many fails as surely as a missing one.
        EXPECT_EQ(notes, c.notes) << c.what;
    }
}

} // namespace
