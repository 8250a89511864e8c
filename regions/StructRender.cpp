// Rendering of one struct instance, field by field, nested types indented.
#include "regions/StructType.h"

#include "labels/LabelGlobals.h"
#include "labels/LabelTable.h"
#include "regions/TextFormat.h"

#include <algorithm>

namespace {

// Field names are padded to this width before the colon.
constexpr size_t kFieldNameWidth = 12;
const std::string kNestedIndent(8, ' ');

} // namespace

// The types being rendered around the current one, innermost first.
struct StructType::Chain {
    const StructType* pType;
    const Chain* pOuter;

    bool Holds(const StructType* p) const
    {
        for (const Chain* c = this; c != nullptr; c = c->pOuter) {
            if (c->pType == p)
                return true;
        }
        return false;
    }
};

void StructType::Render(uint32_t nAddress, CLabelCursor& labels, const std::string& strIndent, std::string& strOut,
                        std::span<const uint8_t> data) const
{
    Render(nAddress, labels, strIndent, strOut, data, nullptr);
}

void StructType::Render(uint32_t nAddress, CLabelCursor& labels, const std::string& strIndent, std::string& strOut,
                        std::span<const uint8_t> data, const Chain* pOuter) const
{
    const Chain chain{this, pOuter};
    uint64_t nAt = 0; // offset of the field in data; may pass its end
    for (const StructField* f = m_pFields; f != nullptr; f = f->m_pNext) {
        strOut += strIndent;
        strOut += f->m_strName;
        if (f->m_strName.size() < kFieldNameWidth)
            strOut.append(kFieldNameWidth - f->m_strName.size(), ' ');
        strOut += ": ";

        // A negative size (a count of 2^31 or more) shows nothing and takes no room.
        const uint64_t nSize = f->m_nSize > 0 ? static_cast<uint64_t>(f->m_nSize) : 0;
        const uint64_t nHave = nAt < data.size() ? data.size() - nAt : 0;
        const bool bFits = f->m_nSize >= 0 && nSize <= nHave;
        const uint8_t* pField = nHave != 0 ? data.data() + nAt : nullptr;

        switch (f->m_nKind) {
        case FieldKind::POINTER:
            // A pointer reads four bytes: only a field that holds them is read.
            if (bFits && nSize >= 4) {
                const uint32_t w = ReadBig32(pField);
                AppendHex(strOut, w, 8);
                const char* pszName = w != 0 ? labels.NoteReference(nAddress, 1, w) : "NULL";
                if (labels.Pass() == 2 && pszName != nullptr && *pszName != '\0') {
                    strOut += "      ;";
                    strOut += pszName;
                }
            }
            break;
        case FieldKind::BYTE:
        case FieldKind::WORD:
        case FieldKind::DWORD:
        case FieldKind::DATA:
            if (bFits) {
                for (uint64_t i = 0; i < nSize; ++i)
                    AppendHex(strOut, pField[i], 2);
            }
            break;
        case FieldKind::CHAR:
            if (bFits) {
                for (uint64_t i = 0; i < nSize; ++i) {
                    if (pField[i] != 0)
                        strOut += static_cast<char>(pField[i]);
                }
            }
            break;
        case FieldKind::STRUCT:
            strOut += "\r\n";
            // A type met again inside itself is cut off there, as a missing
            // type is: its rendering would never end.
            if (f->m_pType != nullptr && !chain.Holds(f->m_pType)) {
                const std::span<const uint8_t> nested =
                    pField != nullptr ? data.subspan(nAt, std::min(nSize, nHave)) : std::span<const uint8_t>();
                f->m_pType->Render(nAddress, labels, strIndent + kNestedIndent, strOut, nested, &chain);
            }
            break;
        }
        strOut += "\r\n";
        nAddress += static_cast<uint32_t>(nSize);
        nAt += nSize;
    }
}
