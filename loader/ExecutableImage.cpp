// Telling executables from raw images, and what a run takes from them: span, base, byte order and names.
#include "loader/ExecutableImage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kConsoleMagic[] = "PS-X EXE";
constexpr size_t kConsoleMagicLength = 8;
// The literal is split because a hex escape takes as many hex digits as follow: unsplit, the E
// would become part of the escape.
constexpr char kElfMagic[] = "\x7F"
                             "ELF";
constexpr size_t kElfMagicLength = 4;
// ReadConsoleHeader refuses fewer bytes than this, so the two sizes must stay equal.
constexpr size_t kConsoleHeaderSize = 0x800;

// The length is tested first, so memcmp stays inside the buffer and an empty or very short file
// matches no magic.
bool StartsWith(const uint8_t* pBytes, size_t nBytes, const char* pszMagic, size_t nLength)
{
    return nBytes >= nLength && std::memcmp(pBytes, pszMagic, nLength) == 0;
}

// Reads up to nWant bytes from the start of the file; short only at its end.
bool ReadPrefix(int fd, size_t nWant, std::vector<uint8_t>& bytes)
{
    // Sized for the whole request first and trimmed to what arrived at the end. After a false
    // return the size is still nWant, so the contents must not be used.
    bytes.resize(nWant);
    size_t nHave = 0;
    while (nHave < nWant) {
        // pread takes its own offset and leaves the descriptor's position alone, which lets a
        // second call on the same fd start again at byte 0. It may deliver less than asked, hence
        // the loop.
        const ssize_t n = ::pread(fd, bytes.data() + nHave, nWant - nHave, static_cast<off_t>(nHave));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        nHave += static_cast<size_t>(n);
    }
    bytes.resize(nHave);
    return true;
}

// An address as listings show it, and a size as C writes it.
std::string Number(const char* pszFormat, uint32_t n)
{
    // The longest result, "0x" with eight digits, takes 11 bytes with its terminator.
    char sz[16];
    std::snprintf(sz, sizeof sz, pszFormat, n);
    return sz;
}
std::string Hex(uint32_t n)
{
    return Number("%08X", n);
}
std::string Size(uint32_t n)
{
    return Number("0x%X", n);
}

std::string Area(const AddressArea& area)
{
    return area.nSize == 0 ? "none" : Size(area.nSize) + " bytes at " + Hex(area.nAddress);
}

// The sections by name where the file has them, else the area.
std::string Areas(const std::vector<SectionArea>& sections, const AddressArea& area)
{
    if (sections.empty())
        return Area(area);
    std::string s;
    for (const SectionArea& section : sections)
        s += (s.empty() ? "" : ", ") + Area(section.area) + " (" + section.strName + ")";
    return s;
}

const char* FormatName(const ExecutableInfo& info)
{
    switch (info.format) {
    case ExecutableFormat::Raw: return "raw image";
    case ExecutableFormat::ConsoleExe: return "console executable (PS-X EXE)";
    case ExecutableFormat::ElfExecutable:
        return info.bSharedObject ? "ELF shared object (a relocatable module), 32-bit MIPS"
                                  : "ELF executable, 32-bit MIPS";
    case ExecutableFormat::ElfRelocatable: return "ELF object, 32-bit MIPS";
    }
    return "";
}

} // namespace

// The readers' return values are not needed: on failure both leave info Raw and set strProblem,
// which is what the caller gets. The whole file is in memory, so nBytes serves as the file length
// too.
ExecutableInfo RecogniseExecutable(const uint8_t* pBytes, size_t nBytes, std::string& strProblem)
{
    ExecutableInfo info;
    strProblem.clear();
    if (StartsWith(pBytes, nBytes, kConsoleMagic, kConsoleMagicLength))
        ReadConsoleHeader(pBytes, nBytes, nBytes, info, strProblem);
    else if (StartsWith(pBytes, nBytes, kElfMagic, kElfMagicLength))
        ReadElfImage(pBytes, nBytes, info, strProblem);
    return info;
}

ExecutableInfo RecogniseExecutableFile(const std::string& strPath, std::string& strProblem)
{
    ExecutableInfo info;
    strProblem.clear();
    // O_NONBLOCK: a FIFO without a writer would hang the open; only a
    // regular file is read on.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return info;
    struct stat st {};
    std::vector<uint8_t> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadPrefix(fd, kConsoleMagicLength, bytes)) {
        const uint64_t nLength = static_cast<uint64_t>(st.st_size);
        if (StartsWith(bytes.data(), bytes.size(), kConsoleMagic, kConsoleMagicLength)) {
            // The header is all the console format needs; the text may be large.
            if (ReadPrefix(fd, kConsoleHeaderSize, bytes))
                ReadConsoleHeader(bytes.data(), bytes.size(), nLength, info, strProblem);
        } else if (StartsWith(bytes.data(), bytes.size(), kElfMagic, kElfMagicLength)) {
            if (nLength > 0xFFFFFFFFu)
                strProblem = "an ELF file larger than 4 GiB: too large for 32-bit offsets";
            else
                ReadElfFile(fd, nLength, info, strProblem);
        }
    }
    ::close(fd);
    return info;
}

std::vector<ExecutableSymbol> ExecutableNames(const ExecutableInfo& info)
{
    std::vector<ExecutableSymbol> names = info.symbols;
    // An object adds no entry point, and a raw image yields an empty list. A symbol at the entry
    // address is not removed: both names are returned, the symbol first.
    if (info.Recognised() && info.bHasEntry)
        names.push_back({info.nEntry, "entrypoint"});
    return names;
}

std::string DescribeExecutable(const ExecutableInfo& info)
{
    const uint32_t nSpan = info.nEnd - info.nStart + 1;
    const std::string strSymbols =
        info.symbols.empty() ? std::string() : ", " + std::to_string(info.symbols.size()) + " symbols";
    switch (info.format) {
    case ExecutableFormat::Raw: return "raw image";
    case ExecutableFormat::ConsoleExe:
        return "executable: text " + Size(info.nTextSize) + " bytes at " + Hex(info.nBase + info.nStart);
    case ExecutableFormat::ElfExecutable:
        return std::string(info.bSharedObject ? "ELF shared object (" : "ELF executable (") +
               (info.bLittleEndian ? "little" : "big") + "-endian): " + Size(nSpan) + " bytes at " +
               Hex(info.nBase + info.nStart) + ", entry " + Hex(info.nEntry) + strSymbols;
    case ExecutableFormat::ElfRelocatable:
        return std::string("ELF object (") + (info.bLittleEndian ? "little" : "big") + "-endian): .text " +
               Size(nSpan) + " bytes" + strSymbols;
    }
    return "";
}

std::string ExecutableReport(const ExecutableInfo& info)
{
    std::string s = std::string("format:     ") + FormatName(info) + "\n";
    if (!info.Recognised())
        return s;
    s += std::string("byte order: ") + (info.bLittleEndian ? "little-endian" : "big-endian") + "\n";
    s += "entry:      " + (info.bHasEntry ? Hex(info.nEntry) : std::string("none")) + "\n";
    s += "span:       " + Hex(info.nStart) + "-" + Hex(info.nEnd) + " (file offsets, " +
         Size(info.nEnd - info.nStart + 1) + " bytes)\n";
    s += "base:       " + Hex(info.nBase) + " (the address of file offset 0)\n";
    s += "code:       " + Size(info.nEnd - info.nStart + 1) + " bytes at " + Hex(info.nBase + info.nStart) + "\n";
    s += "data:       " + Areas(info.dataSections, info.data) + "\n";
    s += "zero-fill:  " + Areas(info.zeroFillSections, info.zeroFill) + "\n";
    s += "$gp:        " + Hex(info.nGp) + "\n";
    if (info.format == ExecutableFormat::ConsoleExe) {
        s += "stack:      " + Hex(info.stack.nAddress) + ", offset " + Size(info.stack.nSize) + "\n";
        s += "region:     " + info.strRegion + "\n";
    }
    s += "symbols:    " + std::to_string(info.symbols.size()) + "\n";
    return s;
}
