// The pieces of listing text: address prefix, reference comments and code lines.
#include "job/DisassemblyJob.h"

#include "decoder/DecoderTables.h"
#include "labels/LabelTable.h"

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

void AppendHex8(std::string& s, uint32_t n)
{
    char buf[8];
    for (int i = 7; i >= 0; --i) {
        buf[i] = kHexUpper[n & 15];
        n >>= 4;
    }
    s.append(buf, 8);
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
        AppendHex8(strLine, p->m_nFrom);
        strLine += ",  ";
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
    AppendHex8(strLine, nAddress);
    strLine += ' ';
}

void CDisassemblyJob::AppendCodeLine(std::string& strLine)
{
    const uint32_t nAddress = m_nPos + g_nBaseAddress;
    uint32_t nTarget = 0xFFFFFFFFu;
    char szText[500];
    szText[0] = '\0';
    if (g_nPass != 2) {
        // Nobody reads the text of pass 1: only the target is noted.
        if (DecodeInstruction(szText, nTarget) && szText[0] != '\0' && nTarget != 0xFFFFFFFFu)
            g_pLabels->NoteReference(nAddress, 1, nTarget);
        return;
    }

    // The word's bytes and the gap before the text, as one piece.
    char szBytes[11];
    const uint8_t* p = m_pData + m_nPos;
    const int8_t* order = g_decoderTables.byteOrder;
    for (int k = 0; k < 4; ++k) {
        const uint8_t b = p[order[k]];
        szBytes[2 * k] = kHexUpper[b >> 4];
        szBytes[2 * k + 1] = kHexUpper[b & 15];
    }
    szBytes[8] = szBytes[9] = szBytes[10] = ' ';
    strLine.append(szBytes, sizeof szBytes);

    if (DecodeInstruction(szText, nTarget) && szText[0] != '\0') {
        const size_t nText = std::char_traits<char>::length(szText);
        strLine.append(szText, nText);
        if (nTarget != 0xFFFFFFFFu) {
            const char* pszName = g_pLabels->NoteReference(nAddress, 1, nTarget);
            if (pszName != nullptr && *pszName != '\0') {
                if (nText < kNameColumn)
                    strLine.append(kNameColumn - nText, ' ');
                strLine += ';';
                strLine += pszName;
            }
        }
    }
    strLine.append("\r\n", 2);
}
