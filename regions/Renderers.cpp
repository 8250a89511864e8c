// The renderers of region kinds: data rows, strings, tables, pointers, records.
#include "regions/Renderers.h"

#include "labels/LabelLines.h"
#include "labels/LabelTable.h"
#include "regions/RegionGlobals.h"
#include "regions/TextFormat.h"

#include <algorithm>
#include <iterator>

namespace {

// Where the region lies in file positions, seen from the position it is
// rendered from. Worked out in 64 bits: a region may reach past address
// FFFFFFFF, and a position that wrapped to 0 would send the walk back.
struct RegionSpan {
    uint32_t nStart;       // first position to render; its address lies in the region
    uint32_t nAddressSpan; // the region's last address minus the start's address
    uint32_t nEndPos;      // last position a row, string or text may reach: region or span end
    uint32_t nNext;        // the position behind the region (behind the span when it would wrap)
};

RegionSpan SpanOf(const CItemContext& job, const Region& region)
{
    RegionSpan span{};
    span.nStart = job.m_nPos;
    span.nAddressSpan = region.m_nLast - job.m_run.Address(job.m_nPos);
    const uint64_t nRegionEnd = uint64_t{job.m_nPos} + span.nAddressSpan;
    span.nEndPos = static_cast<uint32_t>(std::min<uint64_t>(nRegionEnd, job.m_nEnd));
    span.nNext = nRegionEnd < 0xFFFFFFFFu ? static_cast<uint32_t>(nRegionEnd + 1) : job.m_nEnd + 1;
    return span;
}

bool InImage(const CItemContext& job, uint64_t nPos, uint64_t nBytes)
{
    return nPos + nBytes <= job.ImageLength();
}

int Finish(CItemContext& job, uint32_t nPos)
{
    job.m_nPos = nPos;
    job.PostPosition();
    return 1;
}

const char* OrEmpty(const char* psz)
{
    return psz != nullptr ? psz : "";
}

// Calls fnEntry(position, index) for every entry of a table that starts below
// the region's last address, however far beyond the span, as long as the
// entry lies wholly inside the image.
template <typename Fn>
void ForEachEntry(const CItemContext& job, const RegionSpan& span, uint32_t nEntrySize, Fn fnEntry)
{
    unsigned nIndex = 0;
    for (uint64_t nOffset = 0; nOffset < span.nAddressSpan; nOffset += nEntrySize, ++nIndex) {
        const uint64_t nPos = span.nStart + nOffset;
        if (!InImage(job, nPos, nEntrySize))
            return;
        fnEntry(static_cast<uint32_t>(nPos), nIndex);
    }
}

// Starts the line of the item at p with its address prefix.
void BeginItemLine(CItemContext& job, uint32_t p)
{
    job.m_strLine.clear();
    AppendAddressPrefix(job.m_strLine, job.m_labels, p, job.m_run.nBase);
}

// Ends a table entry's line with the name of its target and writes it as
// the item of the nBytes at p.
void EndEntryLine(CItemContext& job, const char* pszName, RegionKind kind, uint32_t p, uint32_t nBytes)
{
    job.m_strLabel = OrEmpty(pszName);
    job.m_strLine += job.m_strLabel;
    job.m_strLine += "\r\n";
    job.WriteItem(kind, p, nBytes);
}

// An empty line follows the table; the walk goes on behind the region.
int FinishTable(CItemContext& job, RegionKind kind, const RegionSpan& span)
{
    if (job.Pass() == 2) {
        job.m_strLine = "\r\n";
        job.WriteItem(kind, span.nNext, 0);
    }
    return Finish(job, span.nNext);
}

int RenderData(CItemContext& job, const Region&, const RegionSpan& span)
{
    if (job.Pass() == 2) {
        for (uint32_t p = span.nStart; p <= span.nEndPos;) {
            const uint32_t nRow = p;
            BeginItemLine(job, p);
            uint32_t nColumn = p % 16;
            job.m_strLine.append(size_t{3} * nColumn, ' ');
            for (; p <= span.nEndPos && nColumn < 16; ++p, ++nColumn) {
                AppendHex(job.m_strLine, job.m_pData[p], 2);
                job.m_strLine += ' ';
            }
            job.m_strLine += "\r\n";
            job.WriteItem(RegionKind::DATA, nRow, p - nRow);
        }
    }
    return Finish(job, span.nNext);
}

int RenderCode(CItemContext& job, const Region& region, const RegionSpan& span)
{
    return job.CodeRun(region, span.nEndPos);
}

int RenderJumpTable(CItemContext& job, const Region& region, const RegionSpan& span)
{
    ForEachEntry(job, span, 2, [&](uint32_t p, unsigned k) {
        const uint32_t nFrom = job.m_run.Address(p);
        const uint32_t nTarget = ReadBig16(job.m_pData + p) + region.m_param.nTableBase;
        const char* pszName = job.m_labels.NoteReference(nFrom, 1, nTarget);
        if (job.Pass() == 2) {
            job.m_strLine.clear();
            AppendHex(job.m_strLine, nFrom, 8);
            job.m_strLine += "  ";
            AppendHex(job.m_strLine, nTarget, 8);
            job.m_strLine += ' ';
            AppendHex(job.m_strLine, k, 2);
            EndEntryLine(job, pszName, RegionKind::JMPTBL, p, 2);
        }
    });
    return Finish(job, span.nNext);
}

int RenderFunctionTable(CItemContext& job, const Region&, const RegionSpan& span)
{
    ForEachEntry(job, span, 4, [&](uint32_t p, unsigned k) {
        const uint32_t w = ReadBig32(job.m_pData + p);
        const char* pszName = job.m_labels.NoteReference(job.m_run.Address(p), 1, w);
        if (job.Pass() == 2) {
            BeginItemLine(job, p);
            AppendHex(job.m_strLine, w, 8);
            job.m_strLine += ' ';
            AppendHex(job.m_strLine, k, 2);
            EndEntryLine(job, pszName, RegionKind::FTABLE, p, 4);
        }
    });
    return FinishTable(job, RegionKind::FTABLE, span);
}

// Control characters with an escape of their own in string texts.
constexpr struct {
    uint8_t nByte;
    const char* pszEscape;
} kStringEscapes[] = {{0x0A, "\\n"}, {0x09, "\\t"}, {0x0D, "\\r"}};

void AppendStringByte(std::string& strText, uint8_t b)
{
    if (b >= 0x20) {
        strText += static_cast<char>(b);
        return;
    }
    for (const auto& e : kStringEscapes) {
        if (e.nByte == b) {
            strText += e.pszEscape;
            return;
        }
    }
    strText += '.';
}

bool IsStringEnd(uint8_t b)
{
    return b == 0x00 || b == 0xFF;
}

int RenderString(CItemContext& job, const Region&, const RegionSpan& span)
{
    const uint8_t* pData = job.m_pData;
    for (uint32_t p = span.nStart; p <= span.nEndPos;) {
        const uint32_t s = p;
        std::string strText = "\"";
        while (p <= span.nEndPos) {
            const uint8_t b = pData[p++];
            if (IsStringEnd(b))
                break;
            AppendStringByte(strText, b);
        }
        strText += '"';
        if (job.Pass() == 1)
            job.m_labels.SetName(job.m_run.Address(s), strText);
        // Strings start on even positions: one filler byte behind an odd end.
        if (p % 2 == 1 && p <= span.nEndPos && IsStringEnd(pData[p]))
            ++p;
        if (job.Pass() == 2) {
            job.m_strLine.clear();
            AppendHex(job.m_strLine, job.m_run.Address(s), 8);
            job.m_strLine += ' ';
            job.m_strLine += strText;
            job.m_strLine += "\r\n";
            job.WriteItem(RegionKind::STRING, s, p - s);
        }
    }
    return Finish(job, span.nNext);
}

// Instances that would reach past the image's last byte are not read: the
// region ends before the first of them.
int RenderStruc(CItemContext& job, const Region& region, const RegionSpan& span)
{
    const StructType* pType = region.m_param.pType;
    const int32_t nSize = pType != nullptr ? pType->Size() : 0;
    // Without a type, or with one that takes no room, there is nothing to
    // step through: the region is passed over.
    if (nSize <= 0)
        return Finish(job, span.nNext);
    const std::string strIndent(14, ' ');
    std::string strBody;
    uint32_t p = span.nStart;
    for (long long k = 0; p <= span.nEndPos; ++k) {
        if (!InImage(job, p, static_cast<uint32_t>(nSize)))
            return Finish(job, span.nNext);
        if (job.Pass() == 1)
            job.m_labels.SetName(job.m_run.Address(p), pType->m_strName + "_" + std::to_string(k));
        BeginItemLine(job, p);
        job.m_strLine += "\r\n";
        strBody.clear();
        pType->Render(job.m_run.Address(p), job.m_labels, strIndent, strBody,
                      std::span<const uint8_t>(job.m_pData + p, static_cast<size_t>(nSize)));
        if (job.Pass() == 2) {
            job.m_strLine += strBody;
            job.WriteItem(RegionKind::STRUC, p, static_cast<uint32_t>(nSize));
        }
        p += static_cast<uint32_t>(nSize);
    }
    return Finish(job, p);
}

// Pointers that would reach past the image's last byte are not read: the
// region ends before the first of them.
int RenderPointers(CItemContext& job, const Region&, const RegionSpan& span)
{
    uint32_t p = span.nStart;
    for (; p <= span.nEndPos; p += 4) {
        if (!InImage(job, p, 4))
            return Finish(job, span.nNext);
        BeginItemLine(job, p);
        const uint32_t w = ReadBig32(job.m_pData + p);
        job.m_strLabel = w != 0 ? OrEmpty(job.m_labels.NoteReference(job.m_run.Address(p), 1, w)) : "NULL";
        if (job.Pass() == 2) {
            job.m_strLine += "   ";
            AppendHex(job.m_strLine, w, 8);
            if (!job.m_strLabel.empty()) {
                job.m_strLine += "    ";
                job.m_strLine += job.m_strLabel;
            }
            job.m_strLine += "\r\n";
            job.WriteItem(RegionKind::POINTER, p, 4);
        }
    }
    return Finish(job, p);
}

int RenderTrapTable(CItemContext& job, const Region& region, const RegionSpan& span)
{
    const uint32_t nBase = region.m_param.nTableBase;
    // k counts every entry in both passes, so that the name an entry's target
    // gets in pass 1 is the F column pass 2 shows for it.
    ForEachEntry(job, span, 4, [&](uint32_t p, unsigned k) {
        const uint8_t* pEntry = job.m_pData + p;
        const uint32_t v = ReadBig16(pEntry);
        uint32_t nTarget = 0;
        const char* pszName = nullptr;
        if (v != 0) {
            nTarget = v + nBase;
            pszName = job.m_labels.NoteReference(job.m_run.Address(p), 1, nTarget);
            if (job.Pass() == 1) {
                std::string strName = "F";
                AppendHex(strName, nBase, 8);
                AppendHex(strName, k, 2);
                job.m_labels.SetName(nTarget, strName);
            }
        }
        if (job.Pass() == 2) {
            BeginItemLine(job, p);
            // By hand, not by printf: a generated trap table has thousands of entries.
            AppendHex(job.m_strLine, nTarget, 8);
            job.m_strLine += "  ";
            AppendHex(job.m_strLine, pEntry[2], 2);
            AppendHex(job.m_strLine, pEntry[3], 2);
            job.m_strLine += "            F";
            AppendHex(job.m_strLine, k, 2);
            EndEntryLine(job, pszName, RegionKind::TRAPTABLE, p, 4);
        }
    });
    return FinishTable(job, RegionKind::TRAPTABLE, span);
}

int RenderChars(CItemContext& job, const Region&, const RegionSpan& span)
{
    std::string strText = "\"";
    for (uint32_t p = span.nStart; p <= span.nEndPos; ++p) {
        if (job.m_pData[p] != 0)
            strText += static_cast<char>(job.m_pData[p]);
    }
    strText += '"';
    if (job.Pass() == 1)
        job.m_labels.SetName(job.m_run.Address(span.nStart), strText);
    if (job.Pass() == 2) {
        BeginItemLine(job, span.nStart);
        job.m_strLine += strText;
        job.m_strLine += "\r\n";
        job.WriteItem(RegionKind::CHAR, span.nStart, span.nEndPos - span.nStart + 1);
    }
    return Finish(job, span.nNext);
}

using Renderer = int (*)(CItemContext&, const Region&, const RegionSpan&);

// Indexed by RegionKind.
constexpr Renderer kRenderers[] = {
    RenderData,  RenderCode,     RenderJumpTable, RenderFunctionTable, RenderString,
    RenderStruc, RenderPointers, RenderTrapTable, RenderChars,
};
static_assert(std::size(kRenderers) == kRegionKindCount);

} // namespace

int RenderRegion(CItemContext& job, const Region& region)
{
    return kRenderers[static_cast<size_t>(region.m_nKind)](job, region, SpanOf(job, region));
}
