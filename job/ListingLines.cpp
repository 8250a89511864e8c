// The code lines of the listing, and the job's steps that decode, note or write one word.
#include "job/DisassemblyJob.h"

#include "job/CodeItem.h"

#include "decoder/Decoder.h"
#include "decoder/DecoderTables.h"
#include "decoder/TargetFilter.h"
#include "decoder/TextPieces.h"
#include "job/DataRefTargets.h"
#include "labels/LabelTable.h"

#include <cstring>

using code_item::FormatHex8;

namespace {

// Width the instruction text is padded to before a target's name.
constexpr size_t kNameColumn = 32;

} // namespace

void code_item::AppendNameColumn(std::string& strLine, size_t nText, const char* pszName)
{
    if (nText < kNameColumn)
        strLine.append(kNameColumn - nText, ' ');
    strLine += ';';
    strLine += pszName;
    strLine.append("\r\n", 2);
}

size_t code_item::FormatCode(const mips::RunView& run, uint32_t nPos, CLabelCursor& labels, char* szLine,
                             const char*& pszName)
{
    const uint32_t nAddress = run.Address(nPos);
    const uint32_t nWord = run.Word(nPos);
    // The bytes as the word reads them, most significant first: its digits.
    FormatHex8(szLine, nWord);
    szLine[8] = szLine[9] = szLine[10] = ' ';
    uint32_t nTarget = 0xFFFFFFFFu;
    size_t nText = 0;
    if (!DecodeWord(nWord, nAddress, szLine + kTextAt, nTarget, nText))
        nText = 0;
    pszName = nullptr;
    // --data-refs: a %lo or $gp access names the data address it completes as a branch names its target.
    if (nText != 0 && nTarget == 0xFFFFFFFFu && g_pDataRefTargets != nullptr)
        nTarget = g_pDataRefTargets->Find(nAddress);
    if (nText != 0 && nTarget != 0xFFFFFFFFu) {
        pszName = labels.NoteReference(nAddress, 1, nTarget);
        if (pszName != nullptr && *pszName == '\0')
            pszName = nullptr;
    }
    return kTextAt + nText;
}

void code_item::NoteTarget(const mips::RunView& run, uint32_t nPos, CLabelCursor& labels)
{
    // Nobody reads the text of pass 1: the decoder only says whether it
    // would have written one, and the target is noted as pass 2 would.
    const uint32_t nWord = run.Word(nPos);
    if (!MayNameTarget(nWord))
        return;
    const uint32_t nAddress = run.Address(nPos);
    uint32_t nTarget = 0xFFFFFFFFu;
    bool bText = false;
    if (ProbeWord(nWord, nAddress, bText, nTarget) && bText && nTarget != 0xFFFFFFFFu)
        labels.NoteReference(nAddress, 1, nTarget);
}

void code_item::NoteTargets(const mips::RunView& run, uint32_t nPos, uint64_t nCount, CLabelCursor& labels)
{
    // Most words name no target: they are passed over here, without the call
    // (whose saving and restoring of registers cost more than the test).
    for (uint64_t i = 0; i < nCount; ++i) {
        const uint32_t nAt = nPos + static_cast<uint32_t>(i * 4);
        if (MayNameTarget(run.Word(nAt)))
            NoteTarget(run, nAt, labels);
    }
}

void CDisassemblyJob::NoteCodeTarget()
{
    code_item::NoteTarget(m_run, m_nPos, m_labels);
    m_nPos += 4;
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
    strLine.resize(nAt + code_item::kCodeRoom + 2);
    const char* pszName;
    const size_t nLength = code_item::FormatCode(m_run, m_nPos, m_labels, strLine.data() + nAt, pszName);
    m_nPos += 4;
    if (pszName == nullptr) {
        strLine[nAt + nLength] = '\r';
        strLine[nAt + nLength + 1] = '\n';
        strLine.resize(nAt + nLength + 2);
        return;
    }
    strLine.resize(nAt + nLength);
    code_item::AppendNameColumn(strLine, nLength - code_item::kTextAt, pszName);
}

void CDisassemblyJob::WriteCodeItem()
{
    const CodeWord word{&m_run, m_nPos, m_run.Address(m_nPos), &m_labels};
    // The listing's writer is called directly: a call it cannot inline
    // would cost a few percent of a code-only pass.
    if (m_pWriter == m_pListingWriter.get())
        m_pListingWriter->WriteCode(word);
    else
        m_pWriter->WriteCode(word);
    m_nPos += 4;
}

bool CDisassemblyJob::DecodeInstruction(char* szText, uint32_t& nTarget, size_t* pLength)
{
    // The single-word entry reads each word in the byte order set at the
    // time of the call, as it always has: a caller may change it between words.
    const uint32_t nWord = mips::ReadWord(m_pData + m_nPos, JobByteOrder());
    const uint32_t nPc = m_nPos + g_nBaseAddress;
    m_nPos += 4;
    size_t nLength;
    const bool bKnown = DecodeWord(nWord, nPc, szText, nTarget, nLength);
    if (pLength != nullptr)
        *pLength = nLength;
    return bKnown;
}
