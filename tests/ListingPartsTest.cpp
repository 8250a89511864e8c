// Parts listed by two threads: what is placed when making a part or posting its notifications runs out of memory.
#include "job/ListingParts.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

using listing_parts::CPartText;
using listing_parts::PartEnd;

constexpr uint64_t kParts = 12;
constexpr uint64_t kNever = ~uint64_t{0};

std::string PartText(uint64_t nPart)
{
    return "part " + std::to_string(nPart) + "\n";
}

class CLister {
public:
    explicit CLister(uint64_t nFailing) : m_nFailing(nFailing) {}
    PartEnd List(uint64_t nPart, CPartText& text)
    {
        if (nPart == m_nFailing)
            throw std::bad_alloc();
        const std::string strText = PartText(nPart);
        text.Write(strText.data(), strText.size());
        return PartEnd::Whole;
    }

private:
    uint64_t m_nFailing;
};

// A part that cannot be made leaves the parts before it placed, for the
// steps to go on from its edge. A notification that cannot be posted comes
// after others of its part and after the position moved on, so no edge is
// right for the steps: the pass fails. (Taken like a part that could not be
// made, it had the steps post that part again, from a position moved on
// twice, and list from there: a listing without some items, and exit 0.)
TEST(ListingParts, OutOfMemoryEndsThePartsWhereTheStepsCanTakeOver)
{
    struct Case {
        const char* name;
        uint64_t nFailingPart; // the lister runs out of memory making it
        uint64_t nFailingPost; // posting up to at least this runs out of memory
        uint64_t nPlaced;      // kNever: ListOnThreads throws
    };
    for (const Case& c : {Case{"every part", kNever, kNever, kParts}, Case{"the helper's part fails", 5, kNever, 5},
                          Case{"the worker's part fails", 4, kNever, 4}, Case{"the first part fails", 0, kNever, 0},
                          Case{"a notification fails", kNever, 3, kNever},
                          Case{"the last notifications fail", kNever, kParts, kNever}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string strPath = dir.File("out.asm");
        CListingFile listing(strPath);
        CEvent evStop;
        uint64_t nPosted = 0;
        bool bFailed = false; // only one allocation fails
        const auto list = [&] {
            return listing_parts::ListOnThreads(
                listing, kParts, evStop, [&] { return CLister(c.nFailingPart); },
                [&](uint64_t nUpTo) {
                    if (nUpTo >= c.nFailingPost && !bFailed) {
                        bFailed = true;
                        throw std::bad_alloc();
                    }
                    ASSERT_GE(nUpTo, nPosted);
                    nPosted = nUpTo;
                });
        };
        if (c.nPlaced == kNever) {
            EXPECT_THROW(list(), std::bad_alloc);
            listing.Discard();
            continue;
        }
        EXPECT_EQ(list(), c.nPlaced);
        EXPECT_EQ(nPosted, c.nPlaced);
        ASSERT_TRUE(listing.Close());
        std::string strExpected;
        for (uint64_t n = 0; n < c.nPlaced; ++n)
            strExpected += PartText(n);
        EXPECT_TRUE(SameText(ReadFile(strPath), strExpected));
    }
}

} // namespace
