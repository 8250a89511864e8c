// An ELF32 executable of the span: its bytes as loadable segments at their addresses, every name in .symtab.
#pragma once

#include "export/NamedImage.h"

#include <string>

namespace exports {

// Writes image to fd (a new, empty file) as an ELF32 MIPS executable of
// its byte order: one section and one PT_LOAD segment per section of the
// image (.text executable, .rodata read-only, .data writable), the entry
// point, and a .symtab: functions STT_FUNC, data objects, strings and jump
// tables STT_OBJECT, with their sizes, other names STT_NOTYPE (local where
// they are labels), names outside the span absolute, and _gp where known.
// False with the cause when libelf fails.
bool WriteElf(int fd, const NamedImage& image, std::string& strCause);

} // namespace exports
