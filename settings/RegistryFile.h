// The registry stand-in's model and its text form, the registry's own export format.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RegistryValue {
    uint32_t dwType;
    std::vector<uint8_t> data;
};

// Key and value names compare as the registry compares them: ASCII case ignored.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

using RegistryValues = std::map<std::string, RegistryValue, NoCaseLess>;
// Key paths below the current-user root, components joined by '\'; "" is the root.
using RegistryKeys = std::map<std::string, RegistryValues, NoCaseLess>;

// The export format: the "Windows Registry Editor Version 5.00" header, then
// "[HKEY_CURRENT_USER\path]" sections with "name"=value lines ("@" is the
// unnamed value). Values: "text" (REG_SZ), dword:xxxxxxxx, hex:bytes
// (REG_BINARY) and hex(type):bytes for any other type or a string that has no
// quoted form. Returns false for text that is not in that form.
bool ParseRegistryText(const std::string& strText, RegistryKeys& keys);
std::string FormatRegistryText(const RegistryKeys& keys);

// A file that is missing, unreadable or malformed loads as an empty store.
RegistryKeys LoadRegistryFile(const std::string& strPath);
// Writes a temporary file beside strPath and renames it over strPath, so a
// reader sees the old store or the new one, never half of one. Creates the
// folder when it is missing. False when anything fails; the old file stays.
bool SaveRegistryFile(const std::string& strPath, const RegistryKeys& keys);
