// The output seam: renderers hand described items to a context, and pass 2 hands every item to the job's writer.
#include "TestSupport.h"

#include "decoder/DecoderTables.h"
#include "job/DisassemblyJob.h"
#include "labels/LabelTable.h"
#include "regions/ItemWriter.h"
#include "regions/Renderers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct SeenItem {
    bool bCode;
    RegionKind kind; // CODE for code words
    uint32_t nPos;
    uint32_t nAddress;
    std::vector<uint8_t> bytes;
    std::string text;

    bool operator==(const SeenItem&) const = default;
};

void PrintTo(const SeenItem& item, std::ostream* os)
{
    *os << (item.bCode ? "code" : "region ") << static_cast<int>(item.kind) << " @" << std::hex << item.nPos << "/"
        << item.nAddress << " bytes " << item.bytes.size() << " text '" << item.text << "'";
}

class CRecordingWriter final : public CItemWriter {
public:
    void WriteCode(const CodeWord& word) override
    {
        m_items.push_back({true, RegionKind::CODE, word.nPos, word.nAddress,
                           std::vector<uint8_t>(word.pRun->pData + word.nPos, word.pRun->pData + word.nPos + 4), ""});
    }
    void WriteRegionItem(const RegionItem& item) override
    {
        m_items.push_back({false, item.kind, item.nPos, item.nAddress,
                           std::vector<uint8_t>(item.bytes.begin(), item.bytes.end()), std::string(item.text)});
    }
    std::vector<SeenItem> m_items;
};

// A context without a job or any file: what a renderer needs, recorded.
class CTestContext final : public CItemContext {
public:
    explicit CTestContext(std::vector<uint8_t>& image)
    {
        m_pData = image.data();
        m_nLength = static_cast<uint32_t>(image.size());
        m_nEnd = m_nLength - 1;
        m_run = {m_pData, m_nLength, 0, 0, m_nEnd, mips::ByteOrder::Big()};
    }
    int CodeStep() override
    {
        m_nPos += 4;
        ++m_nCodeSteps;
        return 1;
    }
    void WriteItem(RegionKind kind, uint32_t nPos, uint32_t nBytes) override
    {
        m_writer.WriteRegionItem({kind, nPos, nPos, std::span<const uint8_t>(m_pData + nPos, nBytes), m_strLine});
    }
    void PostPosition() override { m_posts.push_back(m_nPos); }

    CRecordingWriter m_writer;
    std::vector<uint32_t> m_posts;
    int m_nCodeSteps = 0;
};

std::vector<uint8_t> CountingBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// The label table and the pass a renderer reads, for one test.
class PassTwoTable {
public:
    PassTwoTable()
    {
        g_nPass = 2;
        g_nBaseAddress = 0;
        g_pLabels = new CLabelTable();
        g_pLabels->Freeze();
    }
    ~PassTwoTable()
    {
        delete g_pLabels;
        g_pLabels = nullptr;
        g_nPass = 1;
    }
    PassTwoTable(const PassTwoTable&) = delete;
    PassTwoTable& operator=(const PassTwoTable&) = delete;
};

// A data region's rows, rendered into a bare context: each row one item with
// the bytes it shows, and the position left behind the region.
TEST(ItemWriterTest, RendererDescribesItsItemsToABareContext)
{
    PassTwoTable table;
    std::vector<uint8_t> image = CountingBytes(0x20);
    CTestContext context(image);
    context.m_labels = CLabelCursor(*g_pLabels);
    Region region(RegionKind::DATA, 0, 0x13, RegionParam{0});
    EXPECT_EQ(RenderRegion(context, region), 1);
    std::vector<uint8_t> row1(image.begin(), image.begin() + 16);
    std::vector<uint8_t> row2(image.begin() + 16, image.begin() + 20);
    EXPECT_EQ(context.m_writer.m_items,
              (std::vector<SeenItem>{{false, RegionKind::DATA, 0, 0, row1,
                                      "00000000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n"},
                                     {false, RegionKind::DATA, 0x10, 0x10, row2, "00000010 10 11 12 13 \r\n"}}));
    EXPECT_EQ(context.m_nPos, 0x14u);
    EXPECT_EQ(context.m_posts, (std::vector<uint32_t>{0x14}));
    // A code region is one code step each time.
    Region code(RegionKind::CODE, 0x14, 0x1F, RegionParam{0});
    EXPECT_EQ(RenderRegion(context, code), 1);
    EXPECT_EQ(context.m_nCodeSteps, 1);
    EXPECT_EQ(context.m_nPos, 0x18u);
}

// A job handed another writer: pass 2 gives it every item in listing order,
// code words and table entries with their bytes and addresses, the closing
// line of a table as an item without bytes, and writes nothing of its own.
TEST(ItemWriterTest, JobHandsEveryItemOfPassTwoToItsWriter)
{
    SetByteOrder(false);
    TempDir dir;
    CNotifyQueue queue;
    const std::vector<uint8_t> image = CountingBytes(0x20);
    WriteFile(dir.File("image.bin"), std::string(image.begin(), image.end()));
    WriteFile(dir.File("image.def"), "DATA 1000 1003\nFTABLE 1004 2\nCODE 100C 1013\n");
    CRecordingWriter writer;
    {
        CDisassemblyJob job(dir.File("image.bin"), 0, 0x1F, 0x1000, dir.File("image.asm"), dir.File("image.def"),
                            &queue);
        job.SetItemWriter(&writer);
        RunBothPasses(job, queue, 0, 0x1F);
    }
    auto bytes = [&](size_t nFrom, size_t n) {
        return std::vector<uint8_t>(image.begin() + nFrom, image.begin() + nFrom + n);
    };
    const std::vector<SeenItem> expected{
        {false, RegionKind::DATA, 0, 0x1000, bytes(0, 4), "00001000 00 01 02 03 \r\n"},
        {false, RegionKind::FTABLE, 4, 0x1004, bytes(4, 4), "00001004 04050607 00\r\n"},
        {false, RegionKind::FTABLE, 8, 0x1008, bytes(8, 4), "00001008 08090A0B 01\r\n"},
        {false, RegionKind::FTABLE, 0xC, 0x100C, {}, "\r\n"},
        {true, RegionKind::CODE, 0xC, 0x100C, bytes(0xC, 4), ""},
        {true, RegionKind::CODE, 0x10, 0x1010, bytes(0x10, 4), ""},
    };
    EXPECT_EQ(writer.m_items, expected);
    EXPECT_EQ(ReadFile(dir.File("image.asm")), "");
}

} // namespace
