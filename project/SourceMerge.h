// A C file the user changed, brought up to date with the segment's functions without losing a line of theirs.
#pragma once

#include "gas/SplitWriter.h"

#include <string>
#include <vector>

namespace project {

// The INCLUDE_ASM line of a function as the generated file has it, for the merge to insert.
struct MergeFunction {
    gas::SplitFunction function;
    std::string strLine;
};

// Renames the INCLUDE_ASM line of each function whose address the previous split knew by
// another name, and inserts the line of each new function beside its neighbours in
// address order. What cannot be done (a renamed function the user wrote in C, a new one
// with no INCLUDE_ASM line to go beside, a line of a function that is gone) is appended
// to notes as "FILE:LINE: message". previous and current are this file's functions.
std::string MergeUserSource(const std::string& strText, const std::string& strShownPath,
                            const std::vector<gas::SplitFunction>& previous, const std::vector<MergeFunction>& current,
                            std::vector<std::string>& notes);

// The function name of an INCLUDE_ASM line ("INCLUDE_ASM("asm/main", NAME);"), or "".
std::string IncludeAsmName(const std::string& strLine);

} // namespace project
