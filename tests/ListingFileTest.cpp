// The listing file's buffering: every byte arrives in order, and a failed write is reported.
#include "platform/ListingFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Sizes around the buffers: nothing handed over, exactly one buffer, several
// buffers in short lines, and a piece larger than any buffer between lines.
TEST(ListingFileTest, EveryByteArrivesInOrder)
{
    TempDir dir;
    struct Case {
        size_t nLines;
        size_t nLineLength;
        size_t nHugePiece;
    };
    for (const Case& c : {Case{3, 40, 0}, Case{1, 1u << 20, 0}, Case{200000, 45, 0}, Case{1000, 45, 5u << 20}}) {
        const std::string strPath = dir.File("out.asm");
        std::string strExpected;
        {
            CListingFile file(strPath);
            for (size_t i = 0; i < c.nLines; ++i) {
                std::string strLine(c.nLineLength, static_cast<char>('A' + i % 26));
                strLine.replace(0, std::min(strLine.size(), std::to_string(i).size()), std::to_string(i));
                if (c.nHugePiece != 0 && i == c.nLines / 2)
                    strLine += std::string(c.nHugePiece, 'h');
                file.Write(strLine.data(), strLine.size());
                strExpected += strLine;
            }
            ASSERT_TRUE(file.Close());
            EXPECT_TRUE(file.Close()) << "closing twice";
        }
        EXPECT_EQ(ReadFile(strPath), strExpected) << c.nLines << " lines";
    }
}

// A full device fails the first write; the errno must survive the writes
// dropped after it, whether the failure comes with the first flush or only
// at the close.
TEST(ListingFileTest, TheFirstFailureIsReportedAndNothingHangs)
{
    for (size_t nBytes : {size_t{100}, size_t{20} << 20}) {
        CListingFile file("/dev/full");
        const std::string strLine(1000, 'x');
        for (size_t n = 0; n < nBytes; n += strLine.size())
            file.Write(strLine.data(), strLine.size());
        EXPECT_FALSE(file.Close()) << nBytes;
        EXPECT_EQ(file.Errno(), ENOSPC) << nBytes;
        EXPECT_TRUE(file.Failed());
    }
}

// Destroyed without Close with a full buffer pending: the destructor
// flushes it and the file is complete.
TEST(ListingFileTest, DestructionWritesWhatWasHandedOver)
{
    TempDir dir;
    const std::string strPath = dir.File("out.asm");
    const std::string strLine(4096, 'y');
    {
        CListingFile file(strPath);
        for (int i = 0; i < 1000; ++i)
            file.Write(strLine.data(), strLine.size());
    }
    EXPECT_EQ(ReadFile(strPath).size(), 1000u * strLine.size());
}

// A listing written where an older one lies holds only the new bytes once
// closed or destroyed, whether the old one was longer, shorter or empty, and
// also when nothing new was written (a job cancelled in its first pass).
TEST(ListingFileTest, NothingOfAPreviousListingRemains)
{
    TempDir dir;
    const std::string strPath = dir.File("out.asm");
    struct Case {
        size_t nOld;
        size_t nNew;
        bool bClose;
    };
    for (const Case& c : {Case{3u << 20, 100, true}, Case{3u << 20, 100, false}, Case{10, 5u << 20, true},
                          Case{5000, 0, false}, Case{0, 7, true}}) {
        WriteFile(strPath, std::string(c.nOld, 'o'));
        const std::string strNew(c.nNew, 'n');
        {
            CListingFile file(strPath);
            file.Write(strNew.data(), strNew.size());
            if (c.bClose) {
                ASSERT_TRUE(file.Close());
            }
        }
        EXPECT_EQ(ReadFile(strPath), strNew) << c.nOld << " old bytes, " << c.nNew << " new";
    }
}

} // namespace

namespace {

// The listing replaces the previous one only when closed: its mode stays
// (a new one gets 0666 less the umask), a symlink keeps pointing at it,
// and a discarded listing leaves the previous one and no temporary.
TEST(ListingFileTest, ThePreviousListingIsReplacedWholeOrNotAtAll)
{
    TempDir dir;
    const std::string strPath = dir.File("out.asm");
    const mode_t nMask = ::umask(022);
    struct Case {
        const char* name;
        int nOldMode; // -1: no previous listing
        bool bLink;   // written through a symlink to the listing
        bool bDiscard;
        int nMode; // afterwards
    };
    for (const Case& c : {Case{"new", -1, false, false, 0644}, Case{"kept mode", 0600, false, false, 0600},
                          Case{"through a link", 0640, true, false, 0640}, Case{"discarded", 0640, false, true, 0640},
                          Case{"new, discarded", -1, false, true, -1}}) {
        std::filesystem::remove(strPath);
        std::filesystem::remove(dir.File("link.asm"));
        if (c.nOldMode >= 0) {
            WriteFile(strPath, "old");
            ::chmod(strPath.c_str(), static_cast<mode_t>(c.nOldMode));
        }
        if (c.bLink)
            std::filesystem::create_symlink(strPath, dir.File("link.asm"));
        {
            CListingFile file(c.bLink ? dir.File("link.asm") : strPath);
            file.Write("new", 3);
            EXPECT_EQ(c.nOldMode >= 0 ? ReadFile(strPath) : "", c.nOldMode >= 0 ? "old" : "") << c.name;
            if (c.bDiscard)
                file.Discard();
            else
                EXPECT_TRUE(file.Close()) << c.name;
        }
        struct stat st {};
        const bool bExists = ::stat(strPath.c_str(), &st) == 0;
        EXPECT_EQ(bExists ? static_cast<int>(st.st_mode & 07777) : -1, c.nMode) << c.name;
        if (bExists) {
            EXPECT_EQ(ReadFile(strPath), c.bDiscard ? "old" : "new") << c.name;
        }
        if (c.bLink) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.asm"))) << c.name;
        }
        size_t nFiles = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.File("")))
            ++nFiles;
        EXPECT_EQ(nFiles, (bExists ? 1u : 0u) + (c.bLink ? 1u : 0u)) << c.name << ": a temporary was left";
    }
    ::umask(nMask);
}

} // namespace
