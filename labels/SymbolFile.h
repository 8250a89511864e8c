// Symbol files of decompilation projects and of the tools users have at hand: names for addresses, read before pass 1.
#pragma once

#include "labels/Symbols.h"

#include <cstdint>
#include <string>
#include <vector>

struct SymbolProblem {
    int nLine; // from 1
    std::string strMessage;
    bool bUnreadable = true; // the line was skipped; false: read, with a warning (a second name for an address)
};

// The line formats. Auto tells them apart line by line; a line that reads
// in more than one way takes the format most of the file's other lines have.
enum class SymbolFormat : uint8_t {
    Auto,
    Splat,  // name = 0xADDRESS; // type:func size:0x40   (decimal without 0x)
    Labels, // ADDRESS NAME [; comment]   (the definition file's LABEL lines)
    Nm,     // ADDRESS [SIZE] TYPE NAME   (GNU nm, also -S; 16 digits when sign-extended)
    Ghidra, // NAME ADDRESS [f|l]         (Ghidra's symbol import script)
};

// "splat", "labels", "nm", "ghidra" or "auto"; false for any other word.
bool SymbolFormatFromName(const std::string& strName, SymbolFormat& format);

// Reads the text of a symbol file. "//" begins a comment anywhere, and so
// does ";" in all but the Splat format, where it ends the line; empty lines, nm's member headers ("file.o:") and nm's
// undefined and absolute symbols are skipped. The names come out in the order of the file; a line that fits no format
// is reported and skipped, and a second, different name or description for an address already named in the file is
// reported as a warning (the first stays, as everywhere in a run). Returns the number of lines that held a symbol or
// were meant to.
int ReadSymbolText(const std::string& strText, std::vector<SymbolName>& names, std::vector<SymbolProblem>& problems,
                   SymbolFormat format = SymbolFormat::Auto);

// A file that is mostly not a symbol file (more than half of its symbol
// lines unreadable, and at least three of them, or every line of a short
// file): reading it is an error, not a list of complaints.
bool MostlyUnreadable(int nSymbolLines, const std::vector<SymbolProblem>& problems);

// The attributes of splat's symbol_addrs.txt for a symbol: "type:func
// size:0x40" (empty when there are none), as ReadSymbolText reads them back;
// a Data object without a data type has no type word in splat and reads
// back as Unknown (with its size), which the run's analysis then types.
std::string SplatAttributes(const SymbolName& symbol);
