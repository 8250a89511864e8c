// What a region's renderer may see of the run: the bytes, the position, the line being built.
#pragma once

#include "decoder/RunView.h"
#include "labels/LabelTable.h"
#include "regions/RegionDefinitions.h"

#include <cstdint>
#include <string>

// The job is one context; a test may be another, without an image or a
// listing on disk. Renderers read the bytes from m_nPos on, build a line in
// m_strLine, hand it on with WriteItem, list a code item with CodeStep and
// leave m_nPos behind what they rendered.
class CItemContext {
public:
    // Lists the word at m_nPos as one code item and moves on by 4; returns
    // non-zero to go on.
    virtual int CodeStep() = 0;
    // Lists the words of the CODE region from m_nPos on that start at or
    // before nLastPos, each as CodeStep lists it; returns non-zero to go on.
    // This context lists one and leaves the rest to the next steps, so that
    // a stop request is seen between any two items; a context that lists a
    // part of the walk on a thread of its own lists them all in one loop.
    virtual int CodeRun(const Region& /*region*/, uint32_t /*nLastPos*/) { return CodeStep(); }
    // In pass 2, hands m_strLine on to the output as the item of a region
    // of kind that shows the nBytes from nPos (none: a table's closing line).
    virtual void WriteItem(RegionKind kind, uint32_t nPos, uint32_t nBytes) = 0;
    // Reports m_nPos as progress. A position beyond m_nEnd is the end of
    // the pass.
    virtual void PostPosition() = 0;

    // 1 gathers labels, 2 lists: the pass of this context's cursor.
    int Pass() const { return m_labels.Pass(); }
    // Length of the image in bytes (0 when none was loaded).
    uint32_t ImageLength() const { return m_nLength; }

    uint8_t* m_pData = nullptr; // image bytes and 256 zero bytes behind them
    uint32_t m_nPos = 0;        // file offset of the next item
    uint32_t m_nEnd = 0;        // last file offset an item may start at
    std::string m_strLine;      // the item being built
    // The name found for the current table entry or pointer: the context's
    // own, since two contexts may render at once.
    std::string m_strLabel;
    CLabelCursor m_labels; // how this context's thread reads the label table
    // How this context's run reads its words and where they sit: its own,
    // so that no pass reads a byte order or a base another run may change.
    mips::RunView m_run;

protected:
    CItemContext() = default;
    ~CItemContext() = default;
    CItemContext(const CItemContext&) = delete;
    CItemContext& operator=(const CItemContext&) = delete;

    uint32_t m_nLength = 0;
};
