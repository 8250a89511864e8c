// The signature set: strings interned once, bodies stored flat, duplicates from a second build of a library dropped.
#include "signatures/Signature.h"

#include <algorithm>

namespace sig {

// Gathers function bodies into shared flat arrays, with each string held once and referred to by
// its index. Add masks a draft's relocated fields, appends the words and masks, looks for an equal
// body through a hash, and only then appends the references, the aliases and the signature itself.
// A signature keeps a start and a count for each array. Every body goes in as one run, so the
// arrays stay in signature order, and the signature file can leave the starts out.
uint32_t SignatureSet::Intern(std::string_view s)
{
    const auto it = m_ids.find(std::string(s));
    if (it != m_ids.end())
        return it->second;
    const auto nId = static_cast<uint32_t>(m_strings.size());
    m_strings.emplace_back(s);
    m_ids.emplace(m_strings.back(), nId);
    return nId;
}

uint32_t SignatureSet::Find(std::string_view s) const
{
    const auto it = m_ids.find(std::string(s));
    return it == m_ids.end() ? kNoName : it->second;
}

uint32_t SignatureSet::AddLibrary(std::string_view strName)
{
    m_libraries.push_back(Intern(strName));
    return static_cast<uint32_t>(m_libraries.size() - 1);
}

// Reads the words and masks from the arrays, so Add must append them first. The key only narrows
// the search: different bodies may share one.
uint64_t SignatureSet::BodyKey(const Signature& s) const
{
    uint64_t h = 1469598103934665603ull ^ s.nName;
    for (uint32_t i = 0; i < s.nWords; ++i) {
        h = (h ^ m_words[s.nFirstWord + i]) * 1099511628211ull;
        h = (h ^ m_masks[s.nFirstWord + i]) * 1099511628211ull;
    }
    return h;
}

void SignatureSet::Add(const SignatureDraft& draft)
{
    // Without a library the index below, size minus one, would wrap to 0xFFFFFFFF.
    if (m_libraries.empty())
        AddLibrary("");
    Signature s;
    s.nName = Intern(draft.strName);
    s.nLibrary = static_cast<uint32_t>(m_libraries.size() - 1);
    s.nMember = Intern(draft.strMember);
    s.nFirstWord = static_cast<uint32_t>(m_words.size());
    s.nWords = static_cast<uint32_t>(draft.words.size());
    s.nFirstRef = static_cast<uint32_t>(m_refs.size());
    s.nFirstAlias = static_cast<uint32_t>(m_aliases.size());
    std::vector<uint32_t> masks(draft.words.size(), 0xFFFFFFFFu);
    // A Call at offset 8 gives word 2 the mask 0xFC000000, so 0x0C004040 is stored as 0x0C000000.
    // Several relocations of one word add up.
    for (const SignatureDraft::Ref& r : draft.refs)
        if (r.nOffset / 4 < masks.size())
            masks[r.nOffset / 4] &= ~FieldMask(r.kind);
    for (size_t i = 0; i < draft.words.size(); ++i) {
        m_words.push_back(draft.words[i] & masks[i]);
        m_masks.push_back(masks[i]);
    }
    const uint64_t nKey = BodyKey(s);
    const auto [first, last] = m_bodies.equal_range(nKey);
    for (auto it = first; it != last; ++it) {
        const Signature& o = m_sigs[it->second];
        // The lengths must agree before the ranges are compared, or a longer held body would read
        // past the end of the new one.
        if (o.nName == s.nName && o.nWords == s.nWords &&
            std::equal(m_words.begin() + o.nFirstWord, m_words.begin() + o.nFirstWord + o.nWords,
                       m_words.begin() + s.nFirstWord) &&
            std::equal(m_masks.begin() + o.nFirstWord, m_masks.begin() + o.nFirstWord + o.nWords,
                       m_masks.begin() + s.nFirstWord)) {
            // References and aliases are not appended yet, so cutting these two arrays back is
            // enough; strings interned above stay.
            m_words.resize(s.nFirstWord);
            m_masks.resize(s.nFirstWord);
            return;
        }
    }
    for (const SignatureDraft::Ref& r : draft.refs) {
        if (r.nOffset / 4 >= masks.size())
            continue;
        Reference ref;
        ref.nOffset = r.nOffset & ~3u;
        ref.kind = r.kind;
        ref.nAddend = r.nAddend;
        ref.nTarget = r.strTarget.empty() ? kNoName : Intern(r.strTarget);
        ref.nPairOffset = r.nPairOffset;
        // A Hi whose Lo is not a word of the body cannot form its address:
        // the field stays masked and names nothing.
        if (ref.kind == RefKind::Hi && (ref.nPairOffset % 4 != 0 || ref.nPairOffset / 4 >= masks.size()))
            ref.kind = RefKind::Field16;
        // Also clears the pair of a Hi just turned into Field16. The file's reader checks every
        // pair offset, and zero passes for any body with words.
        if (ref.kind != RefKind::Hi)
            ref.nPairOffset = 0;
        m_refs.push_back(ref);
    }
    s.nRefs = static_cast<uint32_t>(m_refs.size()) - s.nFirstRef;
    for (const std::string& strAlias : draft.aliases)
        m_aliases.push_back(Intern(strAlias));
    s.nAliases = static_cast<uint32_t>(m_aliases.size()) - s.nFirstAlias;
    m_bodies.emplace(nKey, static_cast<uint32_t>(m_sigs.size()));
    m_sigs.push_back(s);
}

} // namespace sig
