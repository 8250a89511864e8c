// Test helpers.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

// Gives the tests scratch folders, whole-file reads and writes, code images generated from a seed,
// and a text comparison with a short report. A TempDir deletes its folder with everything in it
// when it goes, so files named through it must be read before that. The image generators take no
// outside state: the same arguments give the same bytes.
const char kExampleListing[] = ";  80010010,  \r\n"
                               "; MainLoop\r\n"
                               "80010000 27BDFFE8   addiu   $sp,$sp,-0x18\r\n"
                               "80010004 AFBF0010   sw      $ra,0x10($sp)\r\n"
                               "80010008 0C004010   jal     0x80010040              ;InitPad\r\n"
                               "8001000C 00000000   nop\r\n"
                               "80010010 1000FFFB   beq     $0,$0,0x80010000        ;MainLoop\r\n"
                               "80010014 FC000000   \r\n";

TempDir::TempDir()
{
    std::random_device rd;
    // The process id and a random number keep the folders of tests running at once apart.
    m_path = std::filesystem::temp_directory_path() /
             ("vorentix-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    // With an error_code a failed removal is ignored; an exception leaving the destructor would
    // end the process.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void WriteFile(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
}

std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string RandomCodeImage(size_t nSize, uint32_t nSeed, bool bLittleEndian)
{
    std::string image(nSize, '\0');
    uint32_t x = nSeed;
    for (char& ch : image)
        ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    // Every 20 bytes is every fifth word. At i = 20 the target field is 0x00010100 >> 2 = 0x4040,
    // so the word is 0x0C004040, a jal to 0x80010100.
    for (size_t i = 0; i + 4 <= image.size(); i += 20) {
        const uint32_t word = 0x0C000000u | ((0x00010000u + (i / 20 % 8) * 0x100u) >> 2);
        test_bytes::PutBytes(image.data() + i, word, 4,
                             bLittleEndian ? test_bytes::Order::Little : test_bytes::Order::Big);
    }
    return image;
}

std::string BranchImage(size_t nSize, uint32_t nSeed)
{
    std::string image(nSize, '\0');
    std::mt19937 random(nSeed);
    for (size_t i = 0; i + 4 <= image.size(); i += 4) {
        const uint32_t word = (i / 4) % 3 == 0 ? 0x10000000u | (random() & 0xFFFF) : random();
        test_bytes::PutBytes(image.data() + i, word, 4, test_bytes::Order::Big);
    }
    return image;
}

testing::AssertionResult SameText(const std::string& strActual, const std::string& strExpected)
{
    if (strActual == strExpected)
        return testing::AssertionSuccess();
    const size_t nAt = std::mismatch(strActual.begin(), strActual.end(), strExpected.begin(), strExpected.end()).first -
                       strActual.begin();
    // Without a line break before nAt, rfind gives npos, and adding 1 wraps it to 0. For "a\nbc"
    // against "a\nbd", nAt is 3 and the line starts at 2.
    const size_t nLineStart = nAt == 0 ? 0 : strActual.rfind('\n', nAt - 1) + 1;
    const auto lineAt = [nLineStart](const std::string& str) {
        // The start lies in the common part, so it is valid in both texts. On a last line without
        // a break the difference is huge and the 200 caps it.
        return str.substr(nLineStart, std::min<size_t>(str.find('\n', nLineStart) - nLineStart, 200));
    };
    return testing::AssertionFailure() << "texts part at line "
                                       << std::count(strActual.begin(), strActual.begin() + nLineStart, '\n') + 1
                                       << " (byte " << nAt << ")\n  actual:   " << lineAt(strActual)
                                       << "\n  expected: " << lineAt(strExpected) << "\n  lengths " << strActual.size()
                                       << " and " << strExpected.size() << " bytes";
}
