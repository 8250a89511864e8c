// --data-refs through the front end: whole listings of small images, where the
// instruction that completes a data address names it as a branch names its
// target, and a data label lists those instructions before it.
#include "ExecutableFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// lui s0,%hi(D); lw v0,%lo(D)(s0); lui a0,%hi(D+8); jal f; addiu a0,a0,%lo(D+8)
// (the delay slot); sw v0,%lo(D+4)(s0) behind the call (s0 is saved across it);
// jr ra; nop. f: jr ra; nop. Then padding and the data at D = 80010040.
const std::vector<uint32_t> kPairs = {0x3C108001, 0x8E020040, 0x3C048001, 0x0C004008, 0x24840048,
                                      0xAE020044, 0x03E00008, 0x00000000, 0x03E00008, 0x00000000,
                                      0,          0,          0,          0,          0,
                                      0,          0x12345678, 0x9ABCDEF0, 0x0BADF00D};

// The names stand in the column of a branch target's name; the data labels
// list the completing instructions (the lui halves refer to nothing).
const char kPairsListing[] = "80010000 3C108001   lui     $s0,0x8001\r\n"
                             "80010004 8E020040   lw      $v0,0x40($s0)           ;D_80010040\r\n"
                             "80010008 3C048001   lui     $a0,0x8001\r\n"
                             "8001000C 0C004008   jal     0x80010020\r\n"
                             "80010010 24840048   addiu   $a0,$a0,0x48            ;D_80010048\r\n"
                             "80010014 AE020044   sw      $v0,0x44($s0)           ;D_80010044\r\n"
                             "80010018 03E00008   jr      $ra\r\n"
                             "8001001C 00000000   nop\r\n"
                             ";  8001000C,  \r\n"
                             "80010020 03E00008   jr      $ra\r\n"
                             "80010024 00000000   nop\r\n"
                             "80010028 00000000   nop\r\n"
                             "8001002C 00000000   nop\r\n"
                             "80010030 00000000   nop\r\n"
                             "80010034 00000000   nop\r\n"
                             "80010038 00000000   nop\r\n"
                             "8001003C 00000000   nop\r\n"
                             ";  80010004,  \r\n"
                             "; D_80010040\r\n"
                             "80010040 12345678   beq     $s1,$s4,0x80025a24\r\n"
                             ";  80010014,  \r\n"
                             "; D_80010044\r\n"
                             "80010044 9ABCDEF0   lwr     $gp,-0x2110($s5)\r\n"
                             ";  80010010,  \r\n"
                             "; D_80010048\r\n"
                             "80010048 0BADF00D   j       0x8eb7c034\r\n";

TEST(DataRefsCli, CompletingInstructionsNameTheirData)
{
    TempDir dir;
    const std::string strImage = dir.File("pairs.bin");
    WriteFile(strImage, test_bytes::PackWords(kPairs, test_bytes::Order::Little));
    const std::string strCli = std::string(VORENTIX_CLI) + " -q -l -b 80010000 ";
    std::string err;
    ASSERT_EQ(RunCommand(strCli + "--data-refs -o " + Quote(dir.File("refs.asm")) + " " + Quote(strImage), &err), 0)
        << err;
    EXPECT_EQ(ReadFile(dir.File("refs.asm")), kPairsListing);

    // Without the option not a byte of it shows.
    ASSERT_EQ(RunCommand(strCli + "-o " + Quote(dir.File("plain.asm")) + " " + Quote(strImage), &err), 0) << err;
    EXPECT_EQ(ReadFile(dir.File("plain.asm")).find("D_"), std::string::npos);
}

// $gp's value from a console executable's header: a $gp-relative load names its data.
TEST(DataRefsCli, GpFromTheExecutableHeader)
{
    TempDir dir;
    exe_fixture::ConsoleExe exe; // $gp 80018000, text at 80010000
    // lw v0,-0x7FC0(gp) -> 80010040; jr ra; nop; then padding and data.
    exe.text = {0x8F828040, 0x03E00008, 0x00000000};
    exe.text.resize(16, 0);
    exe.text.insert(exe.text.end(), {0x12345678, 0x9ABCDEF0});
    const std::string strImage = dir.File("game.exe");
    WriteFile(strImage, exe.Bytes());
    std::string err;
    ASSERT_EQ(RunCli("-q --data-refs -o " + Quote(dir.File("game.asm")) + " " + Quote(strImage), &err), 0) << err;
    const std::string listing = ReadFile(dir.File("game.asm"));
    EXPECT_NE(listing.find("80010000 8F828040   lw      $v0,-0x7fc0($gp)        ;D_80010040\r\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find(";  80010000,  \r\n; D_80010040\r\n80010040 "), std::string::npos) << listing;

    // The suggestion reads the same header.
    ASSERT_EQ(RunCli("-q --suggest-def " + Quote(dir.File("game.def")) + " " + Quote(strImage), &err), 0) << err;
    EXPECT_NE(ReadFile(dir.File("game.def")).find("\n80010040 D_80010040\n"), std::string::npos)
        << ReadFile(dir.File("game.def"));
}

} // namespace
