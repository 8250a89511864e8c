// Record layouts declared in a region definition file, and their fields.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The type words of a field line; the enumerators bear the words themselves.
enum class FieldKind : int32_t { POINTER = 0, BYTE, WORD, DWORD, STRUCT, DATA, CHAR };

class CLabelCursor;
struct StructType;

struct StructField {
    std::string m_strName; // as written, case kept
    FieldKind m_nKind;
    int32_t m_nSize;                // bytes; a count of 2^31 or more makes it negative
    StructField* m_pNext = nullptr; // owned
    StructType* m_pType = nullptr;  // STRUCT fields only; not owned, null when not found

    // The size follows from the kind and the count; a STRUCT field has size 0
    // until SetType gives it its nested type.
    StructField(const std::string& strName, FieldKind nKind, uint32_t nCount);
    // Frees every field behind this one as well, without recursing.
    ~StructField();
    StructField(const StructField&) = delete;
    StructField& operator=(const StructField&) = delete;

    // The nested type's size is taken now: a type's size is fixed by the
    // fields read before the line that nests it.
    void SetType(StructType* pType);
};

struct StructType {
    StructType* m_pNext = nullptr;    // owned: the next declared type
    StructField* m_pFields = nullptr; // owned
    std::string m_strName;            // as written, case kept

    explicit StructType(const std::string& strName) : m_strName(strName) {}
    // Frees its fields and every type behind this one, without recursing.
    ~StructType();
    StructType(const StructType&) = delete;
    StructType& operator=(const StructType&) = delete;

    // Links pType behind the last type of the list this type begins.
    void Append(StructType* pType);
    // The field's size must be final: the type adds it to its own size now.
    void AddField(StructField* pField);
    // Sum of the fields' sizes, wrapping as signed 32-bit arithmetic does on
    // the machines the format comes from.
    int32_t Size() const { return static_cast<int32_t>(m_nSizeSum); }
    // Levels of nesting (1 without STRUCT fields) and lines one instance
    // lists, kept as fields are added; the lines saturate.
    uint32_t Depth() const { return m_nDepth; }
    uint64_t InstanceLines() const { return m_nLines; }
    // Bounds no real record layout reaches: a STRUCT field that would pass
    // one gets no type, so a few kilobytes of definitions cannot ask for
    // gigabytes of listing.
    static constexpr uint32_t kMostDepth = 64;
    static constexpr uint64_t kMostInstanceLines = 65536;
    // True when nesting pType in this type keeps both bounds.
    bool MayNest(const StructType& type) const
    {
        return type.m_nDepth + 1 <= kMostDepth && m_nLines + 1 + type.m_nLines <= kMostInstanceLines;
    }

    // Appends one line per field (nested types indented eight more) for the
    // instance at nAddress whose bytes are data. In pass 1 only the
    // references of POINTER fields count; the text is the caller's to drop.
    // A field reaching past the end of data shows no value, so the bytes read
    // are never more than data holds.
    // The POINTER fields' targets are noted through labels.
    void Render(uint32_t nAddress, CLabelCursor& labels, const std::string& strIndent, std::string& strOut,
                std::span<const uint8_t> data) const;

private:
    // Kept as fields are added, so that a type of a great many fields, or
    // nested or listed a great many times, costs no walk per line or instance.
    StructField* m_pLastField = nullptr;
    uint32_t m_nSizeSum = 0;
    uint32_t m_nDepth = 1;
    uint64_t m_nLines = 0;

    struct Chain;
    void Render(uint32_t nAddress, CLabelCursor& labels, const std::string& strIndent, std::string& strOut,
                std::span<const uint8_t> data, const Chain* pOuter) const;
};

// The first type from pFirst on whose name equals strName byte for byte.
StructType* FindStructType(StructType* pFirst, const std::string& strName);
