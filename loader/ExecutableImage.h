// Executables that carry their own load address: the console's "PS-X EXE" header and 32-bit MIPS ELF files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ExecutableFormat {
    Raw,            // nothing recognised: the user says where the code is
    ConsoleExe,     // "PS-X EXE": a 2048-byte header, then the text
    ElfExecutable,  // ELF with program headers (ET_EXEC, ET_DYN)
    ElfRelocatable, // ELF object (ET_REL): its .text
};

// A span of addresses; nSize 0 means the file has none.
struct AddressArea {
    uint32_t nAddress = 0;
    uint32_t nSize = 0;
};

// A section of an ELF file, by name.
struct SectionArea {
    std::string strName;
    AddressArea area;
};

struct ExecutableSymbol {
    uint32_t nAddress;
    std::string strName;
};

struct ExecutableInfo {
    ExecutableFormat format = ExecutableFormat::Raw;
    bool bLittleEndian = false;
    bool bHasEntry = false; // an object file has no entry point
    uint32_t nEntry = 0;
    uint32_t nStart = 0;    // first file offset of the code, inclusive
    uint32_t nEnd = 0;      // last file offset of the code, inclusive
    uint32_t nBase = 0;     // address of file offset 0 (wraps as every address does)
    uint32_t nTextSize = 0; // what the file says the code's size is; may exceed nEnd - nStart + 1
    AddressArea data;
    AddressArea zeroFill; // bss: cleared at load time, not in the file
    // An ELF file's sections of each kind, small data included (.data and
    // .sdata; .sbss and .bss), in address order: what --info names.
    std::vector<SectionArea> dataSections, zeroFillSections;
    bool bSharedObject = false; // ELF type ET_DYN: a module the loader relocates to where it loads it
    uint32_t nGp = 0;
    AddressArea stack;                     // console header only: base and offset
    std::string strRegion;                 // console header only: the licence text at 0x4C
    std::vector<ExecutableSymbol> symbols; // .symtab, in the order names are given (see ExecutableNames)
    // Recognised, but something is off: the text cut to the file, symbols
    // that were skipped. Each a sentence without the file's name.
    std::vector<std::string> warnings;

    bool Recognised() const { return format != ExecutableFormat::Raw; }
};

// Reads the console header from the first nBytes of a file of nFileLength
// bytes (nBytes may be less than 2048 only when the file is). True and info
// filled when the header is sound; false with strProblem (a sentence without
// the file's name) when it fails its checks. Only called for the magic.
bool ReadConsoleHeader(const uint8_t* pBytes, size_t nBytes, uint64_t nFileLength, ExecutableInfo& info,
                       std::string& strProblem);

// Reads a whole ELF file with libelf. True and info filled for a sound 32-bit
// MIPS executable or object; false with strProblem otherwise.
bool ReadElfImage(const uint8_t* pBytes, size_t nBytes, ExecutableInfo& info, std::string& strProblem);
// The same for an ELF file of nFileBytes open as fd: only its headers, its
// tables and the sections read are fetched (with pread), never the whole.
bool ReadElfFile(int fd, uint64_t nFileBytes, ExecutableInfo& info, std::string& strProblem);

// Recognises a whole file held in memory. A file without either magic is Raw
// with no problem; one with a magic that fails its checks is Raw with
// strProblem set.
ExecutableInfo RecogniseExecutable(const uint8_t* pBytes, size_t nBytes, std::string& strProblem);

// As above for a file on disk, reading only what it needs. A file that cannot
// be read is Raw with no problem: the run that opens it says why.
ExecutableInfo RecogniseExecutableFile(const std::string& strPath, std::string& strProblem);

// The names a run gives to addresses of a recognised file, in the order they
// are to be given after the definition file's and the symbol files' (the
// first name an address gets is kept): the symbols, then "entrypoint" for the
// entry point, so that a real name there wins over the generic one.
std::vector<ExecutableSymbol> ExecutableNames(const ExecutableInfo& info);

// One line that says what was recognised, e.g.
// "executable: text 0x3F000 bytes at 80010000".
std::string DescribeExecutable(const ExecutableInfo& info);

// Every field, one per line, for a user who asks what the file holds.
std::string ExecutableReport(const ExecutableInfo& info);
