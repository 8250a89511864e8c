// The registry calls over the per-user .reg file: each call reads the file, a change writes it back.
#include "settings/RegistryStore.h"

#include "settings/RegistryFile.h"

#include <cstdlib>
#include <cstring>

struct RegistryKeyHandle {
    std::string strPath; // below the current-user root; "" is the root
};

namespace {

RegistryKeyHandle g_currentUserRoot;

// Joins a sub-key path to its parent's, dropping empty components so that
// "a\\b\" and "a\b" name the same key.
std::string JoinPath(const std::string& strParent, const char* pszSubKey)
{
    std::string strPath = strParent;
    const std::string strSub = pszSubKey != nullptr ? pszSubKey : "";
    size_t at = 0;
    while (at <= strSub.size()) {
        const size_t end = std::min(strSub.find('\\', at), strSub.size());
        if (end > at)
            strPath += (strPath.empty() ? "" : "\\") + strSub.substr(at, end - at);
        at = end + 1;
    }
    return strPath;
}

const char* ValueName(const char* pszValueName)
{
    return pszValueName != nullptr ? pszValueName : "";
}

HKEY NewHandle(std::string strPath)
{
    return new RegistryKeyHandle{std::move(strPath)};
}

} // namespace

const HKEY HKEY_CURRENT_USER = &g_currentUserRoot;

std::string RegistryStorePath()
{
    const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
    std::string strBase;
    if (pszConfig != nullptr && pszConfig[0] == '/') {
        strBase = pszConfig;
    } else {
        const char* pszHome = std::getenv("HOME");
        strBase = std::string(pszHome != nullptr ? pszHome : "") + "/.config";
    }
    return strBase + "/vorentix/registry.reg";
}

LONG RegOpenKeyExA(HKEY hKey, const char* pszSubKey, DWORD, REGSAM, HKEY* phkResult)
{
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::string strPath = JoinPath(hKey->strPath, pszSubKey);
    const RegistryKeys keys = LoadRegistryFile(RegistryStorePath());
    if (!strPath.empty() && keys.find(strPath) == keys.end())
        return ERROR_FILE_NOT_FOUND;
    *phkResult = NewHandle(strPath);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY hKey, const char* pszSubKey, DWORD, char*, DWORD, REGSAM, const void*, HKEY* phkResult,
                     DWORD* pdwDisposition)
{
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::string strPath = JoinPath(hKey->strPath, pszSubKey);
    const std::string strStore = RegistryStorePath();
    RegistryKeys keys = LoadRegistryFile(strStore);
    const bool bExists = strPath.empty() || keys.find(strPath) != keys.end();
    if (!bExists) {
        for (size_t at = strPath.find('\\'); at != std::string::npos; at = strPath.find('\\', at + 1))
            keys[strPath.substr(0, at)];
        keys[strPath];
        if (!SaveRegistryFile(strStore, keys))
            return ERROR_WRITE_FAULT;
    }
    if (pdwDisposition != nullptr)
        *pdwDisposition = bExists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *phkResult = NewHandle(strPath);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY hKey, const char* pszValueName, DWORD*, DWORD* pdwType, BYTE* pData, DWORD* pcbData)
{
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    if (pData != nullptr && pcbData == nullptr)
        return ERROR_INVALID_PARAMETER;
    const RegistryKeys keys = LoadRegistryFile(RegistryStorePath());
    const auto key = keys.find(hKey->strPath);
    if (key == keys.end())
        return ERROR_FILE_NOT_FOUND;
    const auto value = key->second.find(ValueName(pszValueName));
    if (value == key->second.end())
        return ERROR_FILE_NOT_FOUND;
    if (pdwType != nullptr)
        *pdwType = value->second.dwType;
    if (pcbData == nullptr)
        return ERROR_SUCCESS;
    const DWORD cbValue = static_cast<DWORD>(value->second.data.size());
    const DWORD cbRoom = *pcbData;
    *pcbData = cbValue;
    if (pData == nullptr)
        return ERROR_SUCCESS;
    if (cbRoom < cbValue)
        return ERROR_MORE_DATA;
    if (cbValue != 0)
        std::memcpy(pData, value->second.data.data(), cbValue);
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, const char* pszValueName, DWORD, DWORD dwType, const BYTE* pData, DWORD cbData)
{
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    if (pData == nullptr && cbData != 0)
        return ERROR_INVALID_PARAMETER;
    const std::string strStore = RegistryStorePath();
    RegistryKeys keys = LoadRegistryFile(strStore);
    const auto key = keys.find(hKey->strPath);
    if (key == keys.end() && !hKey->strPath.empty())
        return ERROR_FILE_NOT_FOUND;
    RegistryValue& value = keys[hKey->strPath][ValueName(pszValueName)];
    value.dwType = dwType;
    value.data.assign(pData, pData + cbData);
    return SaveRegistryFile(strStore, keys) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegDeleteKeyA(HKEY hKey, const char* pszSubKey)
{
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::string strPath = JoinPath(hKey->strPath, pszSubKey);
    if (strPath.empty())
        return ERROR_ACCESS_DENIED;
    const std::string strStore = RegistryStorePath();
    RegistryKeys keys = LoadRegistryFile(strStore);
    const auto key = keys.find(strPath);
    if (key == keys.end())
        return ERROR_FILE_NOT_FOUND;
    // Sub-keys sort right after their parent's path and a backslash.
    const std::string strChildPrefix = strPath + "\\";
    const auto child = keys.lower_bound(strChildPrefix);
    if (child != keys.end() && !NoCaseLess()(strChildPrefix, child->first.substr(0, strChildPrefix.size())))
        return ERROR_ACCESS_DENIED;
    keys.erase(key);
    return SaveRegistryFile(strStore, keys) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegDeleteValueA(HKEY hKey, const char* pszValueName)
{
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::string strStore = RegistryStorePath();
    RegistryKeys keys = LoadRegistryFile(strStore);
    const auto key = keys.find(hKey->strPath);
    if (key == keys.end() || key->second.erase(ValueName(pszValueName)) == 0)
        return ERROR_FILE_NOT_FOUND;
    return SaveRegistryFile(strStore, keys) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegCloseKey(HKEY hKey)
{
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    if (hKey != HKEY_CURRENT_USER)
        delete hKey;
    return ERROR_SUCCESS;
}
