// Opening the files a run reads: never blocking, regular files only, each within a size fitting its kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class CLargeBlock;

// The largest image whose positions, plus a word, still fit in 32 bits:
// beyond it a position would wrap and a pass could never end.
constexpr uint64_t kMostImageBytes = 0xFFFFFF00u;

// A definition or symbol file larger than this is no text a person wrote:
// refused before a byte is read.
constexpr uint64_t kMostTextFileBytes = uint64_t{256} << 20;

// Opens strPath for reading with O_NONBLOCK (a FIFO without a writer or a
// device would otherwise hang the open) and O_CLOEXEC, and insists on a
// regular file of at most nMostBytes. Returns the descriptor, with the
// file's size, device and inode; or -1 with the cause worded for the user.
struct InputFileId {
    uint64_t nSize = 0;
    dev_t nDevice = 0;
    ino_t nInode = 0;
};
int OpenInputFile(const std::string& strPath, uint64_t nMostBytes, InputFileId& id, std::string& strCause);

// The whole of an input of at most nMostBytes, opened as OpenInputFile does;
// false with the cause when it cannot be read.
bool ReadInputFile(const std::string& strPath, uint64_t nMostBytes, std::string& strText, std::string& strCause);

// The whole of an image of at most kMostImageBytes, in whole huge pages: an
// ordinary buffer costs a page fault per 4 KiB (zeroed, then filled), each
// dear on a virtual machine. A file that shrinks while it is read ends the
// image where it ends; one that grows is cut at the size it had when opened.
// nLength is the bytes read; false with the cause when it cannot be read.
bool ReadInputImage(const std::string& strPath, CLargeBlock& block, uint32_t& nLength, std::string& strCause);

// Reads the first nLength bytes of fd into pTo, which holds zeros already:
// the holes of a sparse file are skipped, not read (a file of gigabytes
// that holds a few megabytes costs those). Returns the bytes the file
// turned out to have (fewer when it shrank while read), or -1 with errno.
int64_t ReadIntoZeroed(int fd, uint8_t* pTo, size_t nLength);

// The whole of a text input (definition or symbol file) of at most
// kMostTextFileBytes; false with the cause when it cannot be read.
bool ReadInputText(const std::string& strPath, std::string& strText, std::string& strCause);

// True when strPath names the same file as id (the listing would overwrite an input).
bool SameFile(const std::string& strPath, const InputFileId& id);

// A file a run reads, and what it is to the run ("the image", "the symbol file").
struct RunInput {
    std::string strPath;
    const char* pszWhat;
};

// Whether writing strOutput would replace one of inputs: the same file under
// any name, through symbolic or hard links alike (device and inode are
// compared, never names). The cause for the user, as "the listing would
// overwrite the symbol file names.sym" (pszOutput "the listing"), or nothing.
std::optional<std::string> OutputOverwritesInput(const std::string& strOutput, const char* pszOutput,
                                                 const std::vector<RunInput>& inputs);
