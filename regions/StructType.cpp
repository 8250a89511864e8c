// Record layouts: their fields, sizes and lists.
#include "regions/StructType.h"

#include <algorithm>

#include "regions/OwnedList.h"

#include <iterator>

namespace {

struct FieldSizeRule {
    bool bFromCount;    // the size is the line's count
    int32_t nFixed;     // otherwise this size
    int32_t nCountZero; // the size when the count is 0 (counted kinds only)
};

// Indexed by FieldKind.
constexpr FieldSizeRule kFieldSizes[] = {
    {false, 4, 0}, // POINTER
    {true, 0, 1},  // BYTE: a bare BYTE is one byte
    {false, 2, 0}, // WORD
    {false, 4, 0}, // DWORD
    {false, 0, 0}, // STRUCT: set by SetType
    {true, 0, 0},  // DATA
    {true, 0, 0},  // CHAR
};
static_assert(std::size(kFieldSizes) == static_cast<size_t>(FieldKind::CHAR) + 1);

} // namespace

StructField::StructField(const std::string& strName, FieldKind nKind, uint32_t nCount)
    : m_strName(strName), m_nKind(nKind)
{
    const FieldSizeRule& rule = kFieldSizes[static_cast<size_t>(nKind)];
    if (!rule.bFromCount)
        m_nSize = rule.nFixed;
    else
        m_nSize = nCount == 0 ? rule.nCountZero : static_cast<int32_t>(nCount);
}

StructField::~StructField()
{
    FreeSuccessors(m_pNext);
}

void StructField::SetType(StructType* pType)
{
    m_pType = pType;
    m_nSize = pType != nullptr ? pType->Size() : 0;
}

StructType::~StructType()
{
    delete m_pFields;
    FreeSuccessors(m_pNext);
}

void StructType::Append(StructType* pType)
{
    StructType* pLast = this;
    while (pLast->m_pNext != nullptr)
        pLast = pLast->m_pNext;
    pLast->m_pNext = pType;
}

void StructType::AddField(StructField* pField)
{
    if (m_pFields == nullptr)
        m_pFields = pField;
    else
        m_pLastField->m_pNext = pField;
    m_pLastField = pField;
    m_nSizeSum += static_cast<uint32_t>(pField->m_nSize);
    m_nLines = std::min(m_nLines + 1 + (pField->m_pType != nullptr ? pField->m_pType->m_nLines : 0), uint64_t{1} << 62);
    if (pField->m_pType != nullptr)
        m_nDepth = std::max(m_nDepth, pField->m_pType->m_nDepth + 1);
}

StructType* FindStructType(StructType* pFirst, const std::string& strName)
{
    for (StructType* p = pFirst; p != nullptr; p = p->m_pNext) {
        if (p->m_strName == strName)
            return p;
    }
    return nullptr;
}
