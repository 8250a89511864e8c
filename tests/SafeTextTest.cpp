// Outside text in messages: escaped where a terminal would act on it, cut where it runs long.
#include "platform/SafeText.h"

#include <gtest/gtest.h>

namespace {

// Runs SafeText over a table of inputs, length limits and expected outputs, comparing whole
// results so that escaping and cutting are checked together.
TEST(SafeTextTest, EscapesWhatATerminalWouldActOnAndCutsLongTexts)
{
    struct Case {
        std::string in;
        size_t nMost;
        std::string out;
    };
    // The explicit length 8 keeps the NUL byte in the third input. In the last case the limit of 3
    // falls inside the second two-byte character, which stays whole before the ellipsis.
    for (const Case& c : {
             Case{"plain name.bin", 256, "plain name.bin"},
             Case{"a\nb\tc\\d", 256, "a\\nb\\tc\\\\d"},
             Case{std::string("\x1b[2J\x07\x7f\0z", 8), 256, "\\x1b[2J\\x07\\x7f\\x00z"},
             Case{"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", 256,
                  "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
             Case{"\xC3 \xC0\x80 \xED\xA0\x80 \xF5\x80\x80\x80 \xE2\x82", 256,
                  "\\xc3 \\xc0\\x80 \\xed\\xa0\\x80 \\xf5\\x80\\x80\\x80 \\xe2\\x82"},
             Case{std::string(300, 'x'), 10, std::string(10, 'x') + "\xE2\x80\xA6"},
             Case{"\xC3\xBC\xC3\xBC\xC3\xBC", 3, "\xC3\xBC\xC3\xBC\xE2\x80\xA6"},
         })
        EXPECT_EQ(SafeText(c.in, c.nMost), c.out) << c.in;
}

} // namespace
