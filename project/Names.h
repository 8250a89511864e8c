// Names that become both symbols and file names in a project: what the assembler, C and the file system take.
#pragma once

#include <string>

namespace project {

// The longest name a file may have on the file systems a project lives on.
constexpr size_t kMaxFileName = 255;

// Why strName cannot be a symbol that also names a file "NAME" + nSuffix bytes long
// (".s", ".def"), or "" when it can: empty, too long, '/', characters neither the
// assembler nor C take, a leading digit, a leading '$' (the assembler's registers) or
// '.' (its directives, local labels, "." and ".."), a C keyword (the C file writes the name).
std::string SymbolFileNameProblem(const std::string& strName, size_t nSuffix);

// Whether the bytes are UTF-8 text (the manifest is YAML, which holds nothing else).
bool IsUtf8(const std::string& strText);

// The name folded as a file system that ignores case compares it.
std::string FoldCase(const std::string& strName);

} // namespace project
