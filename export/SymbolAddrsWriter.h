// splat's symbol_addrs.txt of a run: every name with what it is and its size.
#pragma once

#include "export/NamedImage.h"

#include <string>

namespace exports {

// One line per symbol, in address order: "name = 0xADDRESS; // type:func
// size:0x40" (no comment where nothing more is known), which --symbols
// reads back to the same symbols.
std::string SymbolAddrsText(const NamedImage& image);

} // namespace exports
