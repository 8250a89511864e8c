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

void AppendHex2(std::string& s, uint8_t b)
{
    const char buf[2] = {kHexUpper[b >> 4], kHexUpper[b & 15]};
    s.append(buf, 2);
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
    const uint8_t* p = m_pData + m_nPos;
    const int8_t* order = g_decoderTables.byteOrder;
    for (int k = 0; k < 4; ++k)
        AppendHex2(strLine, p[order[k]]);
    strLine += "   ";

    uint32_t nTarget = 0xFFFFFFFFu;
    char szText[500];
    szText[0] = '\0';
    if (DecodeInstruction(szText, nTarget) && szText[0] != '\0') {
        strLine += szText;
        if (nTarget != 0xFFFFFFFFu) {
            const char* pszName = g_pLabels->NoteReference(nAddress, 1, nTarget);
            if (g_nPass == 2 && pszName != nullptr && *pszName != '\0') {
                const size_t nText = std::char_traits<char>::length(szText);
                if (nText < kNameColumn)
                    strLine.append(kNameColumn - nText, ' ');
                strLine += ';';
                strLine += pszName;
            }
        }
    }
    strLine += "\r\n";
}
