// The pieces of listing text: address prefix, reference comments and code lines.
#include "job/DisassemblyJob.h"

#include "decoder/Decoder.h"
#include "decoder/DecoderTables.h"
#include "labels/LabelTable.h"

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

void FormatHex8(char* out, uint32_t n)
{
    for (int i = 7; i >= 0; --i) {
        out[i] = kHexUpper[n & 15];
        n >>= 4;
    }
}

// Width the instruction text is padded to before a target's name.
constexpr size_t kNameColumn = 32;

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

void AppendAddressPrefix(std::string& strLine, uint32_t nPosition, uint32_t nBase)
{
    if (g_nPass == 1)
        return;
    const uint32_t nAddress = nPosition + nBase;
    std::string strName;
    if (const RefNode* pRefs = LabelNode::Lookup(g_pLabels, nAddress, strName))
        AppendReferenceComment(pRefs, strLine);
    if (!strName.empty()) {
        strLine += "; ";
        strLine += strName;
        strLine += "\r\n";
    }
    // Written in place: a copy from a scratch array would load the bytes
    // just stored one by one, which stalls the processor's store forwarding.
    const size_t nAt = strLine.size();
    strLine.resize(nAt + 9);
    char* pOut = strLine.data() + nAt;
    FormatHex8(pOut, nAddress);
    pOut[8] = ' ';
}

void CDisassemblyJob::AppendCodeLine(std::string& strLine)
{
    const uint32_t nAddress = m_nPos + g_nBaseAddress;
    uint32_t nTarget = 0xFFFFFFFFu;
    if (g_nPass != 2) {
        // Nobody reads the text of pass 1: the decoder only says whether it
        // would have written one, and the target is noted as pass 2 would.
        bool bText = false;
        const uint32_t nWord = ReadWord(m_pData + m_nPos);
        m_nPos += 4;
        if (ProbeWord(nWord, nAddress, bText, nTarget) && bText && nTarget != 0xFFFFFFFFu)
            g_pLabels->NoteReference(nAddress, 1, nTarget);
        return;
    }

    // The bytes, the gap and the text are built in place at the line's end,
    // with room for the longest text; the decoder writes straight into it.
    constexpr size_t kTextAt = 11;
    constexpr size_t kTextRoom = 32;
    const size_t nAt = strLine.size();
    strLine.resize(nAt + kTextAt + kTextRoom + 2);
    char* szLine = strLine.data() + nAt;
    const uint8_t* p = m_pData + m_nPos;
    const int8_t* order = g_decoderTables.byteOrder;
    for (int k = 0; k < 4; ++k) {
        const uint8_t b = p[order[k]];
        szLine[2 * k] = kHexUpper[b >> 4];
        szLine[2 * k + 1] = kHexUpper[b & 15];
    }
    szLine[8] = szLine[9] = szLine[10] = ' ';
    char* szText = szLine + kTextAt;
    size_t nText = 0;
    if (!DecodeInstruction(szText, nTarget, &nText))
        nText = 0;
    const char* pszName = nullptr;
    if (nText != 0 && nTarget != 0xFFFFFFFFu)
        pszName = g_pLabels->NoteReference(nAddress, 1, nTarget);
    if (pszName == nullptr || *pszName == '\0') {
        szText[nText] = '\r';
        szText[nText + 1] = '\n';
        strLine.resize(nAt + kTextAt + nText + 2);
        return;
    }
    strLine.resize(nAt + kTextAt + nText);
    if (nText < kNameColumn)
        strLine.append(kNameColumn - nText, ' ');
    strLine += ';';
    strLine += pszName;
    strLine.append("\r\n", 2);
}
