// The analysis on hand-made functions, and its suggestion on odd inputs.
#include "analysis/Analysis.h"
#include "analysis/EmbeddedExe.h"
#include "gas/SuggestDef.h"
#include "regions/DefCheck.h"
#include "support/BytePacker.h"
#include "support/WholeImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace analysis;
using gas::SuggestCounts;
using gas::SuggestDefinitions;
using gas::SuggestRequest;

// Several expectations and the command line spell addresses built on this value as text, such as
// "func_80010020" and "-b 80010000", so changing it means changing those strings too.
constexpr uint32_t kBase = 0x80010000;

// Hand encodings of the few instructions the cases need.
uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    // Only imm is masked. That lets callers pass a negative offset converted to uint32_t, whose
    // upper half would otherwise overwrite op, rs and rt.
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
// The opcode field stays 0 and no argument is masked, so a register or shift amount above 31 would
// spill into the neighbouring field.
uint32_t R(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct)
{
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
// The instruction holds only bits 2 to 27 of the target; the processor takes the top four from the
// address of the delay slot. Jal(0x80010020) gives 0x0C004008, which reaches the right place only
// from code in the same 256 MB region.
uint32_t Jal(uint32_t nTarget)
{
    return 3u << 26 | ((nTarget >> 2) & 0x03FFFFFF);
}
// The distance counts from the delay slot, not from the branch: a branch at word 1 with nWords 2
// lands on word 4.
uint32_t Beqz(uint32_t rs, int32_t nWords)
{
    return I(4, rs, 0, static_cast<uint32_t>(nWords));
}
uint32_t Lo(uint32_t a)
{
    return a & 0xFFFF;
}
// The low half is sign-extended when it is added, so the high half is rounded up to make up for
// it. For 0x80018040, Lo is 0x8040, which adds as -0x7FC0, and Hi is 0x8002: 0x80020000 - 0x7FC0 =
// 0x80018040.
uint32_t Hi(uint32_t a)
{
    return (a + 0x8000) >> 16;
}
constexpr uint32_t kNop = 0, kJrRa = 0x03E00008;
constexpr uint32_t v0 = 2, v1 = 3, a0 = 4, a1 = 5, sp = 29, ra = 31;
uint32_t Lui(uint32_t rt, uint32_t imm)
{
    return I(15, 0, rt, imm);
}
uint32_t Addiu(uint32_t rt, uint32_t rs, uint32_t imm)
{
    return I(9, rs, rt, imm);
}
uint32_t Lw(uint32_t rt, uint32_t base, uint32_t off)
{
    return I(0x23, base, rt, off);
}
uint32_t Sw(uint32_t rt, uint32_t base, uint32_t off)
{
    return I(0x2B, base, rt, off);
}

std::vector<uint8_t> LittleEndian(const std::vector<uint32_t>& words)
{
    return test_bytes::PackWords<std::vector<uint8_t>>(words, test_bytes::Order::Little);
}

ImageView View(const std::vector<uint8_t>& bytes, uint32_t nBase = kBase)
{
    return WholeImage(bytes, nBase, true);
}

// Checks the text against the same base and span the view has. Returning strings instead of a
// count lets a comparison with an empty list print each finding when it fails.
std::vector<std::string> Findings(const std::string& strDef, const ImageView& view)
{
    const DefCheckImage image{view.nBase, view.nLength, view.nStart, view.nEnd};
    std::vector<std::string> out;
    for (const DefFinding& f : CheckDefinitionText(strDef, &image))
        out.push_back(std::to_string(f.nLine) + ": " + f.strMessage);
    return out;
}

// Instruction address, kind and target must all match in one reference. The search is linear, so
// calling it once per function, as AnalysisThreads does, grows with the square of the count.
bool HasRef(const Result& r, uint32_t nAt, RefKind kind, uint32_t nTarget)
{
    return std::any_of(r.refs.begin(), r.refs.end(),
                       [&](const DataRef& d) { return d.nAt == nAt && d.kind == kind && d.nTarget == nTarget; });
}

// The image every case builds on: a caller at the base that calls the case's
// function (so that it is an entry point), the function, then data.
struct Image {
    // Word i stands at kBase + 4 * i.
    std::vector<uint32_t> words;
    uint32_t Here() const { return kBase + 4 * static_cast<uint32_t>(words.size()); }
};

struct Expect {
    const char* name;
    std::vector<uint32_t> (*build)(Image&, uint32_t nFunc, uint32_t nData);
    void (*check)(const Result&, uint32_t nFunc, uint32_t nData);
    // The word of the function where the first of three two-word cases
    // starts, whose table the data holds; 0: the data holds a string.
    uint32_t nFirstCase = 0;
};

// A switch whose table address is made before the bound check, kept in a
// stack slot and loaded back for the jr: the words before the jr show no
// lui. With bAlloca, subu $sp,$sp,$a1 between the store and the load moves
// the slot, so that 16($sp) no longer holds what the sw stored. Three
// cases and the default follow, two words each.
std::vector<uint32_t> SpilledSwitch(uint32_t nData, bool bAlloca)
{
    std::vector<uint32_t> w = {Addiu(sp, sp, 0xFFE8), Lui(v0, Hi(nData)), Addiu(v0, v0, Lo(nData)), Sw(v0, sp, 16)};
    if (bAlloca)
        w.push_back(R(sp, a1, sp, 0, 0x23));
    w.insert(w.end(), {I(11, a0, v1, 3), Beqz(v1, 14), R(0, a0, a0, 2, 0), Lw(v0, sp, 16), kNop, R(a0, v0, a0, 0, 0x21),
                       Lw(v0, a0, 0), kNop, R(v0, 0, 0, 0, 8), kNop});
    for (uint32_t n = 0; n < 4; ++n)
        w.insert(w.end(), {kJrRa, Addiu(sp, sp, 0x18)});
    return w;
}

// Each case writes its function at nFunc and its data at nData (kBase + 0x100).
const Expect kCases[] = {
    {"leaf",
     [](Image&, uint32_t, uint32_t) {
         return std::vector<uint32_t>{R(a0, a1, v0, 0, 0x21), kJrRa, kNop};
     },
     [](const Result& r, uint32_t nFunc, uint32_t) {
         // The caller at the base is functions[0], so the case's own function is functions[1].
         ASSERT_EQ(r.functions.size(), 2u);
         EXPECT_EQ(r.functions[1].nStart, nFunc);
         // A function's nEnd is one past its last byte: three words, the delay slot of jr ra
         // included, make 12 bytes.
         EXPECT_EQ(r.functions[1].nEnd, nFunc + 12);
         EXPECT_TRUE(r.tables.empty());
     }},
    {"switch with a bound check",
     [](Image&, uint32_t, uint32_t nData) {
         // sltiu v1,a0,3; beqz v1,default; sll a0,a0,2; lui v0,%hi; addiu v0,%lo; addu; lw; jr v0; nop
         // case0..2: each "jr ra; li v0,n"; default: jr ra; li v0,-1
         std::vector<uint32_t> w = {I(11, a0, v1, 3),
                                    Beqz(v1, 14),
                                    R(0, a0, a0, 2, 0),
                                    Lui(v0, Hi(nData)),
                                    Addiu(v0, v0, Lo(nData)),
                                    R(a0, v0, a0, 0, 0x21),
                                    Lw(v0, a0, 0),
                                    kNop,
                                    R(v0, 0, 0, 0, 8),
                                    kNop};
         // The cases start at words 10, 12 and 14, which are the offsets 40, 48 and 56 the test
         // writes into the table. The beqz at word 1 skips 14 words past its delay slot to word
         // 16, the default. Adding or removing an instruction means adjusting all of these.
         for (uint32_t n = 0; n < 3; ++n)
             w.insert(w.end(), {kJrRa, Addiu(v0, 0, n)});
         w.insert(w.end(), {kJrRa, Addiu(v0, 0, 0xFFFF)});
         return w;
     },
     [](const Result& r, uint32_t nFunc, uint32_t nData) {
         ASSERT_EQ(r.tables.size(), 1u);
         EXPECT_EQ(r.tables[0].nAddress, nData);
         EXPECT_EQ(r.tables[0].nCount, 3u);
         EXPECT_EQ(r.tables[0].rule, TableRule::BoundCheck);
         // The jr v0 is word 8 of the function.
         EXPECT_EQ(r.tables[0].nJumpAt, nFunc + 32);
         ASSERT_EQ(r.functions.size(), 2u);
         // Ten words of dispatch, six of cases and two of default. The cases are reached only
         // through the table.
         EXPECT_EQ(r.functions[1].nEnd, nFunc + 4 * 18); // the cases belong to it
         EXPECT_EQ(r.words[(nData - kBase) / 4], WordKind::Data);
     },
     10},
    {"switch whose table address is spilled to the stack",
     [](Image&, uint32_t, uint32_t nData) { return SpilledSwitch(nData, false); },
     [](const Result& r, uint32_t nFunc, uint32_t nData) {
         ASSERT_EQ(r.tables.size(), 1u);
         EXPECT_EQ(r.tables[0].nAddress, nData);
         EXPECT_EQ(r.tables[0].nCount, 3u);
         EXPECT_EQ(r.tables[0].rule, TableRule::BoundCheck);
         EXPECT_EQ(r.tables[0].nJumpAt, nFunc + 48);
         ASSERT_EQ(r.functions.size(), 2u);
         EXPECT_EQ(r.functions[1].nEnd, nFunc + 4 * 22);
     },
     14},
    {"switch whose spilled table address is reloaded behind an alloca",
     [](Image&, uint32_t, uint32_t nData) { return SpilledSwitch(nData, true); },
     [](const Result& r, uint32_t, uint32_t) { EXPECT_TRUE(r.tables.empty()); }, 15},
    {"string passed across a call's delay slot",
     [](Image&, uint32_t, uint32_t nData) {
         // addiu sp; sw ra; lui a0,%hi(s); jal caller; addiu a0,a0,%lo(s) (delay slot); lw ra; jr ra; addiu sp
         return std::vector<uint32_t>{Addiu(sp, sp, 0xFFE8),
                                      Sw(ra, sp, 0x14),
                                      Lui(a0, Hi(nData)),
                                      Jal(kBase),
                                      Addiu(a0, a0, Lo(nData)),
                                      Lw(ra, sp, 0x14),
                                      kJrRa,
                                      Addiu(sp, sp, 0x18)};
     },
     [](const Result& r, uint32_t nFunc, uint32_t nData) {
         // The lui is word 2 and the addiu word 4. The addiu stands after the jal but runs before
         // the callee does, so a0 still holds the lui's value.
         EXPECT_TRUE(HasRef(r, nFunc + 8, RefKind::Hi, nData));
         EXPECT_TRUE(HasRef(r, nFunc + 16, RefKind::Lo, nData));
         ASSERT_FALSE(r.strings.empty());
         EXPECT_EQ(r.strings[0].nAddress, nData);
         // Eight more zero words follow in the image, so this also shows that the string's padding
         // stops at the word boundary.
         EXPECT_EQ(r.strings[0].nLength, 8u); // "hello!" + NUL + one zero to the word
     }},
    {"frame made in a call's delay slot",
     [](Image&, uint32_t nFunc, uint32_t) {
         // Not behind the call: the function goes on.
         return std::vector<uint32_t>{Jal(nFunc), Addiu(sp, sp, 0xFFE8), Addiu(sp, sp, 0x18), kJrRa, kNop};
     },
     [](const Result& r, uint32_t nFunc, uint32_t) {
         // A stack adjustment right after a jal can look like the start of another function; a
         // third entry here would mean the body was split there.
         ASSERT_EQ(r.functions.size(), 2u);
         EXPECT_EQ(r.functions[1].nStart, nFunc);
         EXPECT_EQ(r.functions[1].nEnd, nFunc + 20);
     }},
    {"pair completed by a load in a branch's delay slot",
     [](Image&, uint32_t, uint32_t nData) {
         // The beqz goes to the jr ra at word 4. The load in its delay slot runs whether or not
         // the branch is taken.
         return std::vector<uint32_t>{
             Lui(v1, Hi(nData + 0x10)), Beqz(a0, 2), Lw(v0, v1, Lo(nData + 0x10)), kNop, kJrRa, kNop};
     },
     [](const Result& r, uint32_t nFunc, uint32_t nData) {
         EXPECT_TRUE(HasRef(r, nFunc + 8, RefKind::Lo, nData + 0x10));
         // The loaded word is one of the zeros behind the string.
         EXPECT_EQ(r.words[(nData + 0x10 - kBase) / 4], WordKind::Data);
     }},
};

class AnalysisCase : public ::testing::TestWithParam<Expect> {};

TEST_P(AnalysisCase, FindsWhatTheFunctionHolds)
{
    const Expect& c = GetParam();
    const uint32_t nFunc = kBase + 0x20, nData = kBase + 0x100;
    Image image;
    // The caller: jal nFunc; nop; jr ra; nop.
    image.words = {Jal(nFunc), kNop, kJrRa, kNop};
    image.words.resize((nFunc - kBase) / 4, kNop);
    const std::vector<uint32_t> body = c.build(image, nFunc, nData);
    image.words.insert(image.words.end(), body.begin(), body.end());
    image.words.resize((nData - kBase) / 4, kNop);
    if (c.nFirstCase != 0)
        for (uint32_t n = 0; n < 3; ++n)
            image.words.push_back(nFunc + 4 * (c.nFirstCase + 2 * n));
    else
        image.words.insert(image.words.end(), {0x6C6C6568, 0x0000216F}); // "hello!"
    image.words.resize(image.words.size() + 8, 0);
    const std::vector<uint8_t> bytes = LittleEndian(image.words);
    const Result r = Analyse(View(bytes), {});
    c.check(r, nFunc, nData);

    SuggestRequest request;
    request.view = View(bytes);
    const std::string strDef = SuggestDefinitions(request);
    EXPECT_EQ(Findings(strDef, request.view), std::vector<std::string>{}) << strDef;
    EXPECT_NE(strDef.find("func_" + std::string("80010020")), std::string::npos) << strDef;
}

// GoogleTest accepts only letters, digits and underscores here and needs each name to be unique,
// so two case names must not differ in punctuation alone. "a call's" becomes "a_call_s".
INSTANTIATE_TEST_SUITE_P(HandMade, AnalysisCase, ::testing::ValuesIn(kCases), [](const auto& testInfo) {
    std::string s = testInfo.param.name;
    std::replace_if(
        s.begin(), s.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return s;
});

// Strings of one to three characters: taken where the code takes their
// address and they lie among other strings, as a compiler's merged literals
// do; a small number the code loads, a wide string and a table of small
// numbers read the same way and stay data.
TEST(AnalysisStrings, ShortStringsOnlyAmongStrings)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> data;   // from nData on
        bool bLoad;                   // lw instead of addiu
        uint32_t nLength;             // of the string at nData; 0: none
        std::vector<uint32_t> before; // the words right before nData
    };
    const Case cases[] = {
        {"one character before a longer string", {0x00000074, 0x63617073, 0x00000065}, false, 4, {}}, // "t", "space"
        {"three characters before another three", {0x004E614E, 0x00666E49}, false, 4, {}},            // "NaN", "Inf"
        {"one character before two", {0x00000078, 0x00005862}, false, 4, {}},                         // "x", "bX"
        {"a number the code loads", {0x00000031, 0x63617073, 0x00000065}, true, 0, {}},
        {"a wide string", {0x00000025, 0x00000073, 0}, false, 0, {}}, // L"%s"
        {"a table of small numbers", {0x0000003B, 0x0000005A, 0x00000078}, false, 0, {}},
        {"a long string", {0x6C6C6568, 0x0000216F}, false, 8, {}},                                  // "hello!"
        {"three characters behind a line break", {0x000A7325}, false, 4, {0x657A6973, 0x0000000A}}, // "size\n", "%s\n"
        {"three characters the code loads whole, behind a string", {0x0062642E}, true, 4, {0x657A6973, 0x0000000A}},
        {"three characters the code loads whole, before a string", {0x00752A2E, 0x64332E25, 0}, true, 4, {}}, // ".*u"
        {"three bytes the code loads behind pixels", {0x00403848}, true, 0, {0x00FFFFFF, 0x00707074}},
        {"one character the code loads behind a string", {0x00000031}, true, 0, {0x657A6973, 0x0000000A}},
    };
    const uint32_t nFunc = kBase + 0x20, nData = kBase + 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words = {Jal(nFunc), kNop, kJrRa, kNop};
        words.resize((nFunc - kBase) / 4, kNop);
        words.insert(words.end(),
                     {Lui(a0, Hi(nData)), c.bLoad ? Lw(a0, a0, Lo(nData)) : Addiu(a0, a0, Lo(nData)), kJrRa, kNop});
        words.resize((nData - kBase) / 4 - c.before.size(), kNop);
        words.insert(words.end(), c.before.begin(), c.before.end());
        words.insert(words.end(), c.data.begin(), c.data.end());
        words.resize(words.size() + 8, 0);
        const std::vector<uint8_t> bytes = LittleEndian(words);
        const Result r = Analyse(View(bytes), {});
        const auto it =
            std::find_if(r.strings.begin(), r.strings.end(), [&](const StringRun& s) { return s.nAddress == nData; });
        EXPECT_EQ(it == r.strings.end() ? 0u : it->nLength, c.nLength);
    }
}

// The linker's merged suffixes: a place the code addresses inside a string's
// text is a string of its own, held by the longer one. The longer string's
// zero (an empty string) is none, nor is a place a store writes to, nor a
// place behind a char array of text that other data follows.
TEST(AnalysisStrings, TailsOfLongerStrings)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> data; // from nData on: a string the code addresses at nData
        uint32_t nOffset;           // of the second place the code addresses
        uint32_t nStoreOp;          // 0: addiu; else the store that uses the second place
        bool bTail;
    };
    const Case cases[] = {
        {"one character at the end", {0x636E7570, 0x00000074, 0x63617073, 0x00000065}, 4, 0, true}, // "punct", "space"
        {"a tail off the word", {0x47523F23, 0x000A4542, 0}, 1, 0, true},                           // "#?RGBE\n"
        {"the empty string", {0x636E7570, 0x00000074, 0}, 5, 0, false},
        {"the padding behind the zero", {0x636E7570, 0x00000074, 0}, 6, 0, false},
        {"a store into the string", {0x636E7570, 0x00000074, 0}, 4, 0x2B, false},
        {"a char array and a struct behind it", {0x33323130, 0x00005F25, 0x01005F25, 0x12345678}, 4, 0, false},
    };
    const uint32_t nFunc = kBase + 0x20, nData = kBase + 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t nTail = nData + c.nOffset;
        std::vector<uint32_t> words = {Jal(nFunc), kNop, kJrRa, kNop};
        words.resize((nFunc - kBase) / 4, kNop);
        words.insert(words.end(),
                     {Lui(a0, Hi(nData)), Addiu(a0, a0, Lo(nData)), Lui(a1, Hi(nTail)),
                      c.nStoreOp != 0 ? I(c.nStoreOp, a1, 0, Lo(nTail)) : Addiu(a1, a1, Lo(nTail)), kJrRa, kNop});
        words.resize((nData - kBase) / 4, kNop);
        words.insert(words.end(), c.data.begin(), c.data.end());
        words.resize(words.size() + 8, 0);
        const std::vector<uint8_t> bytes = LittleEndian(words);
        const Result r = Analyse(View(bytes), {});
        ASSERT_FALSE(r.strings.empty());
        EXPECT_EQ(r.strings[0].nAddress, nData);
        std::vector<StringTail> expected;
        if (c.bTail)
            expected.push_back({nTail, nData});
        ASSERT_EQ(r.stringTails.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(r.stringTails[k].nAddress, expected[k].nAddress);
            EXPECT_EQ(r.stringTails[k].nString, expected[k].nString);
        }
    }
}

// The caller at kBase, body from nFunc on, then zeros: the functions the
// analysis finds start at starts, and the one at nFunc ends at nFirstEnd.
void ExpectFunctions(std::vector<uint32_t> words, uint32_t nFunc, const std::vector<uint32_t>& body,
                     const std::vector<uint32_t>& starts, uint32_t nFirstEnd)
{
    words.resize((nFunc - kBase) / 4, kNop);
    words.insert(words.end(), body.begin(), body.end());
    words.resize(words.size() + 4, 0);
    const std::vector<uint8_t> bytes = LittleEndian(words);
    const Result r = Analyse(View(bytes), {});
    std::vector<uint32_t> found;
    for (const Function& f : r.functions) {
        found.push_back(f.nStart);
        if (f.nStart == nFunc) {
            EXPECT_EQ(f.nEnd, nFirstEnd);
        }
    }
    EXPECT_EQ(found, starts);
}

// Where a function ends: the compiler's unreachable second return belongs
// to the function (where a branch goes to the first), an empty function
// behind a return is one, so is code whose address a pair forms behind a
// call, and a table of byte masks that reads as jr $t0 is no function.
TEST(AnalysisGapFill, WordsBehindAReturn)
{
    const uint32_t nFunc = kBase + 0x20;
    struct Case {
        const char* name;
        std::vector<uint32_t> body; // from nFunc on
        std::vector<uint32_t> starts;
        uint32_t nFirstEnd; // where the function at nFunc ends
    };
    const std::vector<uint32_t> returnTwice = {Beqz(a0, 2), kNop, Addiu(v0, 0, 1), kJrRa, kNop, kJrRa, kNop};
    std::vector<uint32_t> noBranch = returnTwice;
    noBranch[0] = Addiu(v1, 0, 2);
    const Case cases[] = {
        {"unreachable second return", returnTwice, {kBase, nFunc}, nFunc + 28},
        {"empty function behind a return", noBranch, {kBase, nFunc, nFunc + 20}, nFunc + 20},
        {"handler whose address is taken, behind a call",
         {Lui(a1, Hi(nFunc + 16)), Addiu(a1, a1, Lo(nFunc + 16)), Jal(nFunc + 28), kNop, Addiu(v0, 0, 1), kJrRa, kNop,
          Beqz(0, -1), kNop},
         {kBase, nFunc, nFunc + 16, nFunc + 28},
         nFunc + 16},
        {"byte masks behind a return",
         {Addiu(v0, 0, 1), kJrRa, kNop, 0x01020108, 0x01020104, kNop, kJrRa, kNop},
         {kBase, nFunc},
         nFunc + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFunctions({Jal(nFunc), kNop, kJrRa, kNop}, nFunc, c.body, c.starts, c.nFirstEnd);
    }
}

// An overlay runs beside its main program, which stays loaded: its calls into main,
// its pairs addressing main's data and its calls of main's functions that never
// return are what compiled code does, where a lone image's calls out of the span
// mark the words as data. Each case analysed as an overlay and as an image alone.
TEST(AnalysisOverlay, MainProgramBesideTheSpan)
{
    constexpr uint32_t kOverlay = 0x801F0000, kMainFirst = 0x80010000, kMainEnd = 0x80080000;
    constexpr uint32_t kMainFunc = 0x80010100, kMainExit = 0x80010200, kMainData = 0x80070010;
    struct Case {
        const char* name;
        std::vector<uint32_t> words; // from kFunc on, behind a function at the overlay's start
        std::vector<uint32_t> startsAsOverlay, startsAlone;
        bool bPairIntoMain; // a %hi/%lo pair of kMainData at kFunc + 0x10 and + 0x14
    };
    constexpr uint32_t kFunc = kOverlay + 0x10;
    const Case cases[] = {
        {"a function that calls main",
         {Addiu(sp, sp, 0xFFE8), Sw(ra, sp, 16), Jal(kMainFunc), kNop, Lw(ra, sp, 16), kJrRa, Addiu(sp, sp, 24), kNop},
         {kOverlay, kFunc},
         {kOverlay},
         false},
        {"a pair of main's data",
         {Addiu(sp, sp, 0xFFE8), Sw(ra, sp, 16), Jal(kMainFunc), kNop, Lui(v0, Hi(kMainData)),
          Lw(v0, v0, Lo(kMainData)), Lw(ra, sp, 16), kJrRa, Addiu(sp, sp, 24), kNop},
         {kOverlay, kFunc},
         {kOverlay},
         true},
        {"a call of main's exit ends the function",
         {Addiu(sp, sp, 0xFFE8), Sw(ra, sp, 16), Jal(kMainExit), kNop, Addiu(v0, 0, 1), kJrRa, kNop, kNop},
         {kOverlay, kFunc, kFunc + 0x10},
         {kOverlay},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words = {Addiu(v0, 0, 0), kJrRa, kNop, kNop};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.resize(words.size() + 4, 0);
        const std::vector<uint8_t> bytes = LittleEndian(words);
        for (const bool bOverlay : {true, false}) {
            ImageView view = View(bytes, kOverlay);
            Hints hints;
            if (bOverlay) {
                view.nMainFirst = kMainFirst;
                view.nMainEnd = kMainEnd;
                hints.noReturnOutside = {kMainExit};
            }
            const Result r = Analyse(view, hints);
            std::vector<uint32_t> found;
            for (const Function& f : r.functions)
                found.push_back(f.nStart);
            EXPECT_EQ(found, bOverlay ? c.startsAsOverlay : c.startsAlone) << (bOverlay ? "overlay" : "alone");
            if (bOverlay && c.bPairIntoMain) {
                EXPECT_TRUE(HasRef(r, kFunc + 0x10, RefKind::Hi, kMainData));
                EXPECT_TRUE(HasRef(r, kFunc + 0x14, RefKind::Lo, kMainData));
            }
        }
    }
}

// A data word of an overlay that holds the start of one of main's functions is a
// pointer (a table of main's handlers); a word near one, or with main unknown, stays data.
TEST(AnalysisOverlay, WordsHoldingMainsFunctions)
{
    constexpr uint32_t kOverlay = 0x801F0000, kMainFunc = 0x80010100;
    const std::vector<uint8_t> bytes = LittleEndian({kJrRa, kNop, kMainFunc, kMainFunc + 4, 0, 0});
    for (const bool bMainKnown : {true, false}) {
        SCOPED_TRACE(bMainKnown ? "main's functions known" : "alone");
        Hints hints;
        if (bMainKnown)
            hints.functionsOutside = {kMainFunc};
        const Result r = Analyse(View(bytes, kOverlay), hints);
        std::vector<uint32_t> pointers;
        for (const PointerWord& p : r.pointers)
            pointers.push_back(p.nAddress);
        EXPECT_EQ(pointers, bMainKnown ? std::vector<uint32_t>{kOverlay + 8} : std::vector<uint32_t>{});
    }
}

// Functions behind a tail call, an out-of-line block or a call that never
// returns: compilers align functions, not the blocks in them, so padding up
// to a 16-byte boundary behind a j, b or jal that no branch passes starts a
// function, where a j's target lies behind a return. A j that skips an aligned loop to its
// condition, with no return in between, leaves the loop in the function.
TEST(AnalysisGapFill, FunctionsBehindTailCalls)
{
    const uint32_t nFunc = kBase + 0x20;
    auto j = [](uint32_t nTarget) { return 2u << 26 | ((nTarget >> 2) & 0x03FFFFFF); };
    auto b = [](int32_t nWords) { return I(4, 0, 0, static_cast<uint32_t>(nWords)); }; // beq $0,$0
    auto bnez = [](uint32_t rs, int32_t nWords) { return I(5, rs, 0, static_cast<uint32_t>(nWords)); };
    const std::vector<uint32_t> callFunc = {Jal(nFunc), kNop, kJrRa, kNop};
    struct Case {
        const char* name;
        std::vector<uint32_t> caller; // at kBase
        std::vector<uint32_t> body;   // from nFunc on
        std::vector<uint32_t> starts;
        uint32_t nFirstEnd; // where the function at nFunc ends
    };
    const Case cases[] = {
        {"padding behind a tail call",
         callFunc,
         {Addiu(v0, 0, 1), j(nFunc + 28), kNop, 0, Addiu(v0, 0, 2), kJrRa, kNop, kJrRa, kNop},
         {kBase, nFunc, nFunc + 16, nFunc + 28},
         nFunc + 12},
        {"padding behind an out-of-line block's b",
         callFunc,
         {Beqz(a0, 3), kNop, j(nFunc + 44), kNop, Addiu(v0, 0, 1), b(-4), kNop, 0, Addiu(v0, 0, 2), kJrRa, kNop, kJrRa,
          kNop},
         {kBase, nFunc, nFunc + 32, nFunc + 44},
         nFunc + 28},
        {"padding behind a call that never returns",
         callFunc,
         {Addiu(a0, 0, 1), Jal(kBase), kNop, 0, Addiu(v0, 0, 2), kJrRa, kNop},
         {kBase, nFunc, nFunc + 16},
         nFunc + 12},
        {"a j to the word behind its delay slot",
         callFunc,
         {Addiu(a0, 0, 1), j(nFunc + 12), kNop, kJrRa, kNop},
         {kBase, nFunc, nFunc + 12},
         nFunc + 12},
        {"a tail call to a function found after it",
         {Jal(nFunc + 24), kNop, Jal(nFunc), kNop, kJrRa, kNop},
         {Addiu(a0, 0, 1), j(nFunc + 24), kNop, Addiu(v0, 0, 2), kJrRa, kNop, kJrRa, kNop},
         {kBase, nFunc, nFunc + 12, nFunc + 24},
         nFunc + 12},
        {"an aligned loop behind the j to its condition",
         callFunc,
         {Addiu(v0, 0, 0), j(nFunc + 32), kNop, 0, Addiu(v0, v0, 1), Addiu(a0, a0, 0xFFFF), kNop, kNop, bnez(a0, -5),
          kNop, kJrRa, kNop},
         {kBase, nFunc},
         nFunc + 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFunctions(c.caller, nFunc, c.body, c.starts, c.nFirstEnd);
    }
}

// A function that only a table of code pointers in data reaches (a table
// of handlers), behind a word the gap filling cannot sweep from, is a
// function; a lone pointer, or one into the middle of a function, starts
// nothing.
TEST(AnalysisGapFill, FunctionsOnlyAPointerReaches)
{
    const uint32_t nFunc = kBase + 0x20;
    constexpr uint32_t kNotCode = 0xFC000000;
    const std::vector<uint32_t> callFunc = {Jal(nFunc), kNop, kJrRa, kNop};
    const std::vector<uint32_t> behindData = {kJrRa, kNop, kNotCode, Addiu(v0, 0, 1), kJrRa, kNop, 0};
    struct Case {
        const char* name;
        std::vector<uint32_t> body; // from nFunc on
        std::vector<uint32_t> table;
        std::vector<uint32_t> starts;
        uint32_t nFirstEnd;
    };
    const Case cases[] = {
        {"behind data", behindData, {nFunc, nFunc + 12}, {kBase, nFunc, nFunc + 12}, nFunc + 8},
        {"behind data, alone", behindData, {nFunc + 12}, {kBase, nFunc}, nFunc + 8},
        {"into a function",
         {Addiu(v0, 0, 1), Addiu(v0, v0, 1), kJrRa, kNop, 0},
         {nFunc, nFunc + 4},
         {kBase, nFunc},
         nFunc + 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> body = c.body;
        body.insert(body.end(), c.table.begin(), c.table.end());
        ExpectFunctions(callFunc, nFunc, body, c.starts, c.nFirstEnd);
    }
}

// A console executable in data (a loader's child) stays data, its code
// included, and the suggestion says so; a header that makes no sense, or
// the program's own header at the span's start, changes nothing.
TEST(AnalysisEmbedded, ChildExecutableStaysData)
{
    struct Case {
        const char* name;
        uint32_t nAt;    // where the header lies
        uint32_t nEntry; // the header's entry
        bool bEmbedded;
    };
    const uint32_t nText = 0x80030000;
    const Case cases[] = {
        {"a child in data", kBase + 0x100, nText + 8, true},
        {"an entry outside its text", kBase + 0x100, nText + 0x1000, false},
        {"the program's own header", kBase, nText + 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words;
        if (c.nAt != kBase) { // the loader, which takes the header's address
            words = {Jal(kBase + 0x20), kNop, kJrRa, kNop, kNop, kNop, kNop, kNop};
            words.insert(words.end(), {Lui(a0, Hi(c.nAt)), Addiu(a0, a0, Lo(c.nAt)), kJrRa, kNop});
        }
        words.resize((c.nAt - kBase) / 4, kNop);
        std::vector<uint32_t> header(0x200, 0);
        header[0] = 0x582D5350; // "PS-X EXE"
        header[1] = 0x45584520;
        header[4] = c.nEntry;
        header[6] = nText;
        header[7] = 0x20;
        words.insert(words.end(), header.begin(), header.end());
        // The child's text: a function that would be found were it code here.
        words.insert(words.end(), {Addiu(sp, sp, 0xFFE8), Sw(ra, sp, 0x14), Jal(nText + 8), kNop, Lw(ra, sp, 0x14),
                                   kJrRa, Addiu(sp, sp, 0x18), kNop});
        const std::vector<uint8_t> bytes = LittleEndian(words);
        const Result r = Analyse(View(bytes), {});
        const uint32_t nChild = c.nAt + 0x800;
        if (!c.bEmbedded) {
            EXPECT_TRUE(r.embedded.empty());
            continue;
        }
        ASSERT_EQ(r.embedded.size(), 1u);
        EXPECT_EQ(r.embedded[0].nAddress, c.nAt);
        EXPECT_EQ(r.embedded[0].nLength, 0x820u);
        EXPECT_EQ(r.embedded[0].nLoadAddress, nText);
        for (const Function& f : r.functions)
            EXPECT_FALSE(f.nStart >= c.nAt && f.nStart < nChild + 0x20) << std::hex << f.nStart;
        EXPECT_EQ(r.words[(nChild - kBase) / 4], WordKind::Data);
        for (const StringRun& s : r.strings) // the header's "PS-X EXE" is part of the child
            EXPECT_FALSE(s.nAddress >= c.nAt && s.nAddress < nChild + 0x20) << std::hex << s.nAddress;
        SuggestRequest request;
        request.view = View(bytes);
        EXPECT_NE(SuggestDefinitions(request).find("\n// a console executable (PS-X EXE) at 80010100, 0x820 bytes, "
                                                   "linked at 80030000 with entry 80030008: left as data\n"),
                  std::string::npos);
    }
}

// The headers are looked for with the C library's search over the whole
// span: only those on a word count, and only whole ones.
TEST(AnalysisEmbedded, HeadersOnAWordAndWhole)
{
    constexpr uint32_t kBytes = 0x1000;
    struct Case {
        const char* name;
        std::vector<uint32_t> headers; // byte offsets
        std::vector<uint32_t> found;   // byte offsets
    };
    const Case cases[] = {
        {"on a word", {0x100}, {0x100}},
        {"off the word, then on one", {0x102, 0x400}, {0x400}},
        {"two", {0x100, 0xA00}, {0x100, 0xA00}},
        {"one inside another's payload", {0x100, 0x200}, {0x100}},
        {"the last one that fits", {kBytes - 0x20}, {kBytes - 0x20}},
        {"cut short by the span's end", {kBytes - 0x1C}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(kBytes, 0);
        for (const uint32_t nAt : c.headers) {
            std::memcpy(&bytes[nAt], "PS-X EXE", 8);
            const uint32_t fields[] = {0x80030008, 0, 0x80030000, 0x20}; // entry, -, text, size
            if (nAt + 0x20 <= kBytes)
                std::memcpy(&bytes[nAt + 0x10], fields, sizeof fields);
        }
        std::vector<uint32_t> found;
        for (const EmbeddedExecutable& e : FindEmbeddedExecutables(View(bytes)))
            found.push_back(e.nAddress - kBase);
        EXPECT_EQ(found, c.found);
    }
}

// $gp-relative accesses become data references only where $gp's value is
// known: from the header, or from a lui/addiu $gp of the entry code.
TEST(AnalysisGp, AccessesNamedOnlyWithAKnownGp)
{
    constexpr uint32_t gp = 28, t9 = 25;
    // 0x80018040 itself lies beyond the 0x80-byte image, but 0x80018040 - 0x7FF0 = 0x80010050 lies
    // inside it, so that access can get a label.
    const uint32_t nGp = kBase + 0x8040; // a small-data area's middle; G-0x7FF0 lies in the image
    const uint32_t nFunc = kBase + 0x20;
    struct Case {
        const char* name;
        std::vector<uint32_t> setUp; // the entry code's first words
        bool bHeaderGp;
        bool bNamed;
    };
    // In the last case the addu adds t9, whose value is known only at run time, so the lui/addiu
    // pair alone does not give $gp.
    const Case cases[] = {
        {"set by the entry code", {Lui(gp, Hi(nGp)), Addiu(gp, gp, Lo(nGp))}, false, true},
        {"given by the header", {}, true, true},
        {"never set", {}, false, false},
        {"position-independent: each function makes its own",
         {Lui(gp, Hi(nGp)), Addiu(gp, gp, Lo(nGp)), R(gp, t9, gp, 0, 0x21)},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words = c.setUp;
        words.insert(words.end(), {Jal(nFunc), kNop, kJrRa, kNop});
        // Only eight words fit before nFunc and the caller takes four, so setUp may hold at most
        // four; the resize would cut off the rest.
        words.resize((nFunc - kBase) / 4, kNop);
        // lw v0,-0x7FF0($gp); sw v0,0x10($gp); jr ra; nop
        words.insert(words.end(), {Lw(v0, gp, 0x8010), Sw(v0, gp, 0x10), kJrRa, kNop});
        words.resize(0x80 / 4, 0x01020304);
        const std::vector<uint8_t> bytes = LittleEndian(words);
        ImageView view = View(bytes);
        view.bHasGp = c.bHeaderGp;
        // Set in every case, so the cases without bHeaderGp also show that the value is ignored
        // unless the flag is set.
        view.nGp = nGp;
        const Result r = Analyse(view, {});
        // The load's offset 0x8010 is sign-extended to -0x7FF0.
        EXPECT_EQ(HasRef(r, nFunc, RefKind::GpRel, nGp - 0x7FF0), c.bNamed);
        EXPECT_EQ(HasRef(r, nFunc + 4, RefKind::GpRel, nGp + 0x10), c.bNamed);
        // The exact count also rules out $gp references from other instructions, such as the ones
        // that set $gp up.
        EXPECT_EQ(
            std::count_if(r.refs.begin(), r.refs.end(), [](const DataRef& d) { return d.kind == RefKind::GpRel; }),
            c.bNamed ? 2 : 0);

        SuggestRequest request;
        request.view = view;
        const std::string strDef = SuggestDefinitions(request);
        EXPECT_EQ(Findings(strDef, view), std::vector<std::string>{}) << strDef;
        // The line breaks on both sides make this match a whole label line, not part of another.
        EXPECT_EQ(strDef.find("\n80010050 D_80010050\n") != std::string::npos, c.bNamed) << strDef;
    }
}

// An image large enough that two threads walk its functions for pairs: every
// function's pair is found, with the loop's backward branch walked again.
TEST(AnalysisThreads, PairsOfManyFunctions)
{
    constexpr uint32_t kFunctions = 9000, kWords = 8;
    // The data starts right behind the code: 9000 functions of 32 bytes put it 288000 bytes above
    // kBase.
    const uint32_t nData = kBase + 4 * kFunctions * kWords;
    std::vector<uint32_t> words;
    for (uint32_t n = 0; n < kFunctions; ++n) {
        // Each function reads its own word, so a pair credited to the wrong function does not
        // count. The bnez at word 3 has offset -3 from its delay slot, word 4, and so returns to
        // the lw at word 1.
        const uint32_t nTarget = nData + 4 * n;
        // lui v1,%hi; loop: lw v0,%lo(v1); addiu a0,a0,-1; bnez a0,loop; nop; jr ra; nop; padding
        words.insert(words.end(), {Lui(v1, Hi(nTarget)), Lw(v0, v1, Lo(nTarget)), Addiu(a0, a0, 0xFFFF),
                                   I(5, a0, 0, 0xFFFD), kNop, kJrRa, kNop, 0});
    }
    words.resize(words.size() + kFunctions, 0x01020304);
    const std::vector<uint8_t> bytes = LittleEndian(words);
    const Result r = Analyse(View(bytes), {});
    EXPECT_EQ(r.functions.size(), kFunctions);
    uint32_t nFound = 0;
    // The lw is word 1 of each function: for n = 1 it stands at kBase + 36 and reads nData + 4.
    // Counting the hits gives one failure message instead of thousands.
    for (uint32_t n = 0; n < kFunctions; ++n)
        nFound += HasRef(r, kBase + 4 * (n * kWords + 1), RefKind::Lo, nData + 4 * n) ? 1 : 0;
    EXPECT_EQ(nFound, kFunctions);
}

// Whatever the bytes and the span, the analysis ends and its suggestion reads without a finding.
TEST(AnalysisOddInputs, SuggestionAlwaysParsesClean)
{
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(16);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
    images.push_back({"zeros", std::vector<uint8_t>(4096, 0)});
    images.push_back({"ones", std::vector<uint8_t>(4096, 0xFF)});
    std::vector<uint8_t> noise(65536);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(rng());
    images.push_back({"noise", noise});
    // jal into itself and tables that point at themselves, with bounds 0 and 0xFFFF.
    std::vector<uint32_t> self;
    for (uint32_t bound : {0u, 0xFFFFu, 1u}) {
        // Nine instructions, 36 bytes, precede each table. In the second block, which starts at
        // word 11, nTable is kBase + 44 + 36. The first entry is the table's own address and the
        // second the block's first instruction; the beqz lands on that second entry.
        const uint32_t nTable = kBase + 4 * static_cast<uint32_t>(self.size()) + 36;
        self.insert(self.end(), {I(11, a0, v1, bound), Beqz(v1, 8), R(0, a0, a0, 2, 0), Lui(v0, Hi(nTable)),
                                 Addiu(v0, v0, Lo(nTable)), R(a0, v0, a0, 0, 0x21), Lw(v0, a0, 0), R(v0, 0, 0, 0, 8),
                                 kNop, nTable, nTable - 36});
    }
    // The image ends with this jal, so its delay slot lies outside.
    self.push_back(Jal(kBase));
    images.push_back({"self-referencing", LittleEndian(self)});
    images.push_back({"three bytes", {1, 2, 3}});
    images.push_back({"empty", {}});

    // nStart and nEnd are byte offsets into the image, both inclusive.
    struct Span {
        uint32_t nBase, nStart, nEnd;
    };
    for (const auto& [strName, bytes] : images) {
        // The bases and spans cover addresses that wrap past 0xFFFFFFFF after 16 bytes, a span
        // starting and ending off a word boundary, base 0 and a misaligned base.
        for (const Span& span : {Span{kBase, 0, 0xFFFFFFFF}, Span{0xFFFFFFF0, 0, 0xFFFFFFFF}, Span{kBase, 5, 4001},
                                 Span{0, 0, 0xFFFFFFFF}, Span{kBase + 2, 1, 70}}) {
            SuggestRequest request;
            request.view = View(bytes, span.nBase);
            request.view.nStart = span.nStart;
            // Only the end is clamped to the image. The three-byte image with start 5 therefore
            // gets end 2, a span whose start lies behind its end.
            request.view.nEnd =
                std::min<uint32_t>(span.nEnd, bytes.empty() ? 0 : static_cast<uint32_t>(bytes.size() - 1));
            const std::string strDef = SuggestDefinitions(request);
            EXPECT_EQ(Findings(strDef, request.view), std::vector<std::string>{})
                << strName << " at base " << std::hex << span.nBase << "\n"
                << strDef;
        }
    }
}

// A caller and the function it calls at 80010010, then nWords in all of data.
std::vector<uint8_t> CallerAndCallee(size_t nWords)
{
    std::vector<uint32_t> words = {Jal(kBase + 16), kNop, kJrRa, kNop, R(a0, a1, v0, 0, 0x21), kJrRa, kNop, kNop};
    words.resize(nWords, 0x41414141);
    return LittleEndian(words);
}

// A .def of the user's keeps its regions and names; only the rest is filled.
TEST(AnalysisSuggestion, KeepsDeclaredRegionsAndNames)
{
    const std::vector<uint8_t> bytes = CallerAndCallee(64);
    SuggestRequest request;
    request.view = View(bytes);
    request.strDefText = "STRUCT Pair\na:DWORD\nb:DWORD\nENDS\nSTRUC Pair 80010040 8001004F\n"
                         "DATA 80010080 8001008f\nLABEL\n80010010 my_add\n";
    request.strDefName = "user.def";
    request.names.push_back({kBase, "from_symbols"});
    const std::string strDef = SuggestDefinitions(request);
    EXPECT_EQ(Findings(strDef, request.view), std::vector<std::string>{}) << strDef;
    EXPECT_NE(strDef.find("\nSTRUC Pair 80010040 8001004F\n"), std::string::npos) << strDef;
    EXPECT_NE(strDef.find("\nDATA 80010080 8001008f\n"), std::string::npos) << strDef;
    EXPECT_NE(strDef.find("\n80010010 my_add\n"), std::string::npos) << strDef;
    EXPECT_EQ(strDef.find("func_80010010"), std::string::npos) << strDef;
    EXPECT_EQ(strDef.find("func_80010000"), std::string::npos) << strDef; // a symbol file names it
    EXPECT_TRUE(strDef.starts_with("// suggested by vorentix")) << strDef;
    EXPECT_NE(strDef.find("kept 2 regions and 1 names of user.def"), std::string::npos) << strDef;
    // Nothing new inside the kept regions.
    EXPECT_EQ(strDef.find("DATA 80010040"), std::string::npos) << strDef;
    EXPECT_NE(strDef.find("\nDATA 80010050 8001007F\n"), std::string::npos) << strDef;
}

// The regions the suggestion adds around the .def's: the switch's table at
// 80010100 (three words) whole, cut by a region into pointers (whole words
// only, the rest data), or covered by overlapping regions, which leave
// nothing to add inside them; the word behind it stays data.
TEST(AnalysisSuggestion, FillsWhatTheDefLeavesOpen)
{
    const uint32_t nFunc = kBase + 0x20, nData = kBase + 0x100;
    Image image;
    image.words = {Jal(nFunc), kNop, kJrRa, kNop};
    image.words.resize((nFunc - kBase) / 4, kNop);
    Image unused;
    const std::vector<uint32_t> body = kCases[1].build(unused, nFunc, nData);
    image.words.insert(image.words.end(), body.begin(), body.end());
    image.words.resize((nData - kBase) / 4, kNop);
    for (uint32_t n = 0; n < 3; ++n)
        image.words.push_back(nFunc + 4 * (kCases[1].nFirstCase + 2 * n));
    // Data behind the table that reads as a call of the function: the
    // source keeps it an instruction, the suggestion what the analysis says.
    image.words.push_back(Jal(nFunc));
    const std::vector<uint8_t> bytes = LittleEndian(image.words);

    struct Case {
        const char* def;
        std::vector<std::string> added; // the region lines it adds, in address order
        bool bOverlaps = false;         // the user's regions overlap: theirs to settle (the file check names it)
    };
    const std::string strCode = "CODE 80010000 80010067";
    const Case cases[] = {
        {"", {strCode, "DATA 80010068 800100FF", "FTABLE 80010100 3", "DATA 8001010C 8001010F"}},
        {"DATA 80010104 80010107\n",
         {strCode, "DATA 80010068 800100FF", "POINTER 80010100 80010103", "POINTER 80010108 8001010B",
          "DATA 8001010C 8001010F"}},
        {"DATA 80010102 80010105\n",
         {strCode, "DATA 80010068 80010101", "DATA 80010106 80010107", "POINTER 80010108 8001010B",
          "DATA 8001010C 8001010F"}},
        {"DATA 80010100 80010107\nDATA 80010104 8001010D\n",
         {strCode, "DATA 80010068 800100FF", "DATA 8001010E 8001010F"},
         true},
    };
    for (const Case& c : cases) {
        SuggestRequest request;
        request.view = View(bytes);
        request.strDefText = c.def;
        const std::string strDef = SuggestDefinitions(request);
        std::vector<std::string> added;
        std::istringstream lines(strDef);
        for (std::string strLine; std::getline(lines, strLine) && strLine != "LABEL";)
            if (!strLine.starts_with("//") && std::string(c.def).find(strLine + "\n") == std::string::npos)
                added.push_back(strLine);
        EXPECT_EQ(added, c.added) << c.def << strDef;
        if (!c.bOverlaps) {
            EXPECT_EQ(Findings(strDef, request.view), std::vector<std::string>{}) << strDef;
        }
    }
}

// Names given beside the .def (an executable's symbols, symbol files) go
// into the LABEL section as the label table would keep them; one that a label
// line cannot give back is left out and counted, never written cut.
TEST(AnalysisSuggestion, WritesGivenNamesALabelLineHolds)
{
    const std::vector<uint8_t> bytes = CallerAndCallee(16);
    SuggestRequest request;
    request.view = View(bytes);
    request.strDefText = "LABEL\n80010010 my_add\n";
    const std::string strLongest(190, 'n'); // "80010034 " and the name: 199 characters
    request.names = {
        {kBase, "_start"},           {kBase, "entrypoint"},                 // the first name of an address wins
        {kBase + 0x10, "add"},                                              // the .def names it
        {kBase + 0x20, "a b"},       {kBase + 0x24, "a;b"},                 // cut at the blank or ';'
        {kBase + 0x28, "tab\there"}, {kBase + 0x2C, std::string(191, 'n')}, // cut, too long
        {kBase + 0x30, "_Z3fooPKc"}, {kBase + 0x34, strLongest},            // kept as they are
        {0x80200000, "_end"},                                               // outside the span too
    };
    SuggestCounts counts;
    const std::string strDef = SuggestDefinitions(request, &counts);
    EXPECT_EQ(Findings(strDef, request.view), std::vector<std::string>{}) << strDef;
    const size_t nLabels = strDef.find("\nLABEL\n");
    ASSERT_NE(nLabels, std::string::npos) << strDef;
    EXPECT_EQ(strDef.substr(nLabels), "\nLABEL\n80010010 my_add\n80010000 _start\n80010030 _Z3fooPKc\n80010034 " +
                                          strLongest + "\n80200000 _end\n")
        << strDef;
    EXPECT_EQ(counts.nKeptSymbols, 4u);
    EXPECT_EQ(counts.nKeptLabels, 5u);
    EXPECT_EQ(counts.nUnwritable, 4u);
    EXPECT_NE(strDef.find("kept 0 regions and 1 names, and 4 names of the symbols; 4 symbols left out"),
              std::string::npos)
        << strDef.substr(0, 200);
}

} // namespace

#include "TestSupport.h"

namespace {

// The front end: --suggest-def writes a file --check-def accepts and never
// writes over its input; --data-refs lists a data label's users.
TEST(AnalysisCli, SuggestDefAndDataRefs)
{
    TempDir dir;
    const uint32_t nData = kBase + 0x40;
    std::vector<uint32_t> words = {Lui(v1, Hi(nData)), Lw(v0, v1, Lo(nData)), kJrRa, kNop};
    words.resize(16, kNop);
    words.insert(words.end(), {0x12345678, 0x9ABCDEF0});
    const std::vector<uint8_t> le = LittleEndian(words);
    const std::string strImage = dir.File("game.bin");
    WriteFile(strImage, std::string(le.begin(), le.end()));
    const std::string strCli = std::string(VORENTIX_CLI) + " -q -l -b 80010000 ";

    std::string err;
    ASSERT_EQ(RunCommand(strCli + "--suggest-def " + Quote(dir.File("s.def")) + " " + Quote(strImage), &err), 0) << err;
    EXPECT_EQ(RunCli("--check-def " + Quote(dir.File("s.def")) + " -b 80010000 " + Quote(strImage)), 0);
    EXPECT_NE(ReadFile(dir.File("s.def")).find("\n80010040 D_80010040\n"), std::string::npos);
    EXPECT_EQ(RunCommand(strCli + "--suggest-def " + Quote(strImage) + " " + Quote(strImage), &err), 1);
    EXPECT_NE(err.find("the suggestion would overwrite the image"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(strImage), std::string(le.begin(), le.end()));

    ASSERT_EQ(RunCommand(strCli + "--data-refs -o " + Quote(dir.File("refs.asm")) + " " + Quote(strImage)), 0);
    EXPECT_NE(ReadFile(dir.File("refs.asm")).find(";  80010004,  \r\n; D_80010040\r\n80010040 "), std::string::npos)
        << ReadFile(dir.File("refs.asm"));
}

} // namespace
