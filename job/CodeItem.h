// One code item of pass 2 as the listing shows it: its label lines, then its
// address, bytes, text and target name. The job's worker writes items into
// the listing's buffer; threads that list parts of a span at once write them
// into buffers of their own, so the text is made by the same code either way.
#pragma once

#include "decoder/RunView.h"
#include "job/Globals.h"
#include "labels/LabelLines.h"
#include "labels/LabelTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace code_item {

// Where the text starts in a code line (after the bytes and the gap), and the
// room a code line needs without its name and line end.
constexpr size_t kTextAt = 11;
constexpr size_t kCodeRoom = kTextAt + 32;
// The address column and its gap.
constexpr size_t kColumn = 9;
// Room an item's address and code line need in a buffer, line end included.
constexpr size_t kLineRoom = kColumn + kCodeRoom + 2;

// The word's bytes, gap and text of the item at nPos of the run, written at
// szLine; returns their length. run gives the bytes, base and byte order. pszName is the target's name, or null when
// there is none to show. In pass 2 the target is noted through labels.
size_t FormatCode(const mips::RunView& run, uint32_t nPos, CLabelCursor& labels, char* szLine, const char*& pszName);

// Pass 1: notes the target of the word at nPos of the run, if it names one,
// through labels, as pass 2 will.
void NoteTarget(const mips::RunView& run, uint32_t nPos, CLabelCursor& labels);
// Pass 1: NoteTarget for nCount words from nPos on, in one loop that a walk
// over a run of code calls once instead of once per word.
void NoteTargets(const mips::RunView& run, uint32_t nPos, uint64_t nCount, CLabelCursor& labels);

// A referring instruction's target name, in its column, and the line end,
// after an instruction text of nText characters.
void AppendNameColumn(std::string& strLine, size_t nText, const char* pszName);

// The address column of consecutive items: all but the last digit stay the
// same three times in four, and are kept from the item before.
class CAddressColumn {
public:
    void Put(char* pOut, uint32_t nAddress)
    {
        if ((nAddress >> 4) != m_nHigh) {
            m_nHigh = nAddress >> 4;
            FormatHex8(m_szDigits, nAddress);
        }
        for (size_t i = 0; i < 7; ++i)
            pOut[i] = m_szDigits[i];
        pOut[7] = "0123456789ABCDEF"[nAddress & 15];
        pOut[8] = ' ';
    }

private:
    uint32_t m_nHigh = 0xFFFFFFFFu; // address >> 4 of m_szDigits; none yet
    char m_szDigits[8] = {};
};

// Writes the item at nPos into out, which offers Reserve(n) (room for n
// bytes, filled in place), Commit(n) and Write(p, n), as the listing does.
// strScratch holds the lines that are not written in place.
template <class Sink>
void WriteItem(Sink& out, const mips::RunView& run, uint32_t nPos, CLabelCursor& labels, CAddressColumn& column,
               std::string& strScratch)
{
    const uint32_t nAddress = run.Address(nPos);
    // Between two labels, as almost every item is, there are no label lines.
    if (!labels.InGap(nAddress)) {
        strScratch.clear();
        AppendLabelLines(strScratch, labels, nAddress);
        if (!strScratch.empty())
            out.Write(strScratch.data(), strScratch.size());
    }
    // The address and code line go straight into the buffer: most items are
    // nothing else, and this way their bytes are written once.
    char* pLine = out.Reserve(kLineRoom);
    column.Put(pLine, nAddress);
    const char* pszName;
    const size_t nLength = kColumn + FormatCode(run, nPos, labels, pLine + kColumn, pszName);
    if (pszName == nullptr) {
        pLine[nLength] = '\r';
        pLine[nLength + 1] = '\n';
        out.Commit(nLength + 2);
        return;
    }
    out.Commit(nLength);
    strScratch.clear();
    AppendNameColumn(strScratch, nLength - kColumn - kTextAt, pszName);
    out.Write(strScratch.data(), strScratch.size());
}

} // namespace code_item
