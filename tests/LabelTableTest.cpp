// Label table: referrers in order, first name wins, the frozen table and its cursors,
// and the targets pass 1 did not note.
#include "labels/LabelTable.h"
#include "job/Globals.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint32_t> Refs(CLabelCursor& labels, uint32_t address, std::string* pName = nullptr)
{
    std::string name = pName != nullptr ? *pName : "";
    std::vector<uint32_t> out;
    for (const RefNode* p = labels.Lookup(address, name); p != nullptr; p = p->m_pNext)
        out.push_back(p->m_nFrom);
    if (pName != nullptr)
        *pName = name;
    return out;
}

class LabelTableTest : public testing::Test {
protected:
    void SetUp() override { g_nPass = 1; }
    void TearDown() override { g_nPass = 1; }

    // Freezes the table and reads it as pass 2 does.
    CLabelCursor& PassTwo()
    {
        m_table->Freeze();
        g_nPass = 2;
        m_cursor = CLabelCursor(*m_table);
        return m_cursor;
    }

    std::unique_ptr<CLabelTable> m_table = std::make_unique<CLabelTable>();
    CLabelCursor m_cursor;
};

TEST_F(LabelTableTest, SentinelHasOneReferenceAndNoName)
{
    std::string name = "untouched";
    EXPECT_EQ(Refs(PassTwo(), 0xFFFFFFFF, &name), std::vector<uint32_t>{0xFFFFFFFF});
    EXPECT_EQ(name, "");
}

TEST_F(LabelTableTest, ReferencesKeepOrderAndDuplicates)
{
    m_table->NoteReference(0x100, 1, 0x200);
    m_table->NoteReference(0x300, 1, 0x200);
    m_table->NoteReference(0x100, 1, 0x200);
    m_table->NoteReference(0x050, 1, 0x200);
    EXPECT_EQ(Refs(PassTwo(), 0x200), (std::vector<uint32_t>{0x100, 0x300, 0x100, 0x050}));
}

// Append links behind the tail, however far from the entry it starts at.
TEST(RefNodeAppend, LinksBehindTheTailFromAnyEntry)
{
    RefNode entries[4] = {{0x10, nullptr}, {}, {}, {}};
    EXPECT_EQ(entries[0].Append(1, 0x20, entries[2]), &entries[2]);
    EXPECT_EQ(entries[2].Append(1, 0x30, entries[1]), &entries[1]);
    EXPECT_EQ(entries[0].Append(1, 0x10, entries[3]), &entries[3]);
    std::vector<uint32_t> froms;
    for (const RefNode* p = &entries[0]; p != nullptr; p = p->m_pNext)
        froms.push_back(p->m_nFrom);
    EXPECT_EQ(froms, (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x10}));
}

TEST_F(LabelTableTest, FirstNonEmptyNameWinsAndReferencesFollowTheName)
{
    m_table->SetName(0x400, "");
    m_table->SetName(0x400, "First");
    m_table->NoteReference(0x10, 1, 0x400);
    m_table->SetName(0x400, "Second");
    m_table->NoteReference(0x20, 1, 0x400);
    m_table->SetName(0x500, ""); // a label without name or referrer
    std::string name;
    CLabelCursor& labels = PassTwo();
    EXPECT_EQ(Refs(labels, 0x400, &name), (std::vector<uint32_t>{0x10, 0x20}));
    EXPECT_EQ(name, "First");
    name = "stale";
    EXPECT_TRUE(Refs(labels, 0x500, &name).empty());
    EXPECT_EQ(name, "");
    // It is a label: a reference of pass 2 makes none there.
    EXPECT_EQ(labels.NoteReference(0x30, 1, 0x500), nullptr);
    EXPECT_FALSE(labels.AddedLate());
    // Once frozen, the table takes nothing more.
    m_table->NoteReference(0x40, 1, 0x400);
    m_table->SetName(0x600, "Late");
    EXPECT_EQ(Refs(labels, 0x400), (std::vector<uint32_t>{0x10, 0x20}));
    EXPECT_TRUE(Refs(labels, 0x600, &name).empty());
}

// Names inserted at a mark rank where the mark was taken, whatever came
// after it; a frozen table takes none.
TEST_F(LabelTableTest, NamesInsertedAtAMarkRankWhereItWasTaken)
{
    m_table->SetName(0x100, "Before");
    const size_t nMark = m_table->NameMark();
    m_table->SetName(0x200, "After");
    m_table->SetName(0x300, "After3");
    m_table->InsertNames(nMark, {{0x100, "Inserted1"}, {0x200, "Inserted2"}, {0x400, "Inserted4"}});
    std::string name;
    CLabelCursor& labels = PassTwo();
    const std::pair<uint32_t, const char*> expected[] = {
        {0x100, "Before"}, {0x200, "Inserted2"}, {0x300, "After3"}, {0x400, "Inserted4"}};
    for (const auto& [nAddress, pszName] : expected) {
        Refs(labels, nAddress, &name);
        EXPECT_EQ(name, pszName) << std::hex << nAddress;
    }
    m_table->InsertNames(0, {{0x500, "Late"}});
    name = "untouched";
    EXPECT_TRUE(Refs(labels, 0x500, &name).empty());
    EXPECT_EQ(name, "untouched");
}

TEST_F(LabelTableTest, PassTwoAnswersNamesAndKeepsUnseenTargetsToItsCursor)
{
    m_table->SetName(0x400, "Named");
    m_table->NoteReference(0x10, 1, 0x400);
    m_table->NoteReference(0x10, 1, 0x500);
    CLabelCursor& labels = PassTwo();
    EXPECT_STREQ(labels.NoteReference(0x99, 1, 0x400), "Named");
    EXPECT_EQ(labels.NoteReference(0x99, 1, 0x500), nullptr);
    EXPECT_EQ(Refs(labels, 0x400), std::vector<uint32_t>{0x10});
    EXPECT_EQ(Refs(labels, 0x500), std::vector<uint32_t>{0x10});
    EXPECT_FALSE(labels.AddedLate());
    // The lookup at 0x500 found no label up to the sentinel; a target pass 1
    // never saw, in that gap, becomes a label with its first referrer only.
    ASSERT_TRUE(labels.InGap(0x600));
    EXPECT_EQ(labels.NoteReference(0x77, 1, 0x600), nullptr);
    EXPECT_EQ(labels.NoteReference(0x78, 1, 0x600), nullptr);
    EXPECT_TRUE(labels.AddedLate());
    EXPECT_FALSE(labels.InGap(0x600));
    std::string name = "stale";
    EXPECT_EQ(Refs(labels, 0x600, &name), std::vector<uint32_t>{0x77});
    EXPECT_EQ(name, "");
    // Another cursor on the same table knows nothing of it.
    CLabelCursor other(*m_table);
    EXPECT_TRUE(Refs(other, 0x600).empty());
    EXPECT_FALSE(other.AddedLate());
}

TEST_F(LabelTableTest, LookupOfAbsentAddressLeavesTextAlone)
{
    std::string name = "keep";
    EXPECT_EQ(PassTwo().Lookup(0x1234, name), nullptr);
    EXPECT_EQ(name, "keep");
    CLabelCursor unbound;
    EXPECT_EQ(unbound.Lookup(0x1234, name), nullptr);
    EXPECT_EQ(name, "keep");
}

// In pass 1 a cursor hands references on to the run's table.
TEST_F(LabelTableTest, PassOneCursorGathersIntoTheRunsTable)
{
    CLabelCursor labels = CLabelCursor::Gathering(m_table.get());
    EXPECT_EQ(labels.Pass(), 1);
    EXPECT_EQ(labels.NoteReference(0x10, 1, 0x800), nullptr);
    EXPECT_EQ(Refs(PassTwo(), 0x800), std::vector<uint32_t>{0x10});
}

// Spans that are indexed, wrap past FFFFFFFF or hold one byte, and no span:
// notes and names inside, outside and at the edges, dense and unaligned ones
// in one bucket. Walked byte by byte as pass 2 walks items (asking only
// outside the cursor's gap), with targets pass 1 did not note met on the
// way, ahead of the walk and behind it, and then asked again in another
// order: every answer must be a plain ordered map's.
TEST_F(LabelTableTest, FrozenTableAndCursorAnswerAsAnOrderedMap)
{
    struct Span {
        uint32_t low;
        uint32_t length;
    };
    for (const Span& span :
         {Span{0x80010000u, 0x20000u}, Span{0xFFFF0000u, 0x20000u}, Span{0x80010000u, 1u}, Span{0x80010000u, 0u}}) {
        SCOPED_TRACE(span.low);
        g_nPass = 1;
        m_table = std::make_unique<CLabelTable>(span.low, span.length);
        struct Entry {
            std::vector<uint32_t> refs;
            std::string name;
        };
        std::map<uint32_t, Entry> expected{{0xFFFFFFFFu, {{0xFFFFFFFFu}, ""}}};
        uint32_t x = 12345;
        auto random = [&] { return x = x * 1103515245u + 12345u; };
        const uint32_t nWidth = std::max(span.length, 0x1000u);
        const uint32_t nLow = span.low - 0x100;
        for (int i = 0; i < 20000; ++i) {
            const uint32_t r = random();
            const uint32_t offset = (r >> 8) % (nWidth + 0x200);
            const uint32_t target = nLow + (r % 3 == 0 ? offset : offset & ~3u);
            if (r % 7 == 0) {
                const std::string text = r % 2 ? "N" + std::to_string(i) : "";
                m_table->SetName(target, text);
                Entry& e = expected[target];
                if (e.name.empty())
                    e.name = text;
            } else {
                m_table->NoteReference(target + 8, 1, target);
                expected[target].refs.push_back(target + 8);
            }
        }
        for (uint32_t a = span.low + 0x40; a < span.low + 0x80; ++a) { // one bucket, every byte
            m_table->SetName(a, "B" + std::to_string(a));
            Entry& e = expected[a];
            if (e.name.empty())
                e.name = "B" + std::to_string(a);
        }
        CLabelCursor& labels = PassTwo();
        auto check = [&](uint32_t address) {
            const auto it = expected.find(address);
            std::string text = "stale";
            const std::vector<uint32_t> refs = Refs(labels, address, &text);
            if (it == expected.end()) {
                ASSERT_TRUE(refs.empty()) << std::hex << address;
                ASSERT_EQ(text, "stale") << std::hex << address;
            } else {
                ASSERT_EQ(refs, it->second.refs) << std::hex << address;
                ASSERT_EQ(text, it->second.name) << std::hex << address;
            }
        };
        for (uint32_t a = nLow; a != nLow + nWidth + 0x300; ++a) {
            if (labels.InGap(a)) {
                ASSERT_EQ(expected.count(a), 0u) << std::hex << a;
            } else {
                check(a);
            }
            if (a % 0x1000 == 0x10) {
                for (uint32_t target : {a + 8, a - 0x100, nLow - 0x10}) {
                    const char* pszName = labels.NoteReference(0x99, 1, target);
                    auto [it, added] = expected.emplace(target, Entry{{0x99}, ""});
                    ASSERT_EQ(pszName == nullptr ? "" : std::string(pszName), it->second.name) << std::hex << target;
                }
            }
        }
        for (const auto& [address, entry] : expected) {
            check(address);
            if (address != 0xFFFFFFFFu) {
                const char* pszName = labels.NoteReference(1, 1, address);
                ASSERT_EQ(pszName == nullptr ? "" : std::string(pszName), entry.name) << std::hex << address;
            }
        }
        for (uint32_t a = nLow + nWidth; a > nLow; a -= 0x24)
            check(a);
        check(0);
    }
}

// Millions of references, a busy label among them: the table is built by
// sorting, so that neither the order of the notes nor one label's thousands
// of referrers make it slow, and each list comes out in the order noted.
TEST_F(LabelTableTest, MillionsOfOrderedTargetsAndABusyLabel)
{
    constexpr uint32_t kCount = 1000000;
    m_table = std::make_unique<CLabelTable>(0x80000000u, 4 * kCount);
    for (uint32_t i = 0; i < kCount; ++i)
        m_table->NoteReference(i * 4 + 1, 1, 0x80000000u + i * 4);
    for (uint32_t i = 0; i < kCount; ++i)
        m_table->NoteReference(i, 1, 0x7FFFFFFCu - i * 4);
    for (uint32_t i = 0; i < 200000; ++i)
        m_table->NoteReference(i, 1, 0x80000000u);
    CLabelCursor& labels = PassTwo();
    for (uint32_t i = 1; i < kCount; i += 97) {
        ASSERT_EQ(Refs(labels, 0x80000000u + i * 4), std::vector<uint32_t>{i * 4 + 1});
        ASSERT_EQ(Refs(labels, 0x7FFFFFFCu - i * 4), std::vector<uint32_t>{i});
    }
    // The busy label's referrers lie in both halves of the list, which a
    // large sort counts and moves on two threads: still in the order noted.
    const std::vector<uint32_t> busy = Refs(labels, 0x80000000u);
    ASSERT_EQ(busy.size(), 200001u);
    EXPECT_EQ(busy.front(), 1u);
    size_t nOut = 1;
    while (nOut < busy.size() && busy[nOut] == nOut - 1)
        ++nOut;
    EXPECT_EQ(nOut, busy.size()) << "referrer " << nOut << " out of order";
}

// Two threads read one frozen table at once, each through its own cursor,
// each meeting targets pass 1 did not note: neither sees the other's.
TEST(LabelCursorThreads, TwoCursorsShareOneFrozenTable)
{
    CLabelTable table(0x1000, 0x10000);
    g_nPass = 1;
    for (uint32_t a = 0x1000; a < 0x11000; a += 0x40)
        table.NoteReference(a + 4, 1, a);
    table.SetName(0x2000, "Two");
    table.Freeze();
    g_nPass = 2;
    auto read = [&table](uint32_t nLate, bool& bOk) {
        CLabelCursor labels(table);
        bOk = labels.NoteReference(7, 1, nLate) == nullptr;
        std::string name;
        for (int round = 0; round < 20; ++round) {
            for (uint32_t a = 0x1000; a < 0x11000; a += 4) {
                if (labels.InGap(a))
                    continue;
                const RefNode* p = labels.Lookup(a, name);
                const bool bLabel = a % 0x40 == 0 || a == nLate;
                if ((p != nullptr) != bLabel || (p != nullptr && p->m_nFrom != (a == nLate ? 7u : a + 4)))
                    bOk = false;
            }
            bOk = bOk && labels.NoteReference(7, 1, nLate) == nullptr;
            bOk = bOk && std::string(labels.NoteReference(8, 1, 0x2000)) == "Two";
        }
        bOk = bOk && labels.AddedLate();
    };
    bool bFirst = false;
    bool bSecond = false;
    std::thread other(read, 0x3004u, std::ref(bSecond));
    read(0x5008u, bFirst);
    other.join();
    g_nPass = 1;
    EXPECT_TRUE(bFirst);
    EXPECT_TRUE(bSecond);
}

} // namespace
