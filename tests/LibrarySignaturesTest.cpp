// Library signatures: reading objects, archives and signature files, matching a linked program, and bad input.
#include "TestSupport.h"

#include "analysis/BitIndex.h"
#include "analysis/LibraryMatch.h"
#include "loader/LibrarySignatures.h"
#include "signatures/SignatureFile.h"
#include "support/WholeImage.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

// Reads library code into signature sets, matches them against a small linked MIPS program and
// checks which addresses get which names. A test reads a fixture path into a set, then either
// inspects the set's words, masks and references or matches it with the program loaded at
// 0x80010000 and compares the result with kProgramNames. Damaged input is made by altering bytes
// of intact fixtures in memory, so each refusal has one known cause. The command line tests run
// the same route through the program itself and read its output files, and the last test checks
// the matcher's bit index by itself.
const std::string kFixtures = std::string(VORENTIX_TEST_DATA) + "/signatures/";

// The fixture program's truth (prog.syms): what the matcher must name.
const std::map<uint32_t, std::string> kProgramNames = {
    {0x80010040, "big"},        {0x80010064, "leaf"},    {0x8001006C, "stub"},
    {0x800100A0, "first_name"}, {0x800100C0, "counter"},
};

// A failed read is recorded without stopping the test, and the set is returned as it stands.
// Without pWarnings a single warning fails the test; with it, the caller's list is replaced and
// not added to, so one vector can serve several reads in a row.
sig::SignatureSet ReadPath(const std::string& strPath, std::vector<std::string>* pWarnings = nullptr)
{
    sig::SignatureSet set;
    std::vector<std::string> warnings;
    std::string strFile, strCause;
    EXPECT_TRUE(ReadSignaturePath(strPath, set, warnings, strFile, strCause)) << strFile << ": " << strCause;
    if (pWarnings != nullptr)
        *pWarnings = warnings;
    else
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    return set;
}

// Returns the first signature with this main name, or null. Aliases are not searched, so a second
// name of the same body gives null. The pointer leads into the set, which must outlive it.
const sig::Signature* Named(const sig::SignatureSet& set, const std::string& strName)
{
    for (const sig::Signature& s : set.Signatures())
        if (set.Text(s.nName) == strName)
            return &s;
    return nullptr;
}

std::map<uint32_t, std::string> MatchProgram(const sig::SignatureSet& set, const analysis::UserNames& user = {},
                                             analysis::LibraryMatchReport* pReport = nullptr)
{
    const std::string strImage = ReadFile(kFixtures + "prog.bin");
    const analysis::ImageView view = WholeImage(strImage, 0x80010000, true);
    // Keyed by address, so the comparison doesn't depend on the order in which the matcher reports
    // its names. A second name for one address would replace the first.
    std::map<uint32_t, std::string> names;
    for (const analysis::LibraryName& n : analysis::MatchLibraries(set, view, user, pReport))
        names[n.nAddress] = n.strName;
    return names;
}

TEST(LibrarySignatures, ArchiveGivesMaskedBodiesAliasesAndReferences)
{
    const sig::SignatureSet set = ReadPath(kFixtures + "libfixture.a");
    // Stops the test here, because the next line takes the first library without looking at the
    // count.
    ASSERT_EQ(set.Libraries().size(), 1u);
    EXPECT_EQ(set.Text(set.Libraries()[0]), "libfixture.a");
    for (const char* pszName : {"big", "leaf", "stub", "twin_a", "twin_b", "first_name"})
        EXPECT_NE(Named(set, pszName), nullptr) << pszName;
    EXPECT_EQ(Named(set, "second_name"), nullptr); // an alias, not a body of its own

    const sig::Signature* pAlias = Named(set, "first_name");
    ASSERT_EQ(pAlias->nAliases, 1u);
    EXPECT_EQ(set.Text(set.Aliases(*pAlias)[0]), "second_name");

    // big: lui %hi(counter), lw %lo(counter), jal leaf; the rest unmasked.
    const sig::Signature* pBig = Named(set, "big");
    // The loop below reads nine masks, so any other length has to end the test first.
    ASSERT_EQ(pBig->nWords, 9u);
    EXPECT_EQ(set.Text(pBig->nMember), "calls.o");
    const uint32_t* pMasks = set.Masks(*pBig);
    // A set bit must match and a clear bit is left to the linker. 0xFFFF0000 keeps the opcode and
    // registers of lui and lw and drops their 16-bit immediate; 0xFC000000 keeps the six opcode
    // bits of jal and drops its 26-bit target.
    const uint32_t expected[9] = {~0u, ~0u, 0xFFFF0000u, 0xFFFF0000u, 0xFC000000u, ~0u, ~0u, ~0u, ~0u};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pMasks[i], expected[i]) << "word " << i;
    // Keyed by byte offset, so the order of the references in the set doesn't matter. Offsets 8,
    // 12 and 16 are words 2, 3 and 4, the same words that are masked above.
    std::map<uint32_t, std::pair<sig::RefKind, std::string>> refs;
    for (uint32_t k = 0; k < pBig->nRefs; ++k) {
        const sig::Reference& r = set.Refs(*pBig)[k];
        // A reference without a target name is stored with an empty one, so that Text is not asked
        // for kNoName.
        refs[r.nOffset] = {r.kind, r.nTarget == sig::kNoName ? "" : set.Text(r.nTarget)};
    }
    EXPECT_EQ(refs[8], (std::pair<sig::RefKind, std::string>{sig::RefKind::Hi, "counter"}));
    EXPECT_EQ(refs[12], (std::pair<sig::RefKind, std::string>{sig::RefKind::Lo, "counter"}));
    EXPECT_EQ(refs[16], (std::pair<sig::RefKind, std::string>{sig::RefKind::Call, "leaf"}));
}

TEST(LibrarySignatures, BigEndianObjectGivesTheSameBodies)
{
    // The two files store each instruction with its bytes in opposite order, but a set holds words
    // as values, so the bodies must compare equal without any swapping here.
    const sig::SignatureSet little = ReadPath(kFixtures + "libfixture.a");
    const sig::SignatureSet big = ReadPath(kFixtures + "calls-eb.o");
    for (const char* pszName : {"big", "leaf", "stub"}) {
        const sig::Signature* a = Named(little, pszName);
        const sig::Signature* b = Named(big, pszName);
        ASSERT_TRUE(a != nullptr && b != nullptr) << pszName;
        // Must come before std::equal, which takes its length from the first body alone and would
        // read past the second if that were shorter.
        ASSERT_EQ(a->nWords, b->nWords);
        EXPECT_TRUE(std::equal(little.Words(*a), little.Words(*a) + a->nWords, big.Words(*b))) << pszName;
    }
}

TEST(LibrarySignatures, ProgramNamedExactlyAndTwinsLeftUnnamed)
{
    analysis::LibraryMatchReport report;
    // The report is filled by the same call that gives the names, so both describe one match.
    const std::map<uint32_t, std::string> names = MatchProgram(ReadPath(kFixtures + "libfixture.a"), {}, &report);
    // leaf (two words) only because big's call names it; stub (three exact
    // words) because a jal reaches it; twin_a and twin_b share one body.
    EXPECT_EQ(names, kProgramNames);
    // The two equal bodies lie at 0x80010078 and 0x8001008C. Each place is reported with both
    // candidate names, and neither place appears among the names above.
    ASSERT_EQ(report.ambiguous.size(), 2u);
    EXPECT_EQ(report.ambiguous[0].nAddress, 0x80010078u);
    EXPECT_EQ(report.ambiguous[0].names, (std::vector<std::string>{"twin_a", "twin_b"}));
    // Four of the five names come from bodies: big, leaf, stub and first_name. The fifth, counter,
    // is data and has no body; it is counted on the next line.
    EXPECT_EQ(report.bodiesPerLibrary, std::vector<uint32_t>{4});
    EXPECT_EQ(report.nDataByReference, 1u);
}

TEST(LibrarySignatures, UserNamesAreNeverReplacedNorRepeated)
{
    // Two separate rules are tried at once: an address the user named takes no library name, and a
    // name the user gave is not used again at another address.
    analysis::UserNames user;
    user.addresses.insert(0x80010040); // big's address, named by the user
    user.names.insert("leaf");         // a name the user gave elsewhere
    std::map<uint32_t, std::string> expected = kProgramNames;
    expected.erase(0x80010040);
    // Nothing in the user's names mentions leaf's address; it loses its name only because the name
    // itself is taken. counter stays expected, although big, whose relocations refer to it, now
    // carries the user's name.
    expected.erase(0x80010064);
    EXPECT_EQ(MatchProgram(ReadPath(kFixtures + "libfixture.a"), user), expected);
}

TEST(LibrarySignatures, ShortBodyWithoutANamedCallerIsNotNamed)
{
    // jal 0x80010008 and its delay slot, then leaf's two words: reached, but
    // nothing named calls it, and two masked words match anywhere.
    const std::vector<uint32_t> words = {0x0C004002, 0, 0x03E00008, 0x24820001};
    // The jal holds 0x4002 in its target field. Shifted left by two that is 0x10008, and with the
    // top four bits of the delay slot's address it gives 0x80010008, which is the third word here
    // and the start of leaf's body.
    const std::string strImage = test_bytes::PackWords(words, test_bytes::Order::Little);
    const analysis::ImageView view = WholeImage(strImage, 0x80010000, true);
    EXPECT_TRUE(analysis::MatchLibraries(ReadPath(kFixtures + "libfixture.a"), view, {}).empty());
}

// A library linked whole keeps functions nothing calls: a body of four
// words or more that one name alone has is named where it lies, called or not.
TEST(LibrarySignatures, LongBodyNothingCallsIsNamed)
{
    std::string strImage = ReadFile(kFixtures + "prog.bin");
    // Guarantees that bytes 8 to 11 exist, so the replacement keeps the image's length and every
    // later address stays where it was.
    ASSERT_GE(strImage.size(), 12u);
    strImage.replace(8, 4, 4, '\0'); // main's call of big (jal 80010040) made a nop
    const analysis::ImageView view = WholeImage(strImage, 0x80010000, true);
    std::map<uint32_t, std::string> names;
    for (const analysis::LibraryName& n : analysis::MatchLibraries(ReadPath(kFixtures + "libfixture.a"), view, {}))
        names[n.nAddress] = n.strName;
    // The full table is still expected: leaf is too short to be named alone, but big still calls
    // it, and big needs no caller of its own.
    EXPECT_EQ(names, kProgramNames);
}

TEST(LibrarySignatures, SignatureFileReadsBackAsTheLibrary)
{
    const sig::SignatureSet set = ReadPath(kFixtures + "libfixture.a");
    // Despite its name, strFile holds the file's contents and not a path; nothing is written to
    // disk here.
    const std::string strFile = sig::WriteSignatureFile(set);
    sig::SignatureSet back;
    std::string strProblem;
    ASSERT_TRUE(
        sig::ReadSignatureFile(reinterpret_cast<const uint8_t*>(strFile.data()), strFile.size(), back, strProblem))
        << strProblem;
    EXPECT_EQ(MatchProgram(back), kProgramNames);
    // Writing the set that was read back must give the same bytes, so reading may neither lose nor
    // reorder anything that the writer puts out.
    EXPECT_EQ(sig::WriteSignatureFile(back), strFile);
    EXPECT_EQ(back.Text(back.Libraries()[0]), "libfixture.a");
}

TEST(LibrarySignatures, DamagedSignatureFilesAreRefusedWhole)
{
    const std::string strFile = sig::WriteSignatureFile(ReadPath(kFixtures + "libfixture.a"));
    // Returns the reader's message for these bytes. It also checks that a refused file leaves
    // nothing in the set, not even strings taken in before the fault was met.
    auto problem = [](const std::string& strBytes) {
        sig::SignatureSet set;
        std::string strProblem;
        const bool bRead =
            sig::ReadSignatureFile(reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size(), set, strProblem);
        EXPECT_TRUE(!bRead && set.Empty() && set.StringCount() == 0) << strBytes.size();
        return strProblem;
    };
    // Tries every length from eight bytes up to one less than the whole, so each possible place
    // for a cut has to be noticed.
    for (size_t n = 8; n < strFile.size(); ++n)
        EXPECT_NE(problem(strFile.substr(0, n)).find("cut short"), std::string::npos) << n;
    std::string other = strFile;
    // Only the version is changed and the rest stays valid, so the message must be about the
    // version and not about damage.
    other[8] = 2;
    EXPECT_EQ(problem(other), "a signature file of version 2; this program reads version 1");
    // A step of seven touches every position within a four-byte word in turn: 12, 19, 26 and 33
    // leave remainders 0, 3, 2 and 1. The exclusive or flips one bit, so the byte is sure to
    // differ. Some problem must be named, but which one depends on the byte that was hit.
    for (size_t n = 12; n < strFile.size(); n += 7) {
        std::string flipped = strFile;
        flipped[n] = static_cast<char>(flipped[n] ^ 0x40);
        EXPECT_FALSE(problem(flipped).empty()) << n;
    }
    EXPECT_EQ(problem(strFile + "x"), "the signature file has 1 bytes behind its end");
}

// The fixture's calls.o, and where its ELF structures lie, for damaging them.
struct ObjectBytes {
    // Owns the object. The pointers that the methods return lead into this string and are void
    // once it is resized or moved.
    std::string bytes;
    // The fields are read and written in the host's own byte order, so this works only where the
    // host and the object agree.
    Elf32_Ehdr* Header() { return reinterpret_cast<Elf32_Ehdr*>(bytes.data()); }
    // Finds a section header by name, or gives null. It follows the object's own offsets without
    // checking them, so it must be called while the header, the section table and the name table
    // are still intact.
    Elf32_Shdr* Section(const char* pszName)
    {
        auto* sh = reinterpret_cast<Elf32_Shdr*>(bytes.data() + Header()->e_shoff);
        // Section names are not in the headers: e_shstrndx picks the section that holds them as
        // text, and each sh_name is an offset into that text.
        const char* pszNames = bytes.data() + sh[Header()->e_shstrndx].sh_offset;
        for (int i = 0; i < Header()->e_shnum; ++i)
            if (std::strcmp(pszNames + sh[i].sh_name, pszName) == 0)
                return &sh[i];
        return nullptr;
    }
    template <class T>
    T* At(uint32_t nOffset)
    {
        // The offset counts bytes from the start of the object, not elements of T. Callers index
        // the result to reach the later entries of a table.
        return reinterpret_cast<T*>(bytes.data() + nOffset);
    }
};

// Copies the member's bytes out of the archive, because strArchive is gone once this returns. If
// the member isn't found, the failure is recorded and an empty object comes back.
ObjectBytes CallsObject()
{
    const std::string strArchive = ReadFile(kFixtures + "libfixture.a");
    std::vector<ArchiveMember> members;
    std::vector<std::string> problems;
    EXPECT_TRUE(
        ReadArchiveMembers(reinterpret_cast<const uint8_t*>(strArchive.data()), strArchive.size(), members, problems));
    for (const ArchiveMember& m : members)
        if (m.strName == "calls.o")
            return {std::string(reinterpret_cast<const char*>(m.pBytes), m.nBytes)};
    ADD_FAILURE() << "no calls.o in the fixture archive";
    return {};
}

TEST(LibrarySignatures, BadObjectsAreRefusedWithTheirCause)
{
    // The damage is a plain function pointer, which a lambda without captures converts to. The
    // cause is only a part of the expected message.
    struct Case {
        const char* name;
        void (*damage)(ObjectBytes&);
        const char* cause;
    };
    // Each entry breaks one thing. Thirty bytes, for instance, are fewer than the 52 of a 32-bit
    // ELF header, and a relocation at 0x1000 lies far beyond big's nine words, which take 36
    // bytes.
    const Case cases[] = {
        {"64-bit", [](ObjectBytes& o) { o.bytes[EI_CLASS] = ELFCLASS64; }, "a 64-bit object"},
        {"other machine", [](ObjectBytes& o) { o.Header()->e_machine = EM_386; }, "machine 3, not MIPS"},
        {"executable", [](ObjectBytes& o) { o.Header()->e_type = ET_EXEC; }, "not a relocatable object"},
        {"cut short", [](ObjectBytes& o) { o.bytes.resize(30); }, "cut short"},
        {"section past the end", [](ObjectBytes& o) { o.Section(".text.big")->sh_offset = 0x7FFFFF00; },
         "lies past the end of the object"},
        {"symbol's section out of range",
         [](ObjectBytes& o) {
             Elf32_Shdr* s = o.Section(".symtab");
             // Starts at 1 because symbol 0 is the reserved null entry in every ELF symbol table.
             for (uint32_t k = 1; k < s->sh_size / sizeof(Elf32_Sym); ++k)
                 o.At<Elf32_Sym>(s->sh_offset)[k].st_shndx = 200;
         },
         "names section 200"},
        {"relocation past its section",
         [](ObjectBytes& o) { o.At<Elf32_Rel>(o.Section(".rel.text.big")->sh_offset)->r_offset = 0x1000; },
         "lies past its section"},
        {"relocation's symbol out of range",
         [](ObjectBytes& o) {
             Elf32_Rel* r = o.At<Elf32_Rel>(o.Section(".rel.text.big")->sh_offset);
             // r_info packs the symbol's index above an eight-bit type. The old type is put back,
             // so that the symbol's number is the only thing wrong.
             r->r_info = ELF32_R_INFO(999, ELF32_R_TYPE(r->r_info));
         },
         "names symbol 999"},
        {"function past its section",
         [](ObjectBytes& o) {
             Elf32_Shdr* s = o.Section(".symtab");
             for (uint32_t k = 1; k < s->sh_size / sizeof(Elf32_Sym); ++k)
                 if (ELF32_ST_TYPE(o.At<Elf32_Sym>(s->sh_offset)[k].st_info) == STT_FUNC)
                     o.At<Elf32_Sym>(s->sh_offset)[k].st_size = 0x10000;
         },
         "runs past its section"},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh object, so no damage carries over into the next one.
        ObjectBytes o = CallsObject();
        // The relocation cases use this section's header without a null check, so its presence is
        // made sure of before the damage is done.
        ASSERT_NE(o.Section(".rel.text.big"), nullptr);
        c.damage(o);
        sig::SignatureSet set;
        std::string strProblem;
        EXPECT_FALSE(ReadObjectSignatures(reinterpret_cast<const uint8_t*>(o.bytes.data()), o.bytes.size(), "calls.o",
                                          set, strProblem))
            << c.name;
        EXPECT_NE(strProblem.find(c.cause), std::string::npos) << c.name << ": " << strProblem;
        // A refused object must add nothing, not even functions that were read before the fault
        // was found.
        EXPECT_TRUE(set.Empty()) << c.name;
    }
}

// Builds the fixed header that stands before each archive member: text fields padded with blanks
// to 16, 12, 6, 6, 8 and 10 characters, then a backquote and a newline. The size is decimal and is
// taken as given, so a test can state a false one.
std::string MemberHeader(const std::string& strName, size_t nSize)
{
    // The fields add up to 58 characters and the two closing ones make 60; the last byte is for
    // the terminating zero.
    char sz[61];
    std::snprintf(sz, sizeof sz, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", strName.c_str(), "0", "0", "0", "644", nSize);
    return sz;
}

TEST(LibrarySignatures, ArchivesWithBadMembersKeepTheGoodOnes)
{
    const std::string obj = CallsObject().bytes;
    // Archive members start at even offsets. After an odd size one newline fills the gap, and it
    // is not counted in the member's size.
    const std::string pad = obj.size() % 2 != 0 ? "\n" : "";
    struct Case {
        const char* name;
        std::string archive;
        size_t nMembers;
        const char* problem; // empty: none
    };
    // In the GNU form the member named // is a table of long names, and /0 means the name at
    // offset 0 in it. In the BSD form #1/8 says that the first eight bytes of the data are the
    // name, so the stated size is the object's plus eight; eight is even, so the same padding
    // still fits.
    const Case cases[] = {
        {"GNU names",
         "!<arch>\n" + MemberHeader("//", 10) + "calls.o/\n\n" + MemberHeader("/0", obj.size()) + obj + pad, 1, ""},
        {"zero byte in a long name",
         "!<arch>\n" + MemberHeader("//", 10) + std::string("calls.o\0x/", 10) + MemberHeader("/0", obj.size()) + obj +
             pad,
         1, ""},
        {"BSD name", "!<arch>\n" + MemberHeader("#1/8", obj.size() + 8) + std::string("calls.o\0", 8) + obj + pad, 1,
         ""},
        {"long name outside its table", "!<arch>\n" + MemberHeader("/99", obj.size()) + obj + pad, 0,
         "points outside the archive's table of long names"},
        {"BSD name longer than the member", "!<arch>\n" + MemberHeader("#1/99999", obj.size()) + obj + pad, 0,
         "exceeds the member"},
        {"size past the end",
         "!<arch>\n" + MemberHeader("calls.o/", obj.size()) + obj + pad + MemberHeader("next.o/", 100000) + obj, 1,
         "runs past the end of the archive"},
        {"no header", "!<arch>\n" + MemberHeader("calls.o/", obj.size()) + obj + pad + std::string(60, 'x'), 1,
         "not a member header"},
        {"header cut short", "!<arch>\n" + MemberHeader("calls.o/", obj.size()) + obj + pad + "calls", 1,
         "its header is cut short"},
    };
    for (const Case& c : cases) {
        std::vector<ArchiveMember> members;
        std::vector<std::string> problems;
        // The call succeeds even when a member is bad. Such faults are told through problems, and
        // the members that could be read are still delivered.
        ASSERT_TRUE(
            ReadArchiveMembers(reinterpret_cast<const uint8_t*>(c.archive.data()), c.archive.size(), members, problems))
            << c.name;
        EXPECT_EQ(members.size(), c.nMembers) << c.name;
        if (c.nMembers != 0) {
            // The name must come out the same from every form, without the closing slash or zero
            // byte.
            EXPECT_EQ(members[0].strName, "calls.o") << c.name;
        }
        // The message after the check is built only when the check fails, so front() is not called
        // on an empty list.
        if (*c.problem == '\0')
            EXPECT_TRUE(problems.empty()) << c.name << ": " << problems.front();
        else
            EXPECT_TRUE(problems.size() == 1 && problems[0].find(c.problem) != std::string::npos) << c.name;
    }
    std::vector<ArchiveMember> members;
    std::vector<std::string> problems;
    // A thin archive only names its members' files and does not hold their contents, so it is
    // refused as a whole and not member by member.
    const std::string thin = "!<thin>\n";
    EXPECT_FALSE(ReadArchiveMembers(reinterpret_cast<const uint8_t*>(thin.data()), thin.size(), members, problems));
}

TEST(LibrarySignatures, PathsDirectoriesAndTheirProblems)
{
    TempDir dir;
    // A directory: its archive and signature file read, text and subdirectories passed over.
    std::filesystem::create_directory(dir.File("libs"));
    std::filesystem::copy_file(kFixtures + "libfixture.a", dir.File("libs/libfixture.a"));
    WriteFile(dir.File("libs/README"), "not a library\n");
    // The link leads back to the directory that contains it. Following it would read the same
    // files again and again, so this also shows that links to directories are not entered.
    std::filesystem::create_directory_symlink(dir.File("libs"), dir.File("libs/loop"));
    std::vector<std::string> warnings;
    EXPECT_EQ(MatchProgram(ReadPath(dir.File("libs"), &warnings)), kProgramNames);
    EXPECT_TRUE(warnings.empty());

    std::filesystem::create_directory(dir.File("empty"));
    // Only the warning matters here. ReadPath still expects success, so an empty directory is a
    // warning and not an error.
    ReadPath(dir.File("empty"), &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], dir.File("empty") + ": no objects, archives or signature files in this directory");

    // A damaged member is skipped with its name; the archive's other members stay.
    std::string archive = ReadFile(kFixtures + "libfixture.a");
    // The search starts at the member's own name, so the first ELF behind it belongs to calls.o.
    // Stepping back one byte reaches the 0x7F that opens the object, from which EI_CLASS is
    // counted.
    const size_t nAt = archive.find("ELF", archive.find("calls.o/")) - 1;
    archive[nAt + EI_CLASS] = ELFCLASS64;
    WriteFile(dir.File("damaged.a"), archive);
    const sig::SignatureSet set = ReadPath(dir.File("damaged.a"), &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              dir.File("damaged.a") + "(calls.o): a 64-bit object: only 32-bit MIPS objects are read; skipped");
    EXPECT_NE(Named(set, "twin_a"), nullptr);
    // big came from the damaged member and must be gone, while twin_a above is still there.
    EXPECT_EQ(Named(set, "big"), nullptr);

    // These paths must fail outright, unlike the ones above that only warn. Paths a and b are
    // links to each other, so opening either can never reach a file.
    struct Case {
        std::string path;
        const char* cause;
    };
    ::symlink(dir.File("b").c_str(), dir.File("a").c_str());
    ::symlink(dir.File("a").c_str(), dir.File("b").c_str());
    // The set from the damaged archive is itself valid, so the cut at 50 bytes is the only fault
    // in this file.
    WriteFile(dir.File("cut.sig"), sig::WriteSignatureFile(set).substr(0, 50));
    const Case cases[] = {
        {dir.File("missing"), "No such file or directory"},
        {dir.File("a"), "Too many levels of symbolic links"},
        {dir.File("libs/README"), "not an ELF object, an ar archive or a signature file"},
        {dir.File("cut.sig"), "cut short"},
    };
    for (const Case& c : cases) {
        sig::SignatureSet none;
        std::string strFile, strCause;
        EXPECT_FALSE(ReadSignaturePath(c.path, none, warnings, strFile, strCause)) << c.path;
        EXPECT_EQ(strFile, c.path);
        EXPECT_NE(strCause.find(c.cause), std::string::npos) << c.path << ": " << strCause;
    }
}

class LibraryNamesCli : public testing::Test {
protected:
    // Runs the program with -q and sends its standard output to a file in the test's directory.
    // Arguments go through a shell, so callers must quote each path. The result is compared with
    // 0, 1 or 2 by the tests, and standard error is handed over when pStderr is given.
    int Run(const std::string& strArgs, std::string* pStderr = nullptr)
    {
        return RunCli("-q " + strArgs + " >" + Quote(m_dir.File("stdout")), pStderr);
    }
    std::string Image() const { return Quote(kFixtures + "prog.bin"); }
    // The test framework builds a new fixture object for each test, so no test sees the files of
    // another.
    TempDir m_dir;
};

TEST_F(LibraryNamesCli, EveryOutputGetsTheNamesAndASignatureFileGivesTheSame)
{
    const std::string strLib = Quote(kFixtures + "libfixture.a");
    const std::string strSig = m_dir.File("fixture.sig");
    ASSERT_EQ(Run("--make-signatures " + Quote(strSig) + " " + strLib), 0);
    std::string err;
    ASSERT_EQ(Run("-l -b 80010000 -o " + Quote(m_dir.File("a.asm")) + " --signatures " + strLib + " " + Image()), 0);
    ASSERT_EQ(
        Run("-W -l -b 80010000 -o " + Quote(m_dir.File("b.asm")) + " --signatures " + Quote(strSig) + " " + Image(),
            &err),
        0);
    const std::string strListing = ReadFile(m_dir.File("a.asm"));
    EXPECT_NE(strListing.find("jal     0x80010040              ;big"), std::string::npos);
    EXPECT_NE(strListing.find("; stub\r\n"), std::string::npos);
    // The listings must agree byte for byte, whether the names came from the archive or from the
    // signature file made of it.
    EXPECT_EQ(strListing, ReadFile(m_dir.File("b.asm")));
    // The report calls the library libfixture.a although the run was given fixture.sig, because
    // the signature file carries the library's own name. The counts are the same as in the
    // matcher's test: four bodies and one data address.
    EXPECT_EQ(err, "library names: 4 functions named from their bodies (libfixture.a 4); 0 functions and 1 data "
                   "addresses from their users' relocations\n"
                   "library names: 80010078 left unnamed: its body is that of twin_a, twin_b\n"
                   "library names: 8001008C left unnamed: its body is that of twin_a, twin_b\n");

    ASSERT_EQ(
        Run("--format gas -l -b 80010000 -o " + Quote(m_dir.File("p.s")) + " --signatures " + strLib + " " + Image()),
        0);
    EXPECT_NE(ReadFile(m_dir.File("p.s")).find("\nbig:\n"), std::string::npos);
    ASSERT_EQ(
        Run("--suggest-def " + Quote(m_dir.File("p.def")) + " -l -b 80010000 --signatures " + strLib + " " + Image()),
        0);
    const std::string strDef = ReadFile(m_dir.File("p.def"));
    // The newlines on both sides make each entry a whole line, so a longer name that merely starts
    // with big would not pass.
    for (const char* pszLine : {"\n80010040 big\n", "\n80010064 leaf\n", "\n800100C0 counter\n"})
        EXPECT_NE(strDef.find(pszLine), std::string::npos) << pszLine;

    // A symbol file's name stays; the library's is not given a second time.
    WriteFile(m_dir.File("user.sym"), "80010040 MyBig\n");
    ASSERT_EQ(Run("-l -b 80010000 -o " + Quote(m_dir.File("c.asm")) + " --symbols " + Quote(m_dir.File("user.sym")) +
                  " --signatures " + strLib + " " + Image()),
              0);
    EXPECT_NE(ReadFile(m_dir.File("c.asm")).find(";MyBig"), std::string::npos);
    // The search is for the semicolon and the name together and minds case, so ;MyBig does not
    // count as a hit.
    EXPECT_EQ(ReadFile(m_dir.File("c.asm")).find(";big"), std::string::npos);
}

// The libraries are matched while the listing's first pass runs; their
// names still come before the run's own (--data-refs gives D_ names).
TEST_F(LibraryNamesCli, LibraryNamesRankBeforeTheRunsOwn)
{
    const std::string strLib = Quote(kFixtures + "libfixture.a");
    ASSERT_EQ(
        Run("--data-refs -l -b 80010000 -o " + Quote(m_dir.File("a.asm")) + " --signatures " + strLib + " " + Image()),
        0);
    const std::string strListing = ReadFile(m_dir.File("a.asm"));
    // big loads 0x80010000 into the upper half and adds 0xc0 in this lw, which gives 0x800100C0,
    // the address of counter. The run's own name for it would be D_800100C0, which must not
    // appear.
    EXPECT_NE(strListing.find("lw      $a0,0xc0($v0)           ;counter"), std::string::npos);
    EXPECT_EQ(strListing.find("D_800100C0"), std::string::npos);
}

TEST_F(LibraryNamesCli, AnUnreadableLibraryStopsTheRun)
{
    std::string err;
    const std::string strMissing = m_dir.File("missing.a");
    EXPECT_EQ(
        Run("-l -b 80010000 -o " + Quote(m_dir.File("a.asm")) + " --signatures " + Quote(strMissing) + " " + Image(),
            &err),
        1);
    EXPECT_EQ(err, "vorentix-cli: " + strMissing + ": No such file or directory\n");
    // The failure has to come before the listing is opened, so that no empty or partial output is
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("a.asm")));
    // Only the output path is given and no library to read. That is a mistake in the command line
    // and ends with 2, where a file that can't be read ends with 1.
    EXPECT_EQ(Run("--make-signatures " + Quote(m_dir.File("x.sig")), &err), 2);
    EXPECT_NE(err.find("--make-signatures needs a PATH"), std::string::npos);
}

// The matcher's index of accepted bodies against a walk over every bit: bits
// at the edges of a word and of a summary word, runs far apart, none at all.
TEST(LibraryMatchBits, NextAndPreviousAgreeWithAWalk)
{
    // One summary word stands for 64 words of 64 bits, which is 4096 bits. The size is three such
    // spans and 100 bits more, so the last word and the last summary word are both only partly
    // used.
    constexpr size_t kBits = 3 * 4096 + 100;
    constexpr size_t npos = analysis::CBitIndex::npos;
    const std::vector<std::vector<size_t>> layouts = {
        {}, {0}, {kBits - 1}, {63, 64, 4095, 4096}, {5, 4096 * 2 + 7}, {0, 127, 128, 4160, 8191, 8192, kBits - 1},
    };
    for (const std::vector<size_t>& bits : layouts) {
        analysis::CBitIndex index;
        index.Resize(kBits);
        std::vector<bool> set(kBits, false);
        for (const size_t n : bits) {
            index.Set(n);
            set[n] = true;
        }
        // The walk: the first set bit at or after each position, the last at or before it.
        std::vector<size_t> next(kBits + 1, npos), previous(kBits, npos);
        // Counts down to 0 without the unsigned index wrapping below it. The extra entry at kBits
        // stays npos, so the last position can look one further without a special case.
        for (size_t k = kBits; k-- > 0;)
            next[k] = set[k] ? k : next[k + 1];
        for (size_t k = 0; k < kBits; ++k)
            previous[k] = set[k] ? k : k == 0 ? npos : previous[k - 1];
        for (size_t i = 0; i < kBits; ++i) {
            ASSERT_EQ(index.Test(i), set[i]) << i;
            // The ranges cover one bit, more than one word, more than one summary word, and an end
            // beyond the index itself.
            for (const size_t nRange : {size_t{1}, size_t{70}, size_t{5000}, 2 * kBits}) {
                const size_t nEnd = i + nRange;
                // Next gives the end of the range when no bit is found, not npos. With bits 5 and
                // 8199, a search from 6 over 70 places ends at 76 and returns 76; over 2 * kBits
                // places it returns 8199.
                ASSERT_EQ(index.Next(i, nEnd), std::min(next[i], nEnd)) << "next from " << i << " over " << nRange;
                // The range ends at i and includes both ends, hence the plus one; near the start
                // it is held at 0, since the unsigned subtraction would wrap.
                const size_t nBegin = i >= nRange ? i - nRange + 1 : 0;
                // Previous gives npos when the range is empty of bits. With bit 5 set and 70
                // places, a search from 74 reaches down to 5 and finds it, while one from 75 stops
                // at 6 and finds nothing.
                const size_t nExpected = previous[i] != npos && previous[i] >= nBegin ? previous[i] : npos;
                ASSERT_EQ(index.Previous(i, nBegin), nExpected) << "previous from " << i << " down to " << nBegin;
            }
        }
    }
}

} // namespace
