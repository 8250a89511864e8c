// Our decoder against GNU objdump (mips:3000), word by word, after normalising notation.
#include "TestSupport.h"
#include "decoder/Decoder.h"
#include "decoder/DecoderTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// The listed words run across 0x90000000, so some jumps take the next
// segment's top bits.
constexpr uint32_t kBase = 0x8FF00000u;
constexpr const char* kObjdump = "mipsel-linux-gnu-objdump";

// clang-format off
uint32_t Op(uint32_t w) { return w >> 26; }
uint32_t Rs(uint32_t w) { return (w >> 21) & 31; }
uint32_t Rt(uint32_t w) { return (w >> 16) & 31; }
uint32_t Funct(uint32_t w) { return w & 63; }
bool Co(uint32_t w) { return (w >> 25) & 1; }
// clang-format on

// Every primary opcode, SPECIAL funct, REGIMM rt, coprocessor rs, system
// coprocessor function and geometry command, each with random other fields,
// then random words; a fixed seed keeps the set the same from run to run.
std::vector<uint32_t> WordsToCompare()
{
    std::mt19937 rng(0x5EED2024u);
    // Half the fields zeroed, so that rows demanding zero fields come up often.
    auto random = [&] {
        uint32_t w = rng();
        for (uint32_t field : {0x03E00000u, 0x001F0000u, 0x0000F800u, 0x000007C0u})
            if (rng() & 1)
                w &= ~field;
        return w;
    };
    std::vector<uint32_t> words;
    for (uint32_t op = 0; op < 64; ++op)
        for (int i = 0; i < 512; ++i)
            words.push_back((op << 26) | (random() & 0x03FFFFFF));
    for (uint32_t funct = 0; funct < 64; ++funct)
        for (int i = 0; i < 512; ++i)
            words.push_back((random() & 0x03FFFFC0) | funct);
    for (uint32_t rt = 0; rt < 32; ++rt)
        for (int i = 0; i < 512; ++i)
            words.push_back((1u << 26) | (random() & 0x03E0FFFF) | (rt << 16));
    for (uint32_t op = 16; op < 20; ++op)
        for (uint32_t rs = 0; rs < 32; ++rs)
            for (int i = 0; i < 128; ++i)
                words.push_back((op << 26) | (rs << 21) | (random() & 0x001FFFFF));
    for (uint32_t funct = 0; funct < 64; ++funct) {
        words.push_back(0x42000000u | funct);
        for (int i = 0; i < 64; ++i)
            words.push_back(0x42000000u | (random() & 0x01FFFFC0) | funct);
    }
    for (uint32_t command :
         {0x0100001u, 0x0200030u, 0x0400012u, 0x0600029u, 0x0700010u, 0x0900011u, 0x0A00028u, 0x0C0001Eu,
          0x0D00020u, 0x0E00013u, 0x0F00016u, 0x0F0002Au, 0x100001Bu, 0x110003Fu, 0x1200014u, 0x130001Cu,
          0x1400006u, 0x150002Du, 0x160002Eu, 0x170000Cu, 0x190003Du, 0x1A0003Eu})
        for (uint32_t form = 0; form < 32; ++form)
            words.push_back(0x4A000000u | command | (form & 1) << 19 | (form & 2) << 9 |
                            (form & 4 ? rng() & 0x7E000 : 0));
    for (int i = 0; i < 100000; ++i)
        words.push_back(rng());
    for (int i = 0; i < 100000; ++i)
        words.push_back(random());
    return words;
}

// Numbers in either notation ("0x10", "-0x8000", "16", "-32768") as decimal.
bool AsDecimal(const std::string& token, std::string& out)
{
    const bool negative = !token.empty() && token[0] == '-';
    const std::string digits = token.substr(negative ? 1 : 0);
    const bool hex = digits.rfind("0x", 0) == 0;
    const std::string body = hex ? digits.substr(2) : digits;
    if (body.empty() || body.find_first_not_of(hex ? "0123456789abcdef" : "0123456789") != std::string::npos)
        return false;
    const long long value = std::stoll(body, nullptr, hex ? 16 : 10);
    out = std::to_string(negative ? -value : value);
    return true;
}

std::vector<std::string> SplitOperands(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text + ",") {
        if (c == ',' || c == '(' || c == ')') {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else if (c != ' ') {
            token += c;
        }
    }
    return tokens;
}

std::string Join(const std::string& mnemonic, const std::vector<std::string>& operands)
{
    std::string s = mnemonic;
    for (size_t i = 0; i < operands.size(); ++i)
        s += (i == 0 ? " " : ",") + operands[i];
    return s;
}

// Every register name we print, as its register number; a named cp0 select
// other than 0 keeps its select as the assembler writes it ("12,1").
const std::map<std::string, std::string>& OurRegisterNumbers()
{
    static const std::map<std::string, std::string> numbers = [] {
        const DecoderTables& t = g_decoderTables;
        std::map<std::string, std::string> m;
        for (int i = 0; i < 32; ++i) {
            for (const char* name :
                 {t.gprNames[i], t.fprNames[i], t.fcrNames[i], t.cop2DataNames[i], t.cop2ControlNames[i]})
                m[name] = std::to_string(i);
        }
        for (int i = 0; i < 256; ++i) {
            if (t.cp0Names[i] != nullptr)
                m[t.cp0Names[i]] = std::to_string(i / 8) + (i % 8 != 0 ? "," + std::to_string(i % 8) : "");
        }
        return m;
    }();
    return numbers;
}

// Our text as mnemonic and operands with registers as numbers and numbers
// in decimal; "" when the word gave no text.
std::string NormaliseOurs(const std::string& text)
{
    const size_t space = text.find(' ');
    std::vector<std::string> operands;
    for (const std::string& token : SplitOperands(space == std::string::npos ? "" : text.substr(space))) {
        std::string value;
        const auto named = OurRegisterNumbers().find(token);
        if (named != OurRegisterNumbers().end())
            value = named->second;
        else if (token[0] == '$')
            value = token.substr(1); // cp0 register without a name
        else if (!AsDecimal(token, value))
            value = token;
        operands.push_back(value);
    }
    const std::string mnemonic = text.substr(0, space);
    // sdbbp prints its code in bare hexadecimal digits.
    if (mnemonic == "sdbbp" && operands.size() == 1)
        operands[0] = std::to_string(std::stoll(operands[0], nullptr, 16));
    return Join(mnemonic, operands);
}

// objdump's instruction (mnemonic, a tab, operands) the same way, with its
// own forms turned into ours: neg is sub from $0 (objdump keeps that alias
// even without aliases), one-operand jalr links $31, break splits its code
// in two, div and divu name $0 as destination, c0..c3 are copN.
std::string NormaliseObjdump(const std::string& mnemonic, const std::string& operandText)
{
    if (mnemonic == ".word")
        return "";
    std::vector<std::string> operands;
    for (std::string token : SplitOperands(operandText)) {
        if (token.rfind("$f", 0) == 0)
            token = token.substr(2);
        else if (token[0] == '$')
            token = token.substr(1);
        else if (token == "c1_fir")
            token = "0";
        else if (token == "c1_fcsr")
            token = "31";
        std::string value;
        operands.push_back(AsDecimal(token, value) ? value : token);
    }
    std::string m = mnemonic;
    if (m.size() == 2 && m[0] == 'c' && m[1] >= '0' && m[1] <= '3')
        m = std::string("cop") + m[1];
    if ((m == "neg" || m == "negu") && operands.size() == 2) {
        m = m == "neg" ? "sub" : "subu";
        operands.insert(operands.begin() + 1, "0");
    }
    if (m == "jalr" && operands.size() == 1)
        operands.insert(operands.begin(), "31");
    if ((m == "div" || m == "divu") && operands.size() == 3 && operands[0] == "0")
        operands.erase(operands.begin());
    if ((m == "tgei" || m == "tgeiu") && operands.size() == 2)
        operands[1] = std::to_string(static_cast<uint32_t>(std::stoll(operands[1])));
    if ((m == "syscall" || m == "break" || m == "sdbbp") && operands.empty())
        operands.push_back("0");
    if (m == "break") {
        const long long high = std::stoll(operands[0]);
        const long long low = operands.size() > 1 ? std::stoll(operands[1]) : 0;
        operands = {std::to_string(operands.size() > 1 ? high << 10 | low : high << 10)};
    }
    return Join(m, operands);
}

// Bits that the word's row requires to be zero on the R3000 or, for the
// clang-format off
// coprocessor moves, in MIPS32 (whose moves carry a select in bits 0..2);
// this decoder reads such words without looking at them.
uint32_t MustBeZero(uint32_t w, bool bMips32)
{
    constexpr uint32_t rs = 0x03E00000, rt = 0x001F0000, rd = 0x0000F800, sa = 0x000007C0;
    if (Op(w) == 0) {
        switch (Funct(w)) {
        case 0: case 2: case 3: return rs;
        case 8: case 17: case 19: return rt | rd | sa;
        case 9: return rt | sa;
        case 16: case 18: return rs | rt | sa;
        case 24: case 25: case 26: case 27: return rd | sa;
        case 12: case 13: return 0;
        default: return sa;
        }
    }
    if (Op(w) == 15)
        return rs;
    if (Op(w) >= 16 && Op(w) <= 18 && !Co(w) && Rs(w) < 8)
        return bMips32 && Op(w) == 16 ? 0x7F8 : 0x7FF;
    if (Op(w) == 16 && Co(w))
        return 0x01FFFFC0;
    return 0;
}

// Rows that came after the R3000 and that this decoder reads.
bool BeyondR3000(uint32_t w)
{
    switch (Op(w)) {
    case 1: return Rt(w) == 2 || Rt(w) == 3 || Rt(w) == 8 || Rt(w) == 9 || Rt(w) == 18 || Rt(w) == 19;
    case 16: return Co(w) && Funct(w) == 24;
    case 20: case 21: case 28: case 62: return true;
    default: return false;
    }
}

bool NoneOrCop0(const std::string& theirs) { return theirs.empty() || theirs.rfind("cop0 ", 0) == 0; }
// clang-format on

struct Difference {
    const char* reason;
    bool (*covers)(uint32_t word, const std::string& ours, const std::string& theirs);
    bool recheck = false; // its words are compared again with objdump's MIPS32 decoder
    int count = 0;
};

// clang-format off
Difference g_r3000Differences[] = {
    {"only the all-zero word reads as nop; objdump shows its sll",
     [](uint32_t w, const std::string&, const std::string&) { return w == 0; }},
    {"geometry commands print their own names, objdump the c2 operation",
     [](uint32_t w, const std::string& ours, const std::string&) {
         return Op(w) == 18 && Co(w) && ours.rfind("cop2 ", 0) != 0; }},
    {"floating-point arithmetic is not decoded: it prints the cop1 fallback",
     [](uint32_t w, const std::string& ours, const std::string&) {
         return Op(w) == 17 && Co(w) && ours.rfind("cop1 ", 0) == 0; }},
    {"refused: coprocessor 3 (op 19, lwc3, swc3), jalx (op 29) and swc0 (op 56)",
     [](uint32_t w, const std::string& ours, const std::string&) {
         return (Op(w) == 19 || Op(w) == 29 || Op(w) == 51 || Op(w) == 56 || Op(w) == 59) && ours.empty(); }},
    {"op 48 reads as ll, a later revision's row, where the R3000 has lwc0",
     [](uint32_t w, const std::string&, const std::string&) { return Op(w) == 48; }, true},
    {"cfc0 and ctc0 (system coprocessor rs 2 and 6) give no text",
     [](uint32_t w, const std::string& ours, const std::string&) {
         return Op(w) == 16 && (Rs(w) == 2 || Rs(w) == 6) && ours.empty(); }},
    {"rows after the R3000 are read: beql, bnel, sdc2, sdbbp, eret, branch-likely and trap REGIMM rows",
     [](uint32_t w, const std::string& ours, const std::string& theirs) {
         return BeyondR3000(w) && !ours.empty() && NoneOrCop0(theirs); }, true},
    {"system coprocessor moves: bits 0..10, which the R3000 requires zero, are not examined (MIPS32 selects)",
     [](uint32_t w, const std::string& ours, const std::string& theirs) {
         return Op(w) == 16 && !Co(w) && (w & 0x7FF) != 0 && !ours.empty() && theirs.empty(); }, true},
    {"other fields the R3000 requires zero are not examined (shift rs, lui rs, jr rt, move bits 0..10, function bits)",
     [](uint32_t w, const std::string& ours, const std::string& theirs) {
         return (w & MustBeZero(w, false)) != 0 && !ours.empty() && NoneOrCop0(theirs); }},
};

// For the words above that objdump's R3000 decoder does not read.
Difference g_mips32Differences[] = {
    {"fields MIPS32 requires zero are not examined (system coprocessor move bits 3..10, function bits)",
     [](uint32_t w, const std::string& ours, const std::string& theirs) {
         return (w & MustBeZero(w, true)) != 0 && !ours.empty() && NoneOrCop0(theirs); }},
};
// clang-format on

// objdump's listing of the words as one normalised instruction per word.
std::vector<std::string> RunObjdump(const char* szMachine, const std::vector<uint32_t>& words)
{
    const std::string bytes = test_bytes::PackWords(words, test_bytes::Order::Little);
    TempDir dir;
    const std::string strImage = dir.File("words.bin");
    WriteFile(strImage, bytes);
    char command[512];
    std::snprintf(command, sizeof command,
                  "%s -D -z -b binary -m %s -EL -M no-aliases,gpr-names=numeric,cp0-names=numeric,"
                  "fpr-names=numeric --adjust-vma=0x%08x '%s'",
                  kObjdump, szMachine, kBase, strImage.c_str());
    std::vector<std::string> listing(words.size());
    FILE* pipe = ::popen(command, "r");
    if (pipe == nullptr)
        return {};
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        unsigned address = 0, word = 0;
        int consumed = 0;
        if (std::sscanf(line, " %x:\t%x \t%n", &address, &word, &consumed) != 2 || consumed == 0)
            continue;
        std::string rest(line + consumed);
        rest = rest.substr(0, rest.find_first_of("\n<#"));
        const size_t tab = rest.find('\t');
        const size_t index = (address - kBase) / 4;
        if (index < words.size())
            listing[index] =
                NormaliseObjdump(rest.substr(0, tab), tab == std::string::npos ? "" : rest.substr(tab + 1));
    }
    ::pclose(pipe);
    return listing;
}

// Decodes the words at kBase onwards and compares them with objdump's
// machine; every disagreement must be one of the listed differences. Words
// of differences marked for a recheck are collected.
void CompareWithObjdump(const char* szMachine, const std::vector<uint32_t>& words, Difference* differences,
                        size_t nDifferences, std::vector<uint32_t>* pRecheck)
{
    const std::vector<std::string> theirs = RunObjdump(szMachine, words);
    ASSERT_EQ(theirs.size(), words.size());
    size_t nAgreed = 0, nBothDecoded = 0, nFaults = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        char text[32] = "";
        uint32_t target = kNone;
        DecodeWord(words[i], kBase + static_cast<uint32_t>(i) * 4, text, target);
        const std::string ours = NormaliseOurs(text);
        if (!ours.empty() && !theirs[i].empty())
            ++nBothDecoded;
        if (ours == theirs[i]) {
            nAgreed += !ours.empty();
            continue;
        }
        Difference* known = nullptr;
        for (size_t d = 0; d < nDifferences && known == nullptr; ++d) {
            if (differences[d].covers(words[i], ours, theirs[i]))
                known = &differences[d];
        }
        if (known != nullptr) {
            ++known->count;
            if (known->recheck && pRecheck != nullptr)
                pRecheck->push_back(words[i]);
        } else if (++nFaults <= 30) {
            ADD_FAILURE() << szMachine << std::hex << ": word 0x" << words[i] << ": ours \"" << text << "\" (" << ours
                          << "), objdump (" << theirs[i] << ")";
        }
    }
    EXPECT_EQ(nFaults, 0u) << szMachine;
    std::printf("%s: %zu words, %zu decoded by both, %zu agree\n", szMachine, words.size(), nBothDecoded, nAgreed);
    for (size_t d = 0; d < nDifferences; ++d) {
        std::printf("  %6d  %s\n", differences[d].count, differences[d].reason);
        EXPECT_GT(differences[d].count, 0) << "a listed difference no longer occurs: " << differences[d].reason;
    }
}

TEST(DecoderObjdump, AgreesWhereverNoDeliberateDifferenceApplies)
{
    if (RunCommand(std::string("command -v ") + kObjdump + " >/dev/null 2>&1") != 0)
        GTEST_SKIP() << kObjdump << " not found; install binutils-mipsel-linux-gnu to compare with GNU objdump";
    std::vector<uint32_t> recheck;
    CompareWithObjdump("mips:3000", WordsToCompare(), g_r3000Differences, std::size(g_r3000Differences), &recheck);
    // The rows this decoder reads beyond the R3000 are checked against
    // objdump's MIPS32 decoder.
    CompareWithObjdump("mips:isa32", recheck, g_mips32Differences, std::size(g_mips32Differences), nullptr);
}

} // namespace
