// 32-bit MIPS ELF files read with elfutils' libelf: where the code lies, where it loads, and its symbols.
#include "loader/ExecutableImage.h"

#include "platform/SafeText.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// A MIPS section type: the register-usage record whose last word is $gp's value.
constexpr uint32_t kShtMipsReginfo = 0x70000006;
constexpr size_t kReginfoGpAt = 20;

std::string Format(const char* pszFormat, unsigned long long a = 0, unsigned long long b = 0, unsigned long long c = 0)
{
    char sz[240];
    std::snprintf(sz, sizeof sz, pszFormat, a, b, c);
    return sz;
}

std::string LibelfProblem(const char* pszWhat)
{
    const char* pszCause = elf_errmsg(-1);
    return std::string(pszWhat) + ": " + (pszCause != nullptr ? pszCause : "libelf gives no reason");
}

struct ElfCloser {
    void operator()(Elf* e) const { elf_end(e); }
};

// An area of the file: refused unless it lies wholly inside it.
bool InFile(uint64_t nOffset, uint64_t nSize, size_t nFileBytes)
{
    return nOffset <= nFileBytes && nSize <= nFileBytes - nOffset;
}

struct Section {
    Elf_Scn* pScn = nullptr;
    GElf_Shdr shdr{};
    size_t nIndex = 0;
    const char* pszName = "";
};

class CElfReader {
public:
    CElfReader(Elf* e, size_t nFileBytes, ExecutableInfo& info) : m_e(e), m_nFileBytes(nFileBytes), m_info(info) {}

    bool Read(std::string& strProblem);

private:
    bool CheckTables(const GElf_Ehdr& ehdr, std::string& strProblem);
    bool ReadSections(std::string& strProblem);
    bool SpanOfSegments(std::string& strProblem);
    bool SpanOfText(std::string& strProblem);
    void ReadSymbols();
    void ReadGpFromReginfo();
    const Section* Named(const char* pszName) const;

    Elf* m_e;
    size_t m_nFileBytes;
    ExecutableInfo& m_info;
    std::vector<Section> m_sections;
    size_t m_nTextIndex = 0; // the .text of an object: its symbols are the only ones with an address
    bool m_bHaveGp = false;
};

bool CElfReader::Read(std::string& strProblem)
{
    GElf_Ehdr ehdr{};
    if (gelf_getehdr(m_e, &ehdr) == nullptr) {
        strProblem = LibelfProblem("the ELF header cannot be read");
        return false;
    }
    if (ehdr.e_machine != EM_MIPS) {
        strProblem = Format("an ELF file for machine %llu, not MIPS", ehdr.e_machine);
        return false;
    }
    if (!CheckTables(ehdr, strProblem) || !ReadSections(strProblem))
        return false;
    switch (ehdr.e_type) {
    case ET_EXEC:
    case ET_DYN:
        m_info.format = ExecutableFormat::ElfExecutable;
        m_info.bSharedObject = ehdr.e_type == ET_DYN;
        m_info.bHasEntry = true;
        m_info.nEntry = static_cast<uint32_t>(ehdr.e_entry);
        if (!SpanOfSegments(strProblem))
            return false;
        break;
    case ET_REL:
        m_info.format = ExecutableFormat::ElfRelocatable;
        if (!SpanOfText(strProblem))
            return false;
        break;
    default:
        strProblem = Format("an ELF file of type %llu: only executables and objects are read", ehdr.e_type);
        return false;
    }
    if (const Section* pData = Named(".data"); pData != nullptr && pData->shdr.sh_type != SHT_NOBITS)
        m_info.data = {static_cast<uint32_t>(pData->shdr.sh_addr), static_cast<uint32_t>(pData->shdr.sh_size)};
    if (const Section* pBss = Named(".bss"); pBss != nullptr && pBss->shdr.sh_type == SHT_NOBITS)
        m_info.zeroFill = {static_cast<uint32_t>(pBss->shdr.sh_addr), static_cast<uint32_t>(pBss->shdr.sh_size)};
    for (const char* pszName : {".data", ".sdata", ".sbss", ".bss"}) {
        const Section* p = Named(pszName);
        if (p == nullptr || p->shdr.sh_size == 0)
            continue;
        const SectionArea area{pszName,
                               {static_cast<uint32_t>(p->shdr.sh_addr), static_cast<uint32_t>(p->shdr.sh_size)}};
        (p->shdr.sh_type == SHT_NOBITS ? m_info.zeroFillSections : m_info.dataSections).push_back(area);
    }
    for (auto* pList : {&m_info.dataSections, &m_info.zeroFillSections})
        std::stable_sort(pList->begin(), pList->end(),
                         [](const SectionArea& a, const SectionArea& b) { return a.area.nAddress < b.area.nAddress; });
    ReadSymbols();
    if (!m_bHaveGp)
        ReadGpFromReginfo();
    return true;
}

// libelf checks the tables before it hands them out, but either says only
// that the file is invalid or quietly counts no sections; these say which
// table and how far it runs. The header's own counts are checked, unless
// they are the escapes to the larger counts that libelf reads elsewhere.
bool CElfReader::CheckTables(const GElf_Ehdr& ehdr, std::string& strProblem)
{
    size_t nPhnum = 0, nShnum = 0;
    if (elf_getphdrnum(m_e, &nPhnum) != 0) {
        strProblem = LibelfProblem("the number of program headers cannot be read");
        return false;
    }
    if (elf_getshdrnum(m_e, &nShnum) != 0) {
        strProblem = LibelfProblem("the number of section headers cannot be read");
        return false;
    }
    if (ehdr.e_phnum != PN_XNUM)
        nPhnum = std::max<size_t>(nPhnum, ehdr.e_phnum);
    if (ehdr.e_shoff != 0)
        nShnum = std::max<size_t>(nShnum, ehdr.e_shnum);
    if (nPhnum != 0 && (ehdr.e_phentsize != sizeof(Elf32_Phdr) ||
                        !InFile(ehdr.e_phoff, uint64_t{nPhnum} * sizeof(Elf32_Phdr), m_nFileBytes))) {
        strProblem = Format("its %llu program headers at offset 0x%llX (%llu bytes each) do not fit in the file",
                            nPhnum, ehdr.e_phoff, ehdr.e_phentsize);
        return false;
    }
    if (nShnum != 0 && (ehdr.e_shentsize != sizeof(Elf32_Shdr) ||
                        !InFile(ehdr.e_shoff, uint64_t{nShnum} * sizeof(Elf32_Shdr), m_nFileBytes))) {
        strProblem = Format("its %llu section headers at offset 0x%llX (%llu bytes each) do not fit in the file",
                            nShnum, ehdr.e_shoff, ehdr.e_shentsize);
        return false;
    }
    return true;
}

bool CElfReader::ReadSections(std::string& strProblem)
{
    size_t nNames = 0;
    const bool bNames = elf_getshdrstrndx(m_e, &nNames) == 0;
    for (Elf_Scn* pScn = elf_nextscn(m_e, nullptr); pScn != nullptr; pScn = elf_nextscn(m_e, pScn)) {
        Section s;
        s.pScn = pScn;
        s.nIndex = elf_ndxscn(pScn);
        if (gelf_getshdr(pScn, &s.shdr) == nullptr) {
            strProblem = LibelfProblem(Format("section header %llu cannot be read", s.nIndex).c_str());
            return false;
        }
        // A section name that is not a terminated string inside the names'
        // section is read as no name: libelf refuses it.
        const char* pszName = bNames ? elf_strptr(m_e, nNames, s.shdr.sh_name) : nullptr;
        s.pszName = pszName != nullptr ? pszName : "";
        m_sections.push_back(s);
    }
    return true;
}

const Section* CElfReader::Named(const char* pszName) const
{
    for (const Section& s : m_sections)
        if (std::strcmp(s.pszName, pszName) == 0)
            return &s;
    return nullptr;
}

bool CElfReader::SpanOfSegments(std::string& strProblem)
{
    size_t nPhnum = 0;
    elf_getphdrnum(m_e, &nPhnum);
    std::vector<GElf_Phdr> loads;
    for (size_t i = 0; i < nPhnum; ++i) {
        GElf_Phdr phdr{};
        if (gelf_getphdr(m_e, static_cast<int>(i), &phdr) == nullptr) {
            strProblem = LibelfProblem(Format("program header %llu cannot be read", i).c_str());
            return false;
        }
        if (phdr.p_type != PT_LOAD || phdr.p_filesz == 0)
            continue;
        if (!InFile(phdr.p_offset, phdr.p_filesz, m_nFileBytes)) {
            strProblem = Format("loadable segment %llu (0x%llX bytes at offset 0x%llX) runs past the end of the file",
                                i, phdr.p_filesz, phdr.p_offset);
            return false;
        }
        loads.push_back(phdr);
    }
    std::sort(loads.begin(), loads.end(),
              [](const GElf_Phdr& a, const GElf_Phdr& b) { return a.p_offset < b.p_offset; });
    const uint32_t nEntry = m_info.nEntry;
    auto holdsEntry = [nEntry](const GElf_Phdr& p) { return nEntry - static_cast<uint32_t>(p.p_vaddr) < p.p_filesz; };
    auto it = std::find_if(loads.begin(), loads.end(), holdsEntry);
    // An entry point outside every segment (0 in a library): the code is
    // still in the first executable one.
    if (it == loads.end())
        it = std::find_if(loads.begin(), loads.end(), [](const GElf_Phdr& p) { return (p.p_flags & PF_X) != 0; });
    if (it == loads.end()) {
        strProblem = Format("no loadable segment holds the entry point %08llX", nEntry);
        return false;
    }
    // Segments that follow each other without a gap, in the file and in
    // memory alike, load as one block: the listing covers them all.
    size_t nFirst = static_cast<size_t>(it - loads.begin());
    size_t nLast = nFirst;
    auto joins = [](const GElf_Phdr& a, const GElf_Phdr& b) {
        return a.p_offset + a.p_filesz == b.p_offset && a.p_vaddr + a.p_memsz == b.p_vaddr &&
               static_cast<uint32_t>(a.p_vaddr - a.p_offset) == static_cast<uint32_t>(b.p_vaddr - b.p_offset);
    };
    while (nFirst > 0 && joins(loads[nFirst - 1], loads[nFirst]))
        --nFirst;
    while (nLast + 1 < loads.size() && joins(loads[nLast], loads[nLast + 1]))
        ++nLast;
    const GElf_Phdr& first = loads[nFirst];
    const GElf_Phdr& last = loads[nLast];
    m_info.nStart = static_cast<uint32_t>(first.p_offset);
    m_info.nEnd = static_cast<uint32_t>(last.p_offset + last.p_filesz - 1);
    m_info.nBase = static_cast<uint32_t>(first.p_vaddr - first.p_offset);
    m_info.nTextSize = m_info.nEnd - m_info.nStart + 1;
    // Stripped files have no .bss section to name the zero-filled area:
    // the last segment's memory beyond its file bytes is that area.
    if (last.p_memsz > last.p_filesz)
        m_info.zeroFill = {static_cast<uint32_t>(last.p_vaddr + last.p_filesz),
                           static_cast<uint32_t>(last.p_memsz - last.p_filesz)};
    return true;
}

bool CElfReader::SpanOfText(std::string& strProblem)
{
    const Section* pText = Named(".text");
    if (pText == nullptr || pText->shdr.sh_type != SHT_PROGBITS || pText->shdr.sh_size == 0) {
        strProblem = "an ELF object without code: it has no .text section, or an empty one";
        return false;
    }
    if (!InFile(pText->shdr.sh_offset, pText->shdr.sh_size, m_nFileBytes)) {
        strProblem = Format("its .text (0x%llX bytes at offset 0x%llX) runs past the end of the file",
                            pText->shdr.sh_size, pText->shdr.sh_offset);
        return false;
    }
    m_nTextIndex = pText->nIndex;
    m_info.nStart = static_cast<uint32_t>(pText->shdr.sh_offset);
    m_info.nEnd = static_cast<uint32_t>(pText->shdr.sh_offset + pText->shdr.sh_size - 1);
    m_info.nBase = static_cast<uint32_t>(pText->shdr.sh_addr - pText->shdr.sh_offset);
    m_info.nTextSize = static_cast<uint32_t>(pText->shdr.sh_size);
    return true;
}

void CElfReader::ReadSymbols()
{
    const auto itTable = std::find_if(m_sections.begin(), m_sections.end(),
                                      [](const Section& s) { return s.shdr.sh_type == SHT_SYMTAB; });
    if (itTable == m_sections.end())
        return;
    const Section& table = *itTable;
    const auto itNames = std::find_if(m_sections.begin(), m_sections.end(),
                                      [&](const Section& s) { return s.nIndex == table.shdr.sh_link; });
    if (!InFile(table.shdr.sh_offset, table.shdr.sh_size, m_nFileBytes) || itNames == m_sections.end() ||
        itNames->shdr.sh_type != SHT_STRTAB || !InFile(itNames->shdr.sh_offset, itNames->shdr.sh_size, m_nFileBytes)) {
        m_info.warnings.push_back("its symbol table or the table of its names lies outside the file: no names read");
        return;
    }
    Elf_Data* pData = elf_getdata(table.pScn, nullptr);
    if (pData == nullptr) {
        m_info.warnings.push_back(LibelfProblem("its symbol table cannot be read") + ": no names read");
        return;
    }
    struct Ranked {
        int nRank;
        ExecutableSymbol symbol;
    };
    std::vector<Ranked> found;
    size_t nBadNames = 0;
    const size_t nCount = pData->d_size / sizeof(Elf32_Sym);
    for (size_t i = 1; i < nCount; ++i) {
        GElf_Sym sym{};
        if (gelf_getsym(pData, static_cast<int>(i), &sym) == nullptr)
            break;
        const int nType = GELF_ST_TYPE(sym.st_info);
        if ((nType != STT_NOTYPE && nType != STT_FUNC && nType != STT_OBJECT) || sym.st_name == 0 ||
            sym.st_shndx == SHN_UNDEF || sym.st_shndx == SHN_COMMON)
            continue;
        uint32_t nAddress = static_cast<uint32_t>(sym.st_value);
        if (m_info.format == ExecutableFormat::ElfRelocatable) {
            // An object's values are offsets into their sections, which all
            // start at 0: only those into the listed .text have an address.
            if (sym.st_shndx != m_nTextIndex)
                continue;
            nAddress += m_info.nBase + m_info.nStart;
        }
        const char* pszName = elf_strptr(m_e, table.shdr.sh_link, sym.st_name);
        if (pszName == nullptr || !IsPrintableName(pszName)) {
            ++nBadNames;
            continue;
        }
        if (std::strcmp(pszName, "_gp") == 0) {
            m_info.nGp = nAddress;
            m_bHaveGp = true;
        }
        // Linkers put generic labels (_ftext, _fdata) at the same address
        // as the function or object that starts there; an address keeps the
        // first name it gets, so typed and global names go first.
        const int nRank = (nType == STT_NOTYPE ? 2 : 0) + (GELF_ST_BIND(sym.st_info) == STB_LOCAL ? 1 : 0);
        found.push_back({nRank, {nAddress, pszName}});
    }
    std::stable_sort(found.begin(), found.end(), [](const Ranked& a, const Ranked& b) { return a.nRank < b.nRank; });
    for (Ranked& r : found)
        m_info.symbols.push_back(std::move(r.symbol));
    if (nBadNames != 0)
        m_info.warnings.push_back(Format("%llu symbols skipped: their names are not terminated, printable strings "
                                         "inside the table of names",
                                         nBadNames));
}

void CElfReader::ReadGpFromReginfo()
{
    for (const Section& s : m_sections) {
        if (s.shdr.sh_type != kShtMipsReginfo || !InFile(s.shdr.sh_offset, s.shdr.sh_size, m_nFileBytes))
            continue;
        Elf_Data* pData = elf_getdata(s.pScn, nullptr);
        if (pData == nullptr || pData->d_buf == nullptr || pData->d_size < kReginfoGpAt + 4)
            return;
        // libelf leaves this processor-specific record as raw bytes in the file's order.
        const auto* p = static_cast<const uint8_t*>(pData->d_buf) + kReginfoGpAt;
        m_info.nGp = m_info.bLittleEndian
                         ? static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24
                         : static_cast<uint32_t>(p[3]) | p[2] << 8 | p[1] << 16 | static_cast<uint32_t>(p[0]) << 24;
        return;
    }
}

} // namespace

namespace {

// The identification bytes at the start of a file of nFileBytes (nBytes of
// them at pBytes): what libelf would refuse without saying why.
bool CheckIdentification(const uint8_t* pBytes, size_t nBytes, uint64_t nFileBytes, std::string& strProblem)
{
    if (nBytes < sizeof(Elf32_Ehdr) || nFileBytes < sizeof(Elf32_Ehdr)) {
        strProblem = Format("the ELF header is cut short: the file holds %llu bytes, the header needs %llu",
                            std::min<uint64_t>(nBytes, nFileBytes), sizeof(Elf32_Ehdr));
        return false;
    }
    if (pBytes[EI_CLASS] != ELFCLASS32) {
        strProblem = pBytes[EI_CLASS] == ELFCLASS64 ? "a 64-bit ELF file: only 32-bit MIPS files are read"
                                                    : Format("an ELF file of unknown class %llu", pBytes[EI_CLASS]);
        return false;
    }
    if (pBytes[EI_DATA] != ELFDATA2LSB && pBytes[EI_DATA] != ELFDATA2MSB) {
        strProblem = Format("an ELF file of unknown byte order %llu", pBytes[EI_DATA]);
        return false;
    }
    static const bool bLibelfReady = elf_version(EV_CURRENT) != EV_NONE;
    if (!bLibelfReady) {
        strProblem = "libelf refuses this program's ELF version";
        return false;
    }
    return true;
}

bool ReadWithLibelf(Elf* pElf, size_t nFileBytes, bool bLittleEndian, ExecutableInfo& info, std::string& strProblem)
{
    const std::unique_ptr<Elf, ElfCloser> e(pElf);
    if (!e || elf_kind(e.get()) != ELF_K_ELF) {
        strProblem = LibelfProblem("libelf cannot read it as ELF");
        return false;
    }
    info.bLittleEndian = bLittleEndian;
    CElfReader reader(e.get(), nFileBytes, info);
    if (!reader.Read(strProblem)) {
        info = ExecutableInfo{};
        return false;
    }
    return true;
}

} // namespace

bool ReadElfImage(const uint8_t* pBytes, size_t nBytes, ExecutableInfo& info, std::string& strProblem)
{
    info = ExecutableInfo{};
    if (!CheckIdentification(pBytes, nBytes, nBytes, strProblem))
        return false;
    // libelf takes a writable buffer; ours is the caller's and stays untouched.
    std::vector<char> copy(pBytes, pBytes + nBytes);
    return ReadWithLibelf(elf_memory(copy.data(), copy.size()), nBytes, pBytes[EI_DATA] == ELFDATA2LSB, info,
                          strProblem);
}

bool ReadElfFile(int fd, uint64_t nFileBytes, ExecutableInfo& info, std::string& strProblem)
{
    info = ExecutableInfo{};
    uint8_t header[sizeof(Elf32_Ehdr)];
    size_t nHave = 0;
    while (nHave < sizeof header) {
        const ssize_t n = ::pread(fd, header + nHave, sizeof header - nHave, static_cast<off_t>(nHave));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nHave += static_cast<size_t>(n);
    }
    if (!CheckIdentification(header, nHave, nFileBytes, strProblem))
        return false;
    // Read through the descriptor, libelf fetches the headers, tables and
    // sections it is asked for, and only those: a file of gigabytes whose
    // code is a few kilobytes costs a few kilobytes.
    return ReadWithLibelf(elf_begin(fd, ELF_C_READ, nullptr), static_cast<size_t>(nFileBytes),
                          header[EI_DATA] == ELFDATA2LSB, info, strProblem);
}
