// The ELF writer: laid out by libelf, which also turns every table into the file's byte order.
#include "export/ElfWriter.h"

#include "platform/FaultInjection.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gelf.h>
#include <libelf.h>
#include <memory>

namespace exports {

namespace {

// A string table: the empty name at 0, then each name once, NUL-terminated.
class CStrings {
public:
    CStrings() : m_bytes(1, '\0') {}
    uint32_t Add(const std::string& strName)
    {
        const auto nAt = static_cast<uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), strName.begin(), strName.end());
        m_bytes.push_back('\0');
        return nAt;
    }
    std::vector<char>& Bytes() { return m_bytes; }

private:
    std::vector<char> m_bytes;
};

const char* SectionName(SectionKind k)
{
    switch (k) {
    case SectionKind::Text: return ".text";
    case SectionKind::ReadOnly: return ".rodata";
    case SectionKind::Data: return ".data";
    }
    return ".data";
}

struct ElfCloser {
    void operator()(Elf* e) const { elf_end(e); }
};

// libelf's own message, and the system's where a write failed.
std::string LibelfCause(const char* pszWhat)
{
    const int nErrno = errno;
    std::string strCause = std::string("libelf: ") + pszWhat + ": " + elf_errmsg(-1);
    if (nErrno != 0)
        strCause += std::string(" (") + std::strerror(nErrno) + ")";
    return strCause;
}

Elf_Data* AddData(Elf_Scn* scn, void* pBytes, size_t nSize, Elf_Type type, size_t nAlign)
{
    Elf_Data* d = elf_newdata(scn);
    if (d == nullptr)
        return nullptr;
    d->d_buf = pBytes;
    d->d_size = nSize;
    d->d_type = type;
    d->d_align = nAlign;
    d->d_version = EV_CURRENT;
    return d;
}

// The alignment a section at nAddress keeps in the file: its offset and its
// address agree modulo it, as loaders want.
uint32_t AlignmentOf(uint32_t nAddress)
{
    return (nAddress & 3) == 0 ? 4 : 1;
}

unsigned char SymbolTypeOf(SymbolType t)
{
    switch (t) {
    case SymbolType::Function: return STT_FUNC;
    case SymbolType::JumpTable:
    case SymbolType::String:
    case SymbolType::Data: return STT_OBJECT;
    case SymbolType::Label:
    case SymbolType::Unknown: return STT_NOTYPE;
    }
    return STT_NOTYPE;
}

} // namespace

bool WriteElf(int fd, const NamedImage& image, std::string& strCause)
{
    if (elf_version(EV_CURRENT) == EV_NONE) {
        strCause = LibelfCause("elf_version");
        return false;
    }
    const std::unique_ptr<Elf, ElfCloser> elf(elf_begin(fd, ELF_C_WRITE, nullptr));
    if (!elf) {
        strCause = LibelfCause("elf_begin");
        return false;
    }
    Elf* e = elf.get();
    Elf32_Ehdr* ehdr = elf32_newehdr(e);
    if (ehdr == nullptr) {
        strCause = LibelfCause("elf32_newehdr");
        return false;
    }
    ehdr->e_ident[EI_DATA] = image.bLittleEndian ? ELFDATA2LSB : ELFDATA2MSB;
    ehdr->e_ident[EI_OSABI] = ELFOSABI_NONE;
    ehdr->e_type = ET_EXEC;
    ehdr->e_machine = EM_MIPS;
    ehdr->e_version = EV_CURRENT;
    ehdr->e_entry = image.nEntry;
    ehdr->e_flags = EF_MIPS_ARCH_1 | EF_MIPS_NOREORDER; // an R3000's code, as written, delay slots filled
    Elf32_Phdr* phdrs = elf32_newphdr(e, image.sections.size());
    if (phdrs == nullptr && !image.sections.empty()) {
        strCause = LibelfCause("elf32_newphdr");
        return false;
    }

    CStrings sectionNames;
    std::vector<Elf_Scn*> scns;
    std::vector<size_t> counts(3, 0);
    for (const Section& s : image.sections) {
        Elf_Scn* scn = elf_newscn(e);
        Elf32_Shdr* shdr = scn == nullptr ? nullptr : elf32_getshdr(scn);
        // The bytes are the image's own: libelf copies them into the file as they are.
        if (shdr == nullptr || AddData(scn, const_cast<uint8_t*>(image.pBytes + (s.nAddress - image.nAddress)),
                                       s.nLength, ELF_T_BYTE, AlignmentOf(s.nAddress)) == nullptr) {
            strCause = LibelfCause("a section");
            return false;
        }
        // The first section of a kind takes the kind's name, the others add their address.
        std::string strName = SectionName(s.kind);
        if (counts[static_cast<size_t>(s.kind)]++ != 0) {
            char sz[16];
            std::snprintf(sz, sizeof sz, ".%08x", s.nAddress);
            strName += sz;
        }
        shdr->sh_name = sectionNames.Add(strName);
        shdr->sh_type = SHT_PROGBITS;
        shdr->sh_flags = SHF_ALLOC | (s.kind == SectionKind::Text   ? SHF_EXECINSTR
                                      : s.kind == SectionKind::Data ? SHF_WRITE
                                                                    : 0);
        shdr->sh_addr = s.nAddress;
        shdr->sh_addralign = AlignmentOf(s.nAddress);
        scns.push_back(scn);
    }

    // The symbols: locals (labels) first, as the format wants, then the rest.
    CStrings names;
    std::vector<Elf32_Sym> syms(1, Elf32_Sym{});
    auto sectionIndex = [&](uint32_t nAddress) -> Elf32_Half {
        if (!image.InSpan(nAddress))
            return SHN_ABS;
        auto it = std::upper_bound(image.sections.begin(), image.sections.end(), nAddress,
                                   [](uint32_t x, const Section& s) { return x < s.nAddress; });
        return static_cast<Elf32_Half>(elf_ndxscn(scns[static_cast<size_t>(it - image.sections.begin()) - 1]));
    };
    for (int nPass = 0; nPass < 2; ++nPass) {
        const bool bLocals = nPass == 0;
        for (const SymbolName& s : image.symbols) {
            const bool bLocal = s.type == SymbolType::Label;
            if (bLocal != bLocals)
                continue;
            Elf32_Sym sym{};
            sym.st_name = names.Add(s.strName);
            sym.st_value = s.nAddress;
            sym.st_size = s.nSize;
            sym.st_info = ELF32_ST_INFO(bLocal ? STB_LOCAL : STB_GLOBAL, SymbolTypeOf(s.type));
            sym.st_shndx = sectionIndex(s.nAddress);
            syms.push_back(sym);
        }
    }
    const size_t nFirstGlobal =
        1 + static_cast<size_t>(std::count_if(image.symbols.begin(), image.symbols.end(),
                                              [](const SymbolName& s) { return s.type == SymbolType::Label; }));
    if (image.gp) {
        // As ld defines it: absolute and global, the value $gp holds.
        Elf32_Sym sym{};
        sym.st_name = names.Add("_gp");
        sym.st_value = *image.gp;
        sym.st_info = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE);
        sym.st_shndx = SHN_ABS;
        syms.push_back(sym);
    }

    Elf_Scn* symtab = elf_newscn(e);
    Elf_Scn* strtab = elf_newscn(e);
    Elf_Scn* shstrtab = elf_newscn(e);
    if (symtab == nullptr || strtab == nullptr || shstrtab == nullptr) {
        strCause = LibelfCause("elf_newscn");
        return false;
    }
    Elf32_Shdr* symShdr = elf32_getshdr(symtab);
    Elf32_Shdr* strShdr = elf32_getshdr(strtab);
    Elf32_Shdr* shstrShdr = elf32_getshdr(shstrtab);
    symShdr->sh_name = sectionNames.Add(".symtab");
    strShdr->sh_name = sectionNames.Add(".strtab");
    shstrShdr->sh_name = sectionNames.Add(".shstrtab");
    symShdr->sh_type = SHT_SYMTAB;
    symShdr->sh_link = static_cast<Elf32_Word>(elf_ndxscn(strtab));
    symShdr->sh_info = static_cast<Elf32_Word>(nFirstGlobal);
    symShdr->sh_entsize = sizeof(Elf32_Sym);
    symShdr->sh_addralign = 4;
    strShdr->sh_type = SHT_STRTAB;
    strShdr->sh_addralign = 1;
    shstrShdr->sh_type = SHT_STRTAB;
    shstrShdr->sh_addralign = 1;
    if (AddData(symtab, syms.data(), syms.size() * sizeof(Elf32_Sym), ELF_T_SYM, 4) == nullptr ||
        AddData(strtab, names.Bytes().data(), names.Bytes().size(), ELF_T_BYTE, 1) == nullptr ||
        AddData(shstrtab, sectionNames.Bytes().data(), sectionNames.Bytes().size(), ELF_T_BYTE, 1) == nullptr) {
        strCause = LibelfCause("elf_newdata");
        return false;
    }
    // Below SHN_LORESERVE: the sections are at most kMostSections and four more.
    ehdr->e_shstrndx = static_cast<Elf32_Half>(elf_ndxscn(shstrtab));

    // Laid out first, so that each segment can say where its section landed.
    if (elf_update(e, ELF_C_NULL) < 0) {
        strCause = LibelfCause("elf_update");
        return false;
    }
    for (size_t i = 0; i < image.sections.size(); ++i) {
        const Section& s = image.sections[i];
        const Elf32_Shdr* shdr = elf32_getshdr(scns[i]);
        Elf32_Phdr& p = phdrs[i];
        p.p_type = PT_LOAD;
        p.p_offset = shdr->sh_offset;
        p.p_vaddr = s.nAddress;
        p.p_paddr = s.nAddress;
        p.p_filesz = s.nLength;
        p.p_memsz = s.nLength;
        p.p_flags = PF_R | (s.kind == SectionKind::Text ? PF_X : s.kind == SectionKind::Data ? PF_W : 0);
        p.p_align = AlignmentOf(s.nAddress);
    }
    elf_flagphdr(e, ELF_C_SET, ELF_F_DIRTY);
    // libelf writes the whole file here, in the calls of its own: a fault
    // injected at this one write stands for any of them failing.
    if (fault_injection::WriteFails()) {
        strCause = std::strerror(errno);
        return false;
    }
    if (elf_update(e, ELF_C_WRITE) < 0) {
        strCause = LibelfCause("elf_update");
        return false;
    }
    return true;
}

} // namespace exports
