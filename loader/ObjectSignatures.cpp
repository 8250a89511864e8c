// The signatures of one ELF relocatable object, read with libelf: each function of a .text section with its
// relocated fields masked and the names its relocations give.
#include "loader/LibrarySignatures.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// MIPS relocation types (the System V ABI's MIPS supplement).
constexpr uint32_t kRelNone = 0, kRel32 = 2, kRel26 = 4, kRelHi16 = 5, kRelLo16 = 6, kRelGprel16 = 7, kRelLiteral = 8,
                   kRelGot16 = 9, kRelPc16 = 10, kRelCall16 = 11;

constexpr uint32_t kMostWords = 1u << 22;

struct ElfCloser {
    void operator()(Elf* e) const { elf_end(e); }
};

struct Section {
    GElf_Shdr shdr{};
    std::string strName;
    Elf_Scn* pScn = nullptr;
};

struct Symbol {
    std::string strName;
    uint32_t nValue = 0, nSize = 0;
    uint16_t nSection = 0;
    uint8_t nType = 0, nBind = 0;
};

struct Relocation {
    uint32_t nOffset = 0, nType = 0, nSymbol = 0;
    int64_t nAddend = 0;
};

sig::RefKind KindOf(uint32_t nType)
{
    switch (nType) {
    case kRel26: return sig::RefKind::Call;
    case kRelHi16: return sig::RefKind::Hi;
    case kRelLo16: return sig::RefKind::Lo;
    case kRelGprel16: return sig::RefKind::GpRel;
    case kRel32: return sig::RefKind::Word;
    case kRelLiteral:
    case kRelGot16:
    case kRelPc16:
    case kRelCall16: return sig::RefKind::Field16;
    default: return sig::RefKind::Masked;
    }
}

// Names a signature may give an address: the assembler's local labels are no names a user wants.
bool Nameable(const std::string& s)
{
    return !s.empty() && s[0] != '.' && s[0] != '$';
}

class CObjectReader {
public:
    CObjectReader(Elf* e, size_t nBytes, bool bLittle, const std::string& strMember,
                  std::vector<sig::SignatureDraft>& drafts)
        : m_e(e), m_nBytes(nBytes), m_bLittle(bLittle), m_strMember(strMember), m_drafts(drafts)
    {
    }
    bool Read(std::string& strProblem);

private:
    bool ReadSections(std::string& strProblem);
    bool ReadSymbols(std::string& strProblem);
    bool ReadRelocations(size_t nSection, std::vector<Relocation>& relocs, std::string& strProblem);
    bool ReadText(size_t nSection, std::string& strProblem);
    uint32_t Word(const uint8_t* p) const
    {
        return m_bLittle ? static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24
                         : static_cast<uint32_t>(p[3]) | p[2] << 8 | p[1] << 16 | static_cast<uint32_t>(p[0]) << 24;
    }
    // The named symbol a section-relative reference lands in, and its offset there.
    const Symbol* Covering(uint16_t nSection, int64_t nOffset) const;

    Elf* m_e;
    size_t m_nBytes;
    bool m_bLittle;
    const std::string& m_strMember;
    std::vector<sig::SignatureDraft>& m_drafts;
    std::vector<Section> m_sections;
    std::vector<Symbol> m_symbols;
    mutable std::vector<std::vector<const Symbol*>> m_bySection; // for Covering
    size_t m_nSymtab = 0;
};

std::string Num(uint64_t n)
{
    return std::to_string(n);
}

bool CObjectReader::Read(std::string& strProblem)
{
    GElf_Ehdr ehdr{};
    if (gelf_getehdr(m_e, &ehdr) == nullptr) {
        strProblem = "its ELF header cannot be read";
        return false;
    }
    if (ehdr.e_machine != EM_MIPS) {
        strProblem = "an object for machine " + Num(ehdr.e_machine) + ", not MIPS";
        return false;
    }
    if (ehdr.e_type != ET_REL) {
        strProblem = "not a relocatable object (ELF type " + Num(ehdr.e_type) + ")";
        return false;
    }
    if (!ReadSections(strProblem) || !ReadSymbols(strProblem))
        return false;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        if (s.shdr.sh_type == SHT_PROGBITS && (s.shdr.sh_flags & SHF_EXECINSTR) != 0 &&
            s.strName.rfind(".text", 0) == 0 && !ReadText(i, strProblem))
            return false;
    }
    return true;
}

bool CObjectReader::ReadSections(std::string& strProblem)
{
    size_t nCount = 0, nNames = 0;
    if (elf_getshdrnum(m_e, &nCount) != 0 || elf_getshdrstrndx(m_e, &nNames) != 0) {
        strProblem = "its section header table cannot be read";
        return false;
    }
    m_sections.resize(nCount);
    for (size_t i = 1; i < nCount; ++i) {
        Section& s = m_sections[i];
        s.pScn = elf_getscn(m_e, i);
        if (s.pScn == nullptr || gelf_getshdr(s.pScn, &s.shdr) == nullptr) {
            strProblem = "section " + Num(i) + " cannot be read";
            return false;
        }
        const char* pszName = nNames < nCount ? elf_strptr(m_e, nNames, s.shdr.sh_name) : nullptr;
        s.strName = pszName != nullptr ? pszName : "";
        if (s.shdr.sh_type != SHT_NOBITS &&
            (s.shdr.sh_offset > m_nBytes || s.shdr.sh_size > m_nBytes - s.shdr.sh_offset)) {
            strProblem = "section " + Num(i) + " (" + s.strName + ") lies past the end of the object";
            return false;
        }
        if (s.shdr.sh_type == SHT_SYMTAB && m_nSymtab == 0)
            m_nSymtab = i;
    }
    return true;
}

bool CObjectReader::ReadSymbols(std::string& strProblem)
{
    if (m_nSymtab == 0)
        return true; // nothing is named, so nothing is a signature
    const Section& table = m_sections[m_nSymtab];
    if (table.shdr.sh_link >= m_sections.size() || table.shdr.sh_link == 0) {
        strProblem = "its symbol table names section " + Num(table.shdr.sh_link) + " of " + Num(m_sections.size()) +
                     " for its names";
        return false;
    }
    Elf_Data* pData = elf_getdata(table.pScn, nullptr);
    if (pData == nullptr) {
        strProblem = "its symbol table cannot be read";
        return false;
    }
    const size_t nCount = pData->d_size / sizeof(Elf32_Sym);
    m_symbols.resize(nCount);
    for (size_t i = 0; i < nCount; ++i) {
        GElf_Sym sym{};
        if (gelf_getsym(pData, static_cast<int>(i), &sym) == nullptr) {
            strProblem = "symbol " + Num(i) + " cannot be read";
            return false;
        }
        Symbol& s = m_symbols[i];
        const char* pszName = elf_strptr(m_e, table.shdr.sh_link, sym.st_name);
        s.strName = pszName != nullptr ? pszName : "";
        s.nValue = static_cast<uint32_t>(sym.st_value);
        s.nSize = static_cast<uint32_t>(sym.st_size);
        s.nSection = sym.st_shndx;
        s.nType = GELF_ST_TYPE(sym.st_info);
        s.nBind = GELF_ST_BIND(sym.st_info);
        if (s.nSection >= m_sections.size() && s.nSection < SHN_LORESERVE) {
            strProblem = "symbol " + Num(i) + " ('" + s.strName + "') names section " + Num(s.nSection) + " of " +
                         Num(m_sections.size());
            return false;
        }
    }
    return true;
}

bool CObjectReader::ReadRelocations(size_t nSection, std::vector<Relocation>& relocs, std::string& strProblem)
{
    for (size_t i = 1; i < m_sections.size(); ++i) {
        const Section& r = m_sections[i];
        if ((r.shdr.sh_type != SHT_REL && r.shdr.sh_type != SHT_RELA) || r.shdr.sh_info != nSection)
            continue;
        if (r.shdr.sh_link != m_nSymtab) {
            strProblem = "relocations " + r.strName + " name section " + Num(r.shdr.sh_link) +
                         " as their symbol table, not " + Num(m_nSymtab);
            return false;
        }
        Elf_Data* pData = elf_getdata(r.pScn, nullptr);
        if (pData == nullptr) {
            strProblem = "relocations " + r.strName + " cannot be read";
            return false;
        }
        const bool bRela = r.shdr.sh_type == SHT_RELA;
        const size_t nCount = pData->d_size / (bRela ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel));
        const uint64_t nTextSize = m_sections[nSection].shdr.sh_size;
        for (size_t k = 0; k < nCount; ++k) {
            Relocation rel;
            GElf_Rela rela{};
            GElf_Rel plain{};
            if (bRela ? gelf_getrela(pData, static_cast<int>(k), &rela) == nullptr
                      : gelf_getrel(pData, static_cast<int>(k), &plain) == nullptr) {
                strProblem = "relocation " + Num(k) + " of " + r.strName + " cannot be read";
                return false;
            }
            if (!bRela) {
                rela.r_offset = plain.r_offset;
                rela.r_info = plain.r_info;
            }
            rel.nOffset = static_cast<uint32_t>(rela.r_offset);
            rel.nType = static_cast<uint32_t>(GELF_R_TYPE(rela.r_info));
            rel.nSymbol = static_cast<uint32_t>(GELF_R_SYM(rela.r_info));
            rel.nAddend = bRela ? rela.r_addend : INT64_MIN; // INT64_MIN: take it from the field
            if (rel.nSymbol >= m_symbols.size()) {
                strProblem = "relocation " + Num(k) + " of " + r.strName + " names symbol " + Num(rel.nSymbol) +
                             " of " + Num(m_symbols.size());
                return false;
            }
            if (rela.r_offset > nTextSize || nTextSize - rela.r_offset < 4) {
                strProblem = "relocation " + Num(k) + " of " + r.strName + " at offset " + Num(rela.r_offset) +
                             " lies past its section (" + Num(nTextSize) + " bytes)";
                return false;
            }
            if (rel.nType != kRelNone)
                relocs.push_back(rel);
        }
    }
    return true;
}

const Symbol* CObjectReader::Covering(uint16_t nSection, int64_t nOffset) const
{
    // Per section, its named functions and objects by value: one sorted list
    // each, built on first use (an object of thousands of static variables
    // would otherwise cost a walk of its symbols per relocation).
    if (m_bySection.empty()) {
        m_bySection.resize(m_sections.size());
        for (const Symbol& s : m_symbols)
            if (s.nSection < m_sections.size() && Nameable(s.strName) && (s.nType == STT_OBJECT || s.nType == STT_FUNC))
                m_bySection[s.nSection].push_back(&s);
        for (std::vector<const Symbol*>& list : m_bySection)
            std::stable_sort(list.begin(), list.end(),
                             [](const Symbol* a, const Symbol* b) { return a->nValue < b->nValue; });
    }
    if (nSection >= m_bySection.size() || nOffset < 0)
        return nullptr;
    const std::vector<const Symbol*>& list = m_bySection[nSection];
    // The last symbol starting at or before the offset, if the offset lies inside it.
    auto it = std::upper_bound(list.begin(), list.end(), nOffset,
                               [](int64_t n, const Symbol* s) { return n < static_cast<int64_t>(s->nValue); });
    while (it != list.begin()) {
        --it;
        if (nOffset < static_cast<int64_t>((*it)->nValue) + std::max<uint32_t>((*it)->nSize, 1))
            return *it;
        if ((*it)->nValue != (it == list.begin() ? ~0u : (*(it - 1))->nValue))
            break;
    }
    return nullptr;
}

bool CObjectReader::ReadText(size_t nSection, std::string& strProblem)
{
    const Section& text = m_sections[nSection];
    Elf_Data* pData = elf_getdata(text.pScn, nullptr);
    if (pData == nullptr || (pData->d_size != 0 && pData->d_buf == nullptr) || pData->d_size != text.shdr.sh_size) {
        strProblem = "section " + text.strName + " cannot be read";
        return false;
    }
    const auto* pText = static_cast<const uint8_t*>(pData->d_buf);
    const auto nTextSize = static_cast<uint32_t>(pData->d_size);
    std::vector<Relocation> relocs;
    if (!ReadRelocations(nSection, relocs, strProblem))
        return false;

    // Each relocation as the signature keeps it: its kind, the addend the
    // object's field (or the RELA entry) holds, and the name it gives.
    std::vector<sig::SignatureDraft::Ref> refs(relocs.size());
    for (size_t k = 0; k < relocs.size(); ++k) {
        const Relocation& rel = relocs[k];
        sig::SignatureDraft::Ref& ref = refs[k];
        ref.nOffset = rel.nOffset;
        ref.kind = KindOf(rel.nType);
        const uint32_t nField = Word(pText + rel.nOffset);
        int64_t nAddend = rel.nAddend;
        if (ref.kind == sig::RefKind::Hi) {
            // The address is the pair's: the next %lo of the same symbol completes it.
            ref.kind = sig::RefKind::Field16;
            for (size_t j = k + 1; j < relocs.size(); ++j) {
                if (relocs[j].nType == kRelLo16 && relocs[j].nSymbol == rel.nSymbol) {
                    ref.kind = sig::RefKind::Hi;
                    ref.nPairOffset = relocs[j].nOffset;
                    if (nAddend == INT64_MIN)
                        nAddend = static_cast<int64_t>(nField & 0xFFFFu) * 65536 +
                                  static_cast<int16_t>(Word(pText + relocs[j].nOffset) & 0xFFFFu);
                    break;
                }
            }
        }
        if (nAddend == INT64_MIN) {
            switch (ref.kind) {
            case sig::RefKind::Call: nAddend = static_cast<int64_t>(nField & 0x03FFFFFFu) << 2; break;
            case sig::RefKind::Lo:
            case sig::RefKind::GpRel: nAddend = static_cast<int16_t>(nField & 0xFFFFu); break;
            case sig::RefKind::Word: nAddend = static_cast<int32_t>(nField); break;
            default: nAddend = 0; break;
            }
        }
        const Symbol& target = m_symbols[rel.nSymbol];
        if (target.nType == STT_SECTION) {
            if (const Symbol* pIn = Covering(target.nSection, nAddend)) {
                ref.strTarget = pIn->strName;
                nAddend -= pIn->nValue;
            }
        } else if (Nameable(target.strName)) {
            ref.strTarget = target.strName;
        }
        ref.nAddend = static_cast<int32_t>(nAddend);
        if (rel.nOffset % 4 != 0)
            ref.kind = sig::RefKind::Masked;
    }

    // By offset, so that each function finds its own with a binary search.
    // The assembler writes them in that order: sorting an object's tens of
    // thousands (each with its name) would cost more than the rest of its read.
    auto byOffset = [](const sig::SignatureDraft::Ref& a, const sig::SignatureDraft::Ref& b) {
        return a.nOffset < b.nOffset;
    };
    if (!std::is_sorted(refs.begin(), refs.end(), byOffset))
        std::stable_sort(refs.begin(), refs.end(), byOffset);

    // The functions, one body for the symbols that share a start.
    std::vector<const Symbol*> funcs;
    for (const Symbol& s : m_symbols)
        if (s.nSection == nSection && s.nType == STT_FUNC && Nameable(s.strName) && s.nValue % 4 == 0)
            funcs.push_back(&s);
    auto rank = [](const Symbol* s) { return s->nBind == STB_GLOBAL ? 0 : s->nBind == STB_WEAK ? 1 : 2; };
    std::stable_sort(funcs.begin(), funcs.end(), [&](const Symbol* a, const Symbol* b) {
        return a->nValue != b->nValue ? a->nValue < b->nValue : rank(a) < rank(b);
    });
    for (size_t i = 0; i < funcs.size();) {
        size_t j = i;
        uint32_t nSize = 0;
        sig::SignatureDraft draft;
        draft.strName = funcs[i]->strName;
        draft.strMember = m_strMember;
        for (; j < funcs.size() && funcs[j]->nValue == funcs[i]->nValue; ++j) {
            nSize = std::max(nSize, funcs[j]->nSize);
            if (j != i && funcs[j]->strName != draft.strName)
                draft.aliases.push_back(funcs[j]->strName);
        }
        const uint32_t nStart = funcs[i]->nValue;
        // Hand-written functions often carry no size: up to the next one.
        if (nSize == 0)
            nSize = (j < funcs.size() ? funcs[j]->nValue : nTextSize) - std::min(nStart, nTextSize);
        if (nStart > nTextSize || nSize > nTextSize - nStart) {
            strProblem = "function '" + draft.strName + "' (" + Num(nSize) + " bytes at offset " + Num(nStart) +
                         ") runs past its section " + text.strName + " (" + Num(nTextSize) + " bytes)";
            return false;
        }
        const uint32_t nWords = nSize / 4;
        i = j;
        // The signature file keeps offsets in 24 bits; no library function comes near.
        if (nWords > kMostWords) {
            strProblem = "function '" + draft.strName + "' is " + Num(nSize) + " bytes long, more than the " +
                         Num(uint64_t{4} * kMostWords) + " a signature holds";
            return false;
        }
        if (nWords == 0)
            continue;
        draft.words.reserve(nWords);
        for (uint32_t w = 0; w < nWords; ++w)
            draft.words.push_back(Word(pText + nStart + size_t{4} * w));
        const auto first =
            std::lower_bound(refs.begin(), refs.end(), nStart,
                             [](const sig::SignatureDraft::Ref& r, uint32_t n) { return r.nOffset < n; });
        for (auto itRef = first; itRef != refs.end() && itRef->nOffset < nStart + 4 * nWords; ++itRef) {
            const sig::SignatureDraft::Ref& ref = *itRef;
            sig::SignatureDraft::Ref r = ref;
            r.nOffset -= nStart;
            if (r.kind == sig::RefKind::Hi) {
                if (r.nPairOffset < nStart || r.nPairOffset >= nStart + 4 * nWords)
                    r.kind = sig::RefKind::Field16;
                else
                    r.nPairOffset -= nStart;
            }
            if (r.kind != sig::RefKind::Hi)
                r.nPairOffset = 0;
            draft.refs.push_back(r);
            // A word relocated at an odd offset spills into the next word.
            if (ref.nOffset % 4 != 0 && (r.nOffset & ~3u) + 4 < 4 * nWords) {
                r.nOffset = (r.nOffset & ~3u) + 4;
                draft.refs.push_back(r);
            }
        }
        m_drafts.push_back(std::move(draft));
    }
    return true;
}

} // namespace

bool ReadObjectSignatures(const uint8_t* pBytes, size_t nBytes, const std::string& strMember, sig::SignatureSet& set,
                          std::string& strProblem)
{
    if (nBytes < sizeof(Elf32_Ehdr) || std::memcmp(pBytes, ELFMAG, SELFMAG) != 0) {
        strProblem = nBytes < sizeof(Elf32_Ehdr) && nBytes >= SELFMAG && std::memcmp(pBytes, ELFMAG, SELFMAG) == 0
                         ? "the ELF header is cut short"
                         : "not an ELF object";
        return false;
    }
    if (pBytes[EI_CLASS] != ELFCLASS32) {
        strProblem = pBytes[EI_CLASS] == ELFCLASS64 ? "a 64-bit object: only 32-bit MIPS objects are read"
                                                    : "an ELF object of unknown class " + Num(pBytes[EI_CLASS]);
        return false;
    }
    if (pBytes[EI_DATA] != ELFDATA2LSB && pBytes[EI_DATA] != ELFDATA2MSB) {
        strProblem = "an ELF object of unknown byte order " + Num(pBytes[EI_DATA]);
        return false;
    }
    static const bool bLibelfReady = elf_version(EV_CURRENT) != EV_NONE;
    if (!bLibelfReady) {
        strProblem = "libelf refuses this program's ELF version";
        return false;
    }
    // libelf takes a writable buffer; the caller's stays untouched.
    std::vector<char> copy(pBytes, pBytes + nBytes);
    const std::unique_ptr<Elf, ElfCloser> e(elf_memory(copy.data(), copy.size()));
    if (!e || elf_kind(e.get()) != ELF_K_ELF) {
        const char* pszCause = elf_errmsg(-1);
        strProblem = std::string("libelf cannot read it: ") + (pszCause != nullptr ? pszCause : "no reason given");
        return false;
    }
    // Read into a set of its own first: a bad object adds nothing.
    std::vector<sig::SignatureDraft> drafts;
    CObjectReader reader(e.get(), nBytes, pBytes[EI_DATA] == ELFDATA2LSB, strMember, drafts);
    if (!reader.Read(strProblem))
        return false;
    for (const sig::SignatureDraft& draft : drafts)
        set.Add(draft);
    return true;
}
