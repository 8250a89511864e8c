// Per-user registry stand-in: keys and typed values kept in one .reg text file.
#pragma once

#include <cstdint>
#include <memory>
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
// missing, unreadable or malformed store reads as empty. Outside a session
// each call reads the file, and each change rewrites it whole (through a
// temporary file and a rename) under a lock, after reading it again.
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

// The registry calls made on this thread while a session lives work on one
// reading of the store, so that a dialog reading its settings reads the file
// once, not once per call, however large the file has grown.
//
// A session for changes takes an exclusive lock (flock) on the store for its
// whole life and reads the store under it; its changes are written once, by
// Commit, as the registry itself keeps changes in memory and writes them
// later. Two processes saving at once therefore each build on what the other
// saved, and nothing is lost. While a session lives, a change call succeeds
// once it is made in memory; whether it reached the file, Commit says.
//
// A session begun while another lives on the same thread leaves every call
// to the first one.
class CRegistrySession {
public:
    enum Mode { kRead, kChange };
    explicit CRegistrySession(Mode nMode);
    // Commits, if Commit was not called.
    ~CRegistrySession();
    CRegistrySession(const CRegistrySession&) = delete;
    CRegistrySession& operator=(const CRegistrySession&) = delete;

    // Writes the changes, if any, and releases the lock. False when a change
    // was made or asked for but could not be written (the store could not be
    // locked or read, or the write failed): FailedFile and Cause then say
    // why. Calls made after it go to the file as without a session.
    bool Commit();
    const std::string& FailedFile() const { return m_strFailedFile; }
    const std::string& Cause() const { return m_strCause; }

    class Store; // one reading of the store, and the lock a change holds

private:
    std::unique_ptr<Store> m_pStore; // null once committed, and in a session inside another
    std::string m_strFailedFile;
    std::string m_strCause;
};
