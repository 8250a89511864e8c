// The listing's writer: the first writer of the output seam, and the text the listing format fixes.
#pragma once

#include "job/CodeItem.h"
#include "platform/ListingFile.h"
#include "regions/ItemWriter.h"

#include <string>

// Writes each item into the listing file as the listing format has it. A
// code word is decoded straight into the file's buffer; a region item's text
// is the renderer's.
class CListingWriter final : public CItemWriter {
public:
    explicit CListingWriter(CListingFile& file) : m_file(file) {}

    void WriteCode(const CodeWord& word) override
    {
        code_item::WriteItem(m_file, *word.pRun, word.nPos, *word.pLabels, m_column, m_strScratch);
    }
    void WriteRegionItem(const RegionItem& item) override { m_file.Write(item.text.data(), item.text.size()); }

private:
    CListingFile& m_file;
    code_item::CAddressColumn m_column; // the address column of the items written
    std::string m_strScratch;           // the lines not written in place
};
