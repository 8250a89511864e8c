// The core for programs that embed it: one namespace, vorentix, over the layers' own.
//
// What a program needs to decode words and analyse an image held in memory,
// under one name and without the layers' globals: every call takes its image
// and byte order as values, so two images of different byte orders may be
// decoded and analysed at once. The types are the layers' own (aliases), so
// a program that outgrows this header can include the layers' headers and
// keep its code. Link vorentix::vorentix (find_package(vorentix)).
#pragma once

#include "analysis/Analysis.h"
#include "analysis/AnalysisResult.h"
#include "decoder/Decoder.h"
#include "decoder/Instruction.h"
#include "decoder/RunView.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorentix {

// How an image's bytes make a word: ByteOrder::Big() or ByteOrder::Little().
using ByteOrder = mips::ByteOrder;
// A decoded word: its fields (Rs(), Rt(), Imm(), ...), its flow (branch,
// jump, call, return) and, for a fixed destination, its target.
using Instruction = mips::Instruction;
using Flow = mips::Flow;

// The image the analysis reads: its bytes, the address of its first byte,
// the span (file offsets, both inclusive) and the byte order.
using ImageView = analysis::ImageView;
// What the caller knows beforehand: code and data regions, names.
using Hints = analysis::Hints;
// What the analysis finds: functions, jump tables, %hi/%lo and $gp
// references, strings, pointers, and a kind per word of the span.
using Result = analysis::Result;
using Function = analysis::Function;
using JumpTable = analysis::JumpTable;
using DataRef = analysis::DataRef;
using StringRun = analysis::StringRun;
using PointerWord = analysis::PointerWord;
using WordKind = analysis::WordKind;

// The word whose bytes start at p.
inline uint32_t ReadWord(const uint8_t* p, ByteOrder order)
{
    return mips::ReadWord(p, order);
}

// A word at an address, decoded: the instruction, and its text as the
// listing prints it (the mnemonic padded to its column, then the operands:
// "jr      $ra"). An unknown word has no text and goes nowhere.
struct Decoded {
    Instruction instruction;
    bool bKnown = false;
    std::string text;
};

inline Decoded Decode(uint32_t nWord, uint32_t nAddress)
{
    Decoded d{mips::Decode(nWord, nAddress)};
    char szText[32] = "";
    uint32_t nTarget = 0;
    size_t nLength = 0;
    d.bKnown = ::DecodeWord(nWord, nAddress, szText, nTarget, nLength);
    d.text.assign(szText, nLength);
    return d;
}

// Finds the functions, jump tables, data references, strings and pointers in
// the span of view. Bounded in time and memory on any input.
inline Result Analyse(const ImageView& view, const Hints& hints = {})
{
    return analysis::Analyse(view, hints);
}

} // namespace vorentix
