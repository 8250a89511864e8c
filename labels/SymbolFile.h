// Symbol files of decompilation projects: names for addresses, read before pass 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SymbolName {
    uint32_t nAddress;
    std::string strName;
};

struct SymbolProblem {
    int nLine; // from 1
    std::string strMessage;
};

// Reads the text of a symbol file in either of two line formats, which may
// be mixed: "name = 0xADDRESS;" (decimal without the prefix, the semicolon
// optional) and "ADDRESS NAME" (hexadecimal, an optional 0x prefix, then
// optionally a ";" comment). "//" begins a comment anywhere; empty lines
// are skipped. The names come out in the order of the file; a line that
// fits neither format is reported and skipped.
void ReadSymbolText(const std::string& strText, std::vector<SymbolName>& names, std::vector<SymbolProblem>& problems);
