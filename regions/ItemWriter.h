// The output seam of pass 2: every item the walk lists goes, described, to one writer.
#pragma once

#include "decoder/RunView.h"
#include "regions/RegionDefinitions.h"

#include <cstdint>
#include <span>
#include <string_view>

class CLabelCursor;

// One code word of pass 2. Its label lines (the referrers and the name of
// nAddress) and its target's name come from the label table, which a writer
// asks (through the cursor it is given) only for what it shows: between two
// labels, as almost every item lies, the listing's writer asks nothing.
struct CodeWord {
    const mips::RunView* pRun; // the run: the word's bytes are pRun->pData[nPos..nPos+3]
    uint32_t nPos;             // file offset
    uint32_t nAddress;         // nPos plus the base address
    CLabelCursor* pLabels;     // how the listing's thread reads the label table
};

// One item of a region of another kind than CODE: a row of data, a table
// entry, a string, a structure instance, a pointer, or the empty line that
// closes a table (no bytes). text is the listing's rendering of it, label
// lines included; another writer renders the bytes by the kind instead.
struct RegionItem {
    RegionKind kind;
    uint32_t nPos;                  // file offset of the item's first byte
    uint32_t nAddress;              // nPos plus the base address
    std::span<const uint8_t> bytes; // what the item shows of the image
    std::string_view text;          // the listing's lines of the item, CR LF ended
};

// What pass 2 hands each listed item to, in the order of the listing. The
// listing's own writer (job/ListingWriter.h) is the first; a writer of
// another output (assembler source, a suggested definition file) implements
// the same two calls and is handed to the job instead, without the walk
// changing. Called on the job's worker only, except that a pass into a
// regular file with the listing's writer lists parts of the span (or of the
// region walk) on two threads with the listing's own code.
class CItemWriter {
public:
    virtual ~CItemWriter() = default;
    virtual void WriteCode(const CodeWord& word) = 0;
    virtual void WriteRegionItem(const RegionItem& item) = 0;

protected:
    CItemWriter() = default;
    CItemWriter(const CItemWriter&) = default;
    CItemWriter& operator=(const CItemWriter&) = default;
};
