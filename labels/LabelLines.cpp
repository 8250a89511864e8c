// The label lines of an item: reference comments, name line and address column.
#include "labels/LabelLines.h"

#include "decoder/TextPieces.h"
#include "labels/LabelGlobals.h"
#include "labels/LabelTable.h"

using code_item::FormatHex8;

void code_item::FormatHex8(char* out, uint32_t n)
{
    mips::StoreChars<uint64_t>(out, mips::HexChars(n, 8, 'A'));
}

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

void AppendLabelLines(std::string& strLine, CLabelCursor& labels, uint32_t nAddress)
{
    const CLabelCursor::Found found = labels.Find(nAddress);
    if (found.pRefs != nullptr)
        AppendReferenceComment(found.pRefs, strLine);
    if (found.pszName != nullptr && *found.pszName != '\0') {
        strLine += "; ";
        strLine += found.pszName;
        strLine += "\r\n";
    }
}

void AppendAddressPrefix(std::string& strLine, CLabelCursor& labels, uint32_t nPosition, uint32_t nBase)
{
    if (labels.Pass() == 1)
        return;
    const uint32_t nAddress = nPosition + nBase;
    AppendLabelLines(strLine, labels, nAddress);
    // Written in place: a copy from a scratch array would load the bytes
    // just stored one by one, which stalls the processor's store forwarding.
    const size_t nAt = strLine.size();
    strLine.resize(nAt + 9);
    char* pOut = strLine.data() + nAt;
    FormatHex8(pOut, nAddress);
    pOut[8] = ' ';
}
