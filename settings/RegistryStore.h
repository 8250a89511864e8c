// Per-user registry stand-in: keys and typed values kept in one .reg text file.
#pragma once

#include <cstdint>
#include <string>

using BYTE = uint8_t;
using DWORD = uint32_t;
using LONG = int32_t;
using REGSAM = uint32_t;
using HKEY = struct RegistryKeyHandle*;

// The one root this store keeps; other roots are refused.
extern const HKEY HKEY_CURRENT_USER;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Where the store lives: $XDG_CONFIG_HOME/vorentix/registry.reg, or
// ~/.config/vorentix/registry.reg when XDG_CONFIG_HOME is unset or relative.
std::string RegistryStorePath();

// The registry's own calls, with their argument order and results. Paths use
// backslashes; key and value names compare without regard to ASCII case. A
// missing, unreadable or malformed store reads as empty; every change rewrites
// the whole file through a temporary file and a rename.
LONG RegOpenKeyExA(HKEY hKey, const char* pszSubKey, DWORD dwOptions, REGSAM samDesired, HKEY* phkResult);
LONG RegCreateKeyExA(HKEY hKey, const char* pszSubKey, DWORD dwReserved, char* pszClass, DWORD dwOptions,
                     REGSAM samDesired, const void* pSecurityAttributes, HKEY* phkResult, DWORD* pdwDisposition);
// With pData null only the type and size are asked for; a buffer that is too
// small gets nothing, ERROR_MORE_DATA and the size needed in *pcbData.
LONG RegQueryValueExA(HKEY hKey, const char* pszValueName, DWORD* pdwReserved, DWORD* pdwType, BYTE* pData,
                      DWORD* pcbData);
LONG RegSetValueExA(HKEY hKey, const char* pszValueName, DWORD dwReserved, DWORD dwType, const BYTE* pData,
                    DWORD cbData);
// Refuses a key that still has sub-keys, as the registry does.
LONG RegDeleteKeyA(HKEY hKey, const char* pszSubKey);
LONG RegDeleteValueA(HKEY hKey, const char* pszValueName);
LONG RegCloseKey(HKEY hKey);
