// Library functions as signatures: each body's words with its relocated fields masked, and what those fields refer to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sig {

// What a relocated field of a body is, as far as naming cares.
enum class RefKind : uint8_t {
    Call,    // R_MIPS_26: a jal or j target, the low 26 bits
    Hi,      // R_MIPS_HI16: the lui half of an address; nPairOffset is its %lo
    Lo,      // R_MIPS_LO16: the low half, masked only (its Hi names the address)
    GpRel,   // R_MIPS_GPREL16: an offset from $gp
    Word,    // R_MIPS_32: a whole word holding an address
    Field16, // any other relocation of a 16-bit field: masked, names nothing
    Masked,  // a relocation of a kind not known here: the whole word masked
};
constexpr uint8_t kRefKinds = 7;

// The bits of a word a relocation of this kind rewrites.
constexpr uint32_t FieldMask(RefKind kind)
{
    switch (kind) {
    case RefKind::Call: return 0x03FFFFFFu;
    case RefKind::Hi:
    case RefKind::Lo:
    case RefKind::GpRel:
    case RefKind::Field16: return 0x0000FFFFu;
    case RefKind::Word:
    case RefKind::Masked: return 0xFFFFFFFFu;
    }
    return 0xFFFFFFFFu;
}

constexpr uint32_t kNoName = 0xFFFFFFFFu;

struct Reference {
    uint32_t nOffset = 0; // byte offset of the word in the body (a multiple of 4)
    RefKind kind = RefKind::Masked;
    int32_t nAddend = 0;        // the object's addend: the field's value is the target plus this
    uint32_t nTarget = kNoName; // the target's name (a string id), or kNoName for none worth giving
    uint32_t nPairOffset = 0;   // Hi: the offset of its Lo word, whose low half completes the address
};

struct Signature {
    uint32_t nName = 0;    // string ids
    uint32_t nLibrary = 0; // index into SignatureSet::libraries
    uint32_t nMember = 0;  // the archive member (or object) it came from
    uint32_t nFirstWord = 0, nWords = 0;
    uint32_t nFirstRef = 0, nRefs = 0;
    uint32_t nFirstAlias = 0, nAliases = 0; // further names of the same body (weak aliases)
};

// A body before it joins a set: words as the object stores them, relocations in the object's order.
struct SignatureDraft {
    std::string strName;
    std::vector<std::string> aliases;
    std::string strMember;
    std::vector<uint32_t> words;
    struct Ref {
        uint32_t nOffset = 0;
        RefKind kind = RefKind::Masked;
        int32_t nAddend = 0;
        std::string strTarget; // empty: names nothing
        uint32_t nPairOffset = 0;
    };
    std::vector<Ref> refs;
};

// Every signature of the libraries a run reads, in flat arrays: the matcher
// walks them for each candidate, and the signature file stores them as they are.
class SignatureSet {
public:
    uint32_t Intern(std::string_view s);
    // The id of a string already interned, or kNoName.
    uint32_t Find(std::string_view s) const;
    const std::string& Text(uint32_t nId) const { return m_strings[nId]; }
    uint32_t StringCount() const { return static_cast<uint32_t>(m_strings.size()); }

    // The library the following signatures come from (an archive's or object's file name).
    uint32_t AddLibrary(std::string_view strName);
    // Adds a body to the last library added. A body equal in name, words and
    // masks to one already held (the same function in two builds of a
    // library) is dropped: the first library keeps the credit.
    void Add(const SignatureDraft& draft);

    const std::vector<Signature>& Signatures() const { return m_sigs; }
    const std::vector<uint32_t>& Libraries() const { return m_libraries; } // string ids
    // Words with their masked bits zero, and the masks.
    const uint32_t* Words(const Signature& s) const { return m_words.data() + s.nFirstWord; }
    const uint32_t* Masks(const Signature& s) const { return m_masks.data() + s.nFirstWord; }
    const Reference* Refs(const Signature& s) const { return m_refs.data() + s.nFirstRef; }
    const uint32_t* Aliases(const Signature& s) const { return m_aliases.data() + s.nFirstAlias; }
    bool Empty() const { return m_sigs.empty(); }

    // The signature file's reader and writer take the arrays as they are.
    friend class SignatureFileReader;
    friend std::string WriteSignatureFile(const SignatureSet& set);

private:
    uint64_t BodyKey(const Signature& s) const;

    std::vector<std::string> m_strings;
    std::unordered_map<std::string, uint32_t> m_ids;
    std::vector<uint32_t> m_libraries;
    std::vector<Signature> m_sigs;
    std::vector<uint32_t> m_words, m_masks, m_aliases;
    std::vector<Reference> m_refs;
    std::unordered_multimap<uint64_t, uint32_t> m_bodies; // BodyKey -> signature, for the duplicate filter
};

} // namespace sig
