// Label table: referrers in order, first name wins, pass-dependent answers, no degeneration.
#include "job/Globals.h"
#include "labels/LabelTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

class LabelTableTest : public testing::Test {
protected:
    void SetUp() override { g_nPass = 1; }
    void TearDown() override { g_nPass = 1; }

    static std::vector<uint32_t> Refs(const LabelNode& root, uint32_t address, std::string* pName = nullptr)
    {
        std::string name;
        std::vector<uint32_t> out;
        for (const RefNode* p = LabelNode::Lookup(&root, address, name); p != nullptr; p = p->m_pNext)
            out.push_back(p->m_nFrom);
        if (pName != nullptr)
            *pName = name;
        return out;
    }

    void CheckBatches();

    std::unique_ptr<LabelNode> m_root{LabelNode::MakeRoot()};
};

TEST_F(LabelTableTest, SentinelHasOneReferenceAndNoName)
{
    std::string name = "untouched";
    EXPECT_EQ(Refs(*m_root, 0xFFFFFFFF, &name), std::vector<uint32_t>{0xFFFFFFFF});
    EXPECT_EQ(name, "");
}

TEST_F(LabelTableTest, ReferencesKeepOrderAndDuplicates)
{
    m_root->NoteReference(0x100, 1, 0x200);
    m_root->NoteReference(0x300, 1, 0x200);
    m_root->NoteReference(0x100, 1, 0x200);
    m_root->NoteReference(0x050, 1, 0x200);
    EXPECT_EQ(Refs(*m_root, 0x200), (std::vector<uint32_t>{0x100, 0x300, 0x100, 0x050}));
}

TEST_F(LabelTableTest, FirstNonEmptyNameWinsAndReferencesFollowTheName)
{
    m_root->SetName(0x400, "");
    m_root->SetName(0x400, "First");
    m_root->SetName(0x400, "Second");
    std::string name;
    EXPECT_TRUE(Refs(*m_root, 0x400, &name).empty()); // named, not yet referenced
    EXPECT_EQ(name, "First");
    m_root->NoteReference(0x10, 1, 0x400);
    m_root->NoteReference(0x20, 1, 0x400);
    EXPECT_EQ(Refs(*m_root, 0x400, &name), (std::vector<uint32_t>{0x10, 0x20}));
    EXPECT_EQ(name, "First");
}

TEST_F(LabelTableTest, PassTwoAnswersNamesWithoutCollecting)
{
    m_root->SetName(0x400, "Named");
    m_root->NoteReference(0x10, 1, 0x400);
    m_root->NoteReference(0x10, 1, 0x500);
    g_nPass = 2;
    ASSERT_NE(m_root->NoteReference(0x99, 1, 0x400), nullptr);
    EXPECT_STREQ(m_root->NoteReference(0x99, 1, 0x400), "Named");
    EXPECT_EQ(m_root->NoteReference(0x99, 1, 0x500), nullptr);
    EXPECT_EQ(Refs(*m_root, 0x400), std::vector<uint32_t>{0x10});
    EXPECT_EQ(Refs(*m_root, 0x500), std::vector<uint32_t>{0x10});
    // A target pass 1 never saw gets a node with its one reference.
    EXPECT_EQ(m_root->NoteReference(0x77, 1, 0x600), nullptr);
    EXPECT_EQ(Refs(*m_root, 0x600), std::vector<uint32_t>{0x77});
}

TEST_F(LabelTableTest, LookupOfAbsentAddressLeavesTextAlone)
{
    std::string name = "keep";
    EXPECT_EQ(LabelNode::Lookup(m_root.get(), 0x1234, name), nullptr);
    EXPECT_EQ(name, "keep");
    EXPECT_EQ(LabelNode::Lookup(nullptr, 0x1234, name), nullptr);
    EXPECT_EQ(name, "keep");
}

// Ascending and descending targets, a busy label and interleaved names: the
// whole table must stay searchable and come apart without deep recursion.
TEST_F(LabelTableTest, MillionsOfOrderedTargetsAndABusyLabel)
{
    constexpr uint32_t kCount = 1000000;
    for (uint32_t i = 0; i < kCount; ++i)
        m_root->NoteReference(i * 4 + 1, 1, 0x80000000u + i * 4);
    for (uint32_t i = 0; i < kCount; ++i)
        m_root->NoteReference(i, 1, 0x7FFFFFFCu - i * 4);
    for (uint32_t i = 0; i < 200000; ++i)
        m_root->NoteReference(i, 1, 0x80000000u);
    for (uint32_t i = 0; i < kCount; i += 97) {
        std::string name;
        ASSERT_NE(LabelNode::Lookup(m_root.get(), 0x80000000u + i * 4, name), nullptr);
        ASSERT_NE(LabelNode::Lookup(m_root.get(), 0x7FFFFFFCu - i * 4, name), nullptr);
    }
    const std::vector<uint32_t> busy = Refs(*m_root, 0x80000000u);
    ASSERT_EQ(busy.size(), 200001u);
    EXPECT_EQ(busy.front(), 1u);
    EXPECT_EQ(busy.back(), 199999u);
}

// Lookups in the order pass 2 makes them, with nodes added between them and
// jumps back and forth: every answer must match a plain ordered map.
TEST_F(LabelTableTest, LookupWalksForwardAndStillAnswersEveryOrder)
{
    std::map<uint32_t, uint32_t> expected{{0xFFFFFFFFu, 0xFFFFFFFFu}}; // address -> first referrer
    auto note = [&](uint32_t from, uint32_t target) {
        m_root->NoteReference(from, 1, target);
        expected.emplace(target, from);
    };
    for (uint32_t a = 0x1000; a < 0x3000; a += 0x40)
        note(a + 4, a);
    g_nPass = 2;
    auto check = [&](uint32_t address) {
        std::string name;
        const RefNode* p = LabelNode::Lookup(m_root.get(), address, name);
        const auto it = expected.find(address);
        if (it == expected.end()) {
            ASSERT_EQ(p, nullptr) << std::hex << address;
        } else {
            ASSERT_NE(p, nullptr) << std::hex << address;
            ASSERT_EQ(p->m_nFrom, it->second) << std::hex << address;
        }
    };
    for (uint32_t a = 0x0F00; a < 0x3100; a += 4) {
        check(a);
        if (a % 0x400 == 0x10) {
            note(0x99, a + 8);        // just ahead of the walk
            note(0x98, a - 0x100);    // behind it
            note(0x97, 0x0F00 - 0x10); // below every node
        }
    }
    for (uint32_t a = 0x3100; a >= 0x0F00; a -= 0x24)
        check(a);
    // The sentinel, reached by walking forward past the last label, among jumps.
    for (uint32_t a : {0x2000u, 0x1000u, 0x2FC0u, 0x1040u, 0x2FC0u, 0xFFFFFFFFu, 0u, 0x1044u})
        check(a);
}

// With an index over a span, which may wrap past FFFFFFFF and may be given
// after nodes exist: notes and names inside, outside and at the edges of the
// span, dense and unaligned ones in one bucket, in both passes, must answer
// exactly as a plain ordered map of first referrer, referrer count and name.
TEST_F(LabelTableTest, IndexedSpanAnswersAsAnOrderedMap)
{
    struct Span {
        uint32_t low;
        uint32_t length;
        bool indexFirst;
    };
    for (const Span& span : {Span{0x80010000u, 0x40000u, true}, Span{0x80010000u, 0x40000u, false},
                             Span{0xFFFF0000u, 0x20000u, true}, Span{0x80010000u, 1u, true}}) {
        m_root.reset(LabelNode::MakeRoot());
        g_nPass = 1;
        struct Entry {
            uint32_t first;
            size_t count;
            std::string name;
        };
        std::map<uint32_t, Entry> expected{{0xFFFFFFFFu, {0xFFFFFFFFu, 1, ""}}};
        auto note = [&](uint32_t from, uint32_t target) {
            m_root->NoteReference(from, 1, target);
            auto [it, added] = expected.emplace(target, Entry{from, 0, ""});
            if (it->second.count++ == 0)
                it->second.first = from; // named before its first referrer
        };
        auto name = [&](uint32_t address, const std::string& text) {
            m_root->SetName(address, text);
            auto [it, added] = expected.emplace(address, Entry{0, 0, text});
            if (it->second.name.empty())
                it->second.name = text;
        };
        if (span.indexFirst)
            LabelNode::IndexSpan(m_root.get(), span.low, span.length);
        uint32_t x = 12345;
        auto random = [&] { return x = x * 1103515245u + 12345u; };
        for (int i = 0; i < 20000; ++i) {
            const uint32_t r = random();
            const uint32_t offset = (r >> 8) % (span.length + 0x200);
            const uint32_t target = span.low - 0x100 + (r % 3 == 0 ? offset : offset & ~3u);
            if (r % 7 == 0)
                name(target, r % 2 ? "N" + std::to_string(i) : "");
            else
                note(target + 8, target);
            if (i == 5000 && !span.indexFirst)
                LabelNode::IndexSpan(m_root.get(), span.low, span.length);
        }
        for (uint32_t a = span.low + 0x40; a < span.low + 0x80; ++a) // one bucket, every byte
            name(a, "B" + std::to_string(a));
        for (int nPass : {1, 2}) {
            g_nPass = nPass;
            for (const auto& [address, entry] : expected) {
                std::string text = "stale";
                std::vector<uint32_t> refs = Refs(*m_root, address, &text);
                ASSERT_EQ(refs.size(), entry.count) << std::hex << address;
                if (!refs.empty()) {
                    ASSERT_EQ(refs.front(), entry.first) << std::hex << address;
                }
                ASSERT_EQ(text, entry.name) << std::hex << address;
                if (nPass == 2 && address != 0xFFFFFFFFu) {
                    const char* pszName = m_root->NoteReference(1, 1, address);
                    ASSERT_EQ(pszName == nullptr ? "" : std::string(pszName), entry.name) << std::hex << address;
                }
            }
        }
        std::string text;
        EXPECT_EQ(LabelNode::Lookup(m_root.get(), span.low - 0x101, text), nullptr);
    }
}

// Batches of pass-1 notes of every size, some small enough to go in note by
// note and some large enough to go in by one sweep, mixed with names, new
// and known targets: every list must come out whole and in the order noted,
// and the tree must stay balanced for the inserts that follow a sweep.
TEST_F(LabelTableTest, BatchesOfNotesKeepEveryListInOrder)
{
    for (bool bIndexed : {false, true}) {
        m_root.reset(LabelNode::MakeRoot());
        if (bIndexed)
            LabelNode::IndexSpan(m_root.get(), 0, 0x10000);
        CheckBatches();
    }
}

void LabelTableTest::CheckBatches()
{
    std::map<uint32_t, std::vector<uint32_t>> expected{{0xFFFFFFFFu, {0xFFFFFFFFu}}};
    std::map<uint32_t, std::string> names;
    uint32_t x = 99;
    auto random = [&] { return x = x * 1103515245u + 12345u; };
    auto height = [](const LabelNode* p, auto& self) -> size_t {
        return p == nullptr ? 0 : 1 + std::max(self(p->m_pLeft, self), self(p->m_pRight, self));
    };
    uint32_t from = 0;
    for (size_t batch : {1u, 63u, 64u, 5000u, 10u, 300u, 40000u, 2u, 70000u, 65u}) {
        for (size_t i = 0; i < batch; ++i) {
            const uint32_t r = random();
            // Mostly near-ascending, some far, now and then the sentinel's own address.
            const uint32_t target = r % 50 == 0 ? 0xFFFFFFFFu : (r % 5 == 0 ? r : from / 2) & ~3u;
            m_root->NoteReference(++from, 1, target);
            expected[target].push_back(from);
        }
        if (batch % 2 == 0) {
            const uint32_t named = (random() >> 4) & ~3u;
            m_root->SetName(named, "L" + std::to_string(named));
            names.emplace(named, "L" + std::to_string(named));
            expected.try_emplace(named);
        }
        for (const auto& [address, refs] : expected) {
            std::string name;
            std::vector<uint32_t> got;
            for (const RefNode* p = LabelNode::Lookup(m_root.get(), address, name); p != nullptr; p = p->m_pNext)
                got.push_back(p->m_nFrom);
            ASSERT_EQ(got, refs) << std::hex << address;
            const auto it = names.find(address);
            ASSERT_EQ(name, it == names.end() ? "" : it->second) << std::hex << address;
        }
        size_t nLog = 0;
        while ((size_t{1} << nLog) < expected.size())
            ++nLog;
        ASSERT_LE(height(m_root->m_pLeft, height), 2 * nLog + 2) << expected.size() << " labels";
    }
}

// Pass 2 lists items in ascending order and answers most of them without
// reaching a node: an address between two labels has none, a target already
// a label has no name. Whatever changes the table in between must be seen:
// a label made ahead of the listing, references noted into the gap, a name
// given to a target after it was answered unnamed.
TEST_F(LabelTableTest, ListingOrderAnswersSeeEveryChange)
{
    for (bool bIndexed : {false, true}) {
        m_root.reset(LabelNode::MakeRoot());
        if (bIndexed)
            LabelNode::IndexSpan(m_root.get(), 0x1000, 0x1000);
        m_root->NoteReference(0x1004, 1, 0x1100);
        m_root->NoteReference(0x1008, 1, 0x1800);
        g_nPass = 2;
        for (uint32_t a = 0x1000; a < 0x1100; a += 4)
            EXPECT_TRUE(Refs(*m_root, a).empty()) << std::hex << a;
        EXPECT_EQ(Refs(*m_root, 0x1100), std::vector<uint32_t>{0x1004});
        EXPECT_TRUE(Refs(*m_root, 0x1104).empty()); // now between 1100 and 1800
        // A branch to a target pass 1 never saw, ahead of the listing.
        EXPECT_EQ(m_root->NoteReference(0x1108, 1, 0x1200), nullptr);
        EXPECT_TRUE(Refs(*m_root, 0x11FC).empty());
        EXPECT_EQ(Refs(*m_root, 0x1200), std::vector<uint32_t>{0x1108});
        EXPECT_TRUE(Refs(*m_root, 0x1204).empty()); // between 1200 and 1800
        // Known and unnamed, then named.
        EXPECT_EQ(m_root->NoteReference(0x1210, 1, 0x1800), nullptr);
        m_root->SetName(0x1800, "Late");
        EXPECT_STREQ(m_root->NoteReference(0x1214, 1, 0x1800), "Late");
        // Notes of a later pass 1 into the gap the last lookup left.
        g_nPass = 1;
        m_root->NoteReference(0x1300, 1, 0x1208);
        EXPECT_EQ(Refs(*m_root, 0x1208), std::vector<uint32_t>{0x1300});
        std::string name;
        EXPECT_EQ(Refs(*m_root, 0x1800, &name), std::vector<uint32_t>{0x1008});
        EXPECT_EQ(name, "Late");
        g_nPass = 1;
    }
}

// A second table after the first is gone must not be answered from the first.
TEST_F(LabelTableTest, NewTableStartsAfresh)
{
    m_root->NoteReference(0x10, 1, 0x2000);
    std::string name;
    ASSERT_NE(LabelNode::Lookup(m_root.get(), 0x2000, name), nullptr);
    m_root.reset(LabelNode::MakeRoot());
    EXPECT_EQ(LabelNode::Lookup(m_root.get(), 0x2000, name), nullptr);
    EXPECT_EQ(LabelNode::Lookup(m_root.get(), 0x2004, name), nullptr);
    m_root->NoteReference(0x20, 1, 0x2008);
    EXPECT_EQ(Refs(*m_root, 0x2008), std::vector<uint32_t>{0x20});
}

} // namespace
