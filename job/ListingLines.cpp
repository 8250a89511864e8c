// The pieces of listing text: address prefix, reference comments and code lines.
#include "job/DisassemblyJob.h"

#include "decoder/Decoder.h"
#include "decoder/DecoderTables.h"
#include "decoder/TargetFilter.h"
#include "decoder/TextPieces.h"
#include "labels/LabelTable.h"

#include <cstring>

namespace {

// Eight upper-case hex digits: every address column, referrer and word of
// the listing goes through here.
void FormatHex8(char* out, uint32_t n)
{
    mips::StoreChars<uint64_t>(out, mips::HexChars(n, 8, 'A'));
}

// Width the instruction text is padded to before a target's name.
constexpr size_t kNameColumn = 32;
// Where the text starts in a code line (after the bytes and the gap), and the
// room a code line needs without its name and line end.
constexpr size_t kTextAt = 11;
constexpr size_t kCodeRoom = kTextAt + 32;

// A referring instruction's target name, in its column, and the line end.
void AppendNameColumn(std::string& strLine, size_t nText, const char* pszName)
{
    if (nText < kNameColumn)
        strLine.append(kNameColumn - nText, ' ');
    strLine += ';';
    strLine += pszName;
    strLine.append("\r\n", 2);
}

} // namespace

void AppendReferenceComment(const RefNode* pList, std::string& strLine)
{
    strLine += ";  ";
    int nOnLine = 0;
    for (const RefNode* p = pList; p != nullptr; p = p->m_pNext) {
        if (nOnLine == 6) {
            strLine += "\r\n;  ";
            nOnLine = 0;
        }
        char szEntry[11];
        FormatHex8(szEntry, p->m_nFrom);
        szEntry[8] = ',';
        szEntry[9] = szEntry[10] = ' ';
        strLine.append(szEntry, sizeof szEntry);
        ++nOnLine;
    }
    strLine += "\r\n";
}

void AppendLabelLines(std::string& strLine, uint32_t nAddress)
{
    std::string strName;
    if (const RefNode* pRefs = LabelNode::Lookup(g_pLabels, nAddress, strName))
        AppendReferenceComment(pRefs, strLine);
    if (!strName.empty()) {
        strLine += "; ";
        strLine += strName;
        strLine += "\r\n";
    }
}

void AppendAddressPrefix(std::string& strLine, uint32_t nPosition, uint32_t nBase)
{
    if (g_nPass == 1)
        return;
    const uint32_t nAddress = nPosition + nBase;
    AppendLabelLines(strLine, nAddress);
    // Written in place: a copy from a scratch array would load the bytes
    // just stored one by one, which stalls the processor's store forwarding.
    const size_t nAt = strLine.size();
    strLine.resize(nAt + 9);
    char* pOut = strLine.data() + nAt;
    FormatHex8(pOut, nAddress);
    pOut[8] = ' ';
}

size_t CDisassemblyJob::FormatCode(char* szLine, const char*& pszName)
{
    const uint32_t nAddress = m_nPos + g_nBaseAddress;
    // The bytes as the word reads them, most significant first: its digits.
    FormatHex8(szLine, ReadWord(m_pData + m_nPos));
    szLine[8] = szLine[9] = szLine[10] = ' ';
    char* szText = szLine + kTextAt;
    uint32_t nTarget = 0xFFFFFFFFu;
    size_t nText = 0;
    if (!DecodeInstruction(szText, nTarget, &nText))
        nText = 0;
    pszName = nullptr;
    if (nText != 0 && nTarget != 0xFFFFFFFFu) {
        pszName = g_pLabels->NoteReference(nAddress, 1, nTarget);
        if (pszName != nullptr && *pszName == '\0')
            pszName = nullptr;
    }
    return kTextAt + nText;
}

void CDisassemblyJob::NoteCodeTarget()
{
    // Nobody reads the text of pass 1: the decoder only says whether it
    // would have written one, and the target is noted as pass 2 would.
    const uint32_t nWord = ReadWord(m_pData + m_nPos);
    const uint32_t nAddress = m_nPos + g_nBaseAddress;
    m_nPos += 4;
    if (!MayNameTarget(nWord))
        return;
    uint32_t nTarget = 0xFFFFFFFFu;
    bool bText = false;
    if (ProbeWord(nWord, nAddress, bText, nTarget) && bText && nTarget != 0xFFFFFFFFu)
        g_pLabels->NoteReference(nAddress, 1, nTarget);
}

void CDisassemblyJob::AppendCodeLine(std::string& strLine)
{
    if (g_nPass != 2) {
        NoteCodeTarget();
        return;
    }
    // Built in place at the line's end, with room for the longest text; the
    // decoder writes straight into it.
    const size_t nAt = strLine.size();
    strLine.resize(nAt + kCodeRoom + 2);
    const char* pszName;
    const size_t nLength = FormatCode(strLine.data() + nAt, pszName);
    if (pszName == nullptr) {
        strLine[nAt + nLength] = '\r';
        strLine[nAt + nLength + 1] = '\n';
        strLine.resize(nAt + nLength + 2);
        return;
    }
    strLine.resize(nAt + nLength);
    AppendNameColumn(strLine, nLength - kTextAt, pszName);
}

void CDisassemblyJob::WriteCodeItem()
{
    const uint32_t nAddress = m_nPos + g_nBaseAddress;
    m_strLine.clear();
    AppendLabelLines(m_strLine, nAddress);
    if (!m_strLine.empty())
        m_pOutFile->Write(m_strLine.data(), m_strLine.size());
    // The address and code line go straight into the listing's buffer: most
    // items are nothing else, and this way their bytes are written once.
    char* pLine = m_pOutFile->Reserve(9 + kCodeRoom + 2);
    // Consecutive items share all but the last digit of their address three
    // times in four: those digits are kept from the item before.
    if ((nAddress >> 4) != m_nColumnHigh) {
        m_nColumnHigh = nAddress >> 4;
        FormatHex8(m_szColumn, nAddress);
    }
    std::memcpy(pLine, m_szColumn, 7);
    pLine[7] = "0123456789ABCDEF"[nAddress & 15];
    pLine[8] = ' ';
    const char* pszName;
    const size_t nLength = 9 + FormatCode(pLine + 9, pszName);
    if (pszName == nullptr) {
        pLine[nLength] = '\r';
        pLine[nLength + 1] = '\n';
        m_pOutFile->Commit(nLength + 2);
        return;
    }
    m_pOutFile->Commit(nLength);
    m_strLine.clear();
    AppendNameColumn(m_strLine, nLength - 9 - kTextAt, pszName);
    m_pOutFile->Write(m_strLine.data(), m_strLine.size());
}
