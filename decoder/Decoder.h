// Instruction decoding: one 32-bit word to text and, for fixed-destination branches, a target.
#pragma once

#include "decoder/DecoderTables.h"
#include "decoder/RunView.h"

#include <cstddef>
#include <cstdint>

// Holds the last text of FormatSignedImmediate; "-0x8000" is the longest.
// One per thread: threads that list parts of one image decode at once.
extern thread_local char g_szImmediate[8];

// The low 16 bits as a signed number: "0x7fff", "-0x1", "-0x8000".
const char* FormatSignedImmediate(uint32_t nValue);

// Decodes nWord found at address nPc. Writes at most 31 characters and a
// terminator into szText only when a row prints; stores a destination in
// nTarget only for rows that report one (and, for REGIMM and coprocessor
// branches, before the row is examined). Returns false for words that are
// not known instructions.
bool DecodeWord(uint32_t nWord, uint32_t nPc, char* szText, uint32_t& nTarget);
// As above, and gives the text's length (0 when no row printed, whatever
// szText held before), so that the caller need not count it.
bool DecodeWord(uint32_t nWord, uint32_t nPc, char* szText, uint32_t& nTarget, size_t& nLength);

// Decodes as DecodeWord does, with the same result and target, but builds no
// text: bText says whether DecodeWord would have written a non-empty one.
bool ProbeWord(uint32_t nWord, uint32_t nPc, bool& bText, uint32_t& nTarget);
