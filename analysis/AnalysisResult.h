// What the analysis of a span finds: functions, jump tables, data references, strings, pointers.
//
// The contract between the analysis and its writers (the suggested .def, the assembler
// source). Addresses are load addresses (file offset + base); every list is sorted by
// address and free of duplicates. The analysis may add fields; writers rely on these.
#pragma once

#include "decoder/RunView.h"
#include "platform/LargeBlock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace analysis {

// A list with an entry per word or per reference of an image: megabytes, on huge pages.
template <class T>
using LargeList = std::vector<T, CLargeAllocator<T>>;

// The bytes and layout of one run, as the job sees them.
struct ImageView {
    const uint8_t* pData = nullptr; // the image
    uint32_t nLength = 0;           // bytes in pData
    uint32_t nStart = 0;            // first file offset of the span
    uint32_t nEnd = 0;              // last file offset of the span (inclusive)
    uint32_t nBase = 0;             // address of file offset 0
    bool bLittleEndian = false;
    bool bHasEntry = false; // an executable's entry point, when known
    uint32_t nEntry = 0;
    bool bHasGp = false; // $gp's value, when a header gives it
    uint32_t nGp = 0;
    // An overlay's main program, which stays loaded beside it: [nMainFirst, nMainEnd) holds
    // data the overlay's code addresses too (empty: the span runs alone).
    uint32_t nMainFirst = 0;
    uint64_t nMainEnd = 0;

    mips::ByteOrder Order() const { return mips::ByteOrder::Of(bLittleEndian); }
    // The word at load address nAddress, which must lie in the image.
    uint32_t Word(uint32_t nAddress) const { return mips::ReadWord(pData + (nAddress - nBase), Order()); }
};

struct Function {
    uint32_t nStart = 0; // first instruction
    uint32_t nEnd = 0;   // one past the last word the function owns (delay slot included)
};

// How a jump table's length was decided.
enum class TableRule : uint8_t {
    BoundCheck,     // from the sltiu/branch that guards the jr
    FirstNonTarget, // no bound found: up to the first entry that is not an address in the function
};

struct JumpTable {
    uint32_t nAddress = 0; // first entry
    uint32_t nCount = 0;   // entries (words)
    uint32_t nJumpAt = 0;  // the jr that uses it
    TableRule rule = TableRule::BoundCheck;
};

enum class RefKind : uint8_t {
    Hi,    // lui rt,%hi(target)
    Lo,    // addiu/load/store with %lo(target), paired with a Hi
    GpRel, // load/store/addiu off $gp with a known $gp
};

// One instruction that makes (part of) a data address.
struct DataRef {
    uint32_t nAt = 0; // address of the instruction
    RefKind kind = RefKind::Hi;
    uint32_t nTarget = 0; // the full address the pair (or $gp access) forms
};

struct StringRun {
    uint32_t nAddress = 0;
    uint32_t nLength = 0; // bytes, terminating zero and zero padding to the word boundary included
};

// A string that ends a longer one, as the linker merges them: the code
// addresses it; its bytes are the longer string's, which holds it.
struct StringTail {
    uint32_t nAddress = 0; // inside the text of the StringRun at nString, not at its start
    uint32_t nString = 0;
};

struct PointerWord {
    uint32_t nAddress = 0; // the aligned data word
    uint32_t nValue = 0;   // the address it holds
};

// A console executable inside the span's data (a loader's child program): its
// header and what follows it, kept as data; its code runs elsewhere.
struct EmbeddedExecutable {
    uint32_t nAddress = 0;     // the header
    uint32_t nLength = 0;      // header and text, cut to the span
    uint32_t nLoadAddress = 0; // where its text runs
    uint32_t nEntry = 0;
};

enum class WordKind : uint8_t { Data, Code };

struct Result {
    std::vector<Function> functions;
    // Starts of the functions that never return, in address order: what an overlay's
    // analysis knows of its main program's (Hints::noReturnOutside).
    std::vector<uint32_t> noReturn;
    std::vector<JumpTable> tables;
    LargeList<DataRef> refs;
    std::vector<StringRun> strings;
    std::vector<StringTail> stringTails;
    std::vector<PointerWord> pointers;
    std::vector<EmbeddedExecutable> embedded;
    // One entry per aligned word of the span, from the span's first aligned word on.
    LargeList<WordKind> words;
    uint32_t nFirstWord = 0; // address of words[0]
    bool bHasGp = false;     // $gp's value, from the header or the entry code
    uint32_t nGp = 0;
};

} // namespace analysis
