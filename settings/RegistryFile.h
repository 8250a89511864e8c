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

// A store larger than this is no settings file a program or a person wrote.
constexpr uint64_t kMostRegistryFileBytes = uint64_t{256} << 20;

// A file that is missing, unreadable or malformed loads as an empty store.
// The file is opened without blocking and must be a regular file: a pipe
// put in the store's place must not hang the dialog.
RegistryKeys LoadRegistryFile(const std::string& strPath);
// Writes a hidden temporary file beside strPath (beside its target when it
// is a symbolic link, so that the link stays) with the store's mode, and
// renames it over strPath, so a reader sees the old store or the new one,
// never half of one. Creates the folder when it is missing. False, with the
// cause, when anything fails; the old file then stays.
// The store behind an open descriptor (a regular file of at most
// kMostRegistryFileBytes); malformed text is an empty store. False, with the
// cause, only when the file cannot be read.
bool ReadRegistryDescriptor(int fd, RegistryKeys& keys, std::string& strCause);
bool SaveRegistryFile(const std::string& strPath, const RegistryKeys& keys, std::string& strCause);
