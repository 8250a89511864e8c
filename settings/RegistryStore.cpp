// The registry calls over the per-user .reg file: one reading per session (or per call), changes
// written back under a lock.
#include "settings/RegistryStore.h"

#include "platform/TempFiles.h"
#include "settings/RegistryFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
        if (end > at) {
            if (!strPath.empty())
                strPath += '\\';
            strPath.append(strSub, at, end - at);
        }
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

class CRegistrySession::Store {
public:
    explicit Store(Mode nMode);
    ~Store()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool ForChange() const { return m_bForChange; }
    // False when the store cannot take changes (it could not be locked or
    // read): the change is then refused, and the session fails.
    bool MayChange()
    {
        if (m_bForChange && m_strCause.empty())
            return true;
        m_bRefused = true;
        return false;
    }
    void Changed() { m_bChanged = true; }
    // Writes the changes and releases the lock; false with the cause when a
    // change did not reach the file.
    bool Finish(std::string& strFile, std::string& strCause);

    RegistryKeys keys;

private:
    void LockAndRead();

    std::string m_strPath;
    bool m_bForChange;
    int m_fd = -1; // holds the lock
    std::string m_strCause;
    bool m_bChanged = false;
    bool m_bRefused = false;
    bool m_bCreated = false; // the empty store was made to hold the lock
};

namespace {

thread_local CRegistrySession::Store* g_pSession = nullptr;

// Runs one registry call on the session's reading of the store, or, without
// a session (or a change in a session for reading), on a reading of its own,
// locked for a change and written back at once.
template <typename Call>
LONG WithStore(bool bChange, Call call)
{
    CRegistrySession::Store* pSession = g_pSession;
    if (pSession != nullptr && (!bChange || pSession->ForChange()))
        return call(*pSession);
    CRegistrySession::Store own(bChange ? CRegistrySession::kChange : CRegistrySession::kRead);
    LONG nResult = call(own);
    std::string strFile, strCause;
    if (!own.Finish(strFile, strCause) && nResult == ERROR_SUCCESS)
        nResult = ERROR_WRITE_FAULT;
    // The reading session sees its own changes.
    if (pSession != nullptr && bChange && nResult == ERROR_SUCCESS)
        pSession->keys = std::move(own.keys);
    return nResult;
}

} // namespace

CRegistrySession::Store::Store(Mode nMode) : m_strPath(RegistryStorePath()), m_bForChange(nMode == kChange)
{
    if (m_bForChange)
        LockAndRead();
    else
        keys = LoadRegistryFile(m_strPath);
}

// The lock is taken on the store itself, so that no lock file is left beside
// it. A save replaces the file by a rename, so a process that waited for the
// lock may hold it on a file that is no longer the store: it then opens the
// store again.
void CRegistrySession::Store::LockAndRead()
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(m_strPath).parent_path();
    if (!folder.empty() && !std::filesystem::create_directories(folder, ec) && ec) {
        m_strCause = ec.message();
        return;
    }
    for (int nTry = 0; nTry < 1000; ++nTry) {
        // O_NONBLOCK: a pipe in the store's place must not hang the dialog.
        m_fd = ::open(m_strPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        m_bCreated = false;
        if (m_fd < 0 && errno == ENOENT) {
            // Made only to hold the lock: removed again if nothing is saved.
            m_fd = ::open(m_strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
            m_bCreated = m_fd >= 0;
            // A link to a file yet to be made, or a store another save made just now.
            if (m_fd < 0 && errno == EEXIST)
                m_fd = ::open(m_strPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        }
        if (m_fd < 0 && errno == EACCES)
            m_fd = ::open(m_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            m_strCause = std::strerror(errno);
            return;
        }
        struct stat held {};
        if (::fstat(m_fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            m_strCause = S_ISDIR(held.st_mode) ? std::strerror(EISDIR) : "not a regular file";
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        int nLocked;
        do
            nLocked = ::flock(m_fd, LOCK_EX);
        while (nLocked != 0 && errno == EINTR);
        if (nLocked != 0) {
            m_strCause = std::string("cannot lock it: ") + std::strerror(errno);
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        struct stat current {};
        if (::stat(ResolveFinalPath(m_strPath).c_str(), &current) == 0 && current.st_dev == held.st_dev &&
            current.st_ino == held.st_ino) {
            std::string strCause;
            if (!ReadRegistryDescriptor(m_fd, keys, strCause))
                m_strCause = strCause;
            return;
        }
        ::close(m_fd);
        m_fd = -1;
    }
    m_strCause = "cannot lock it: the file keeps being replaced";
}

bool CRegistrySession::Store::Finish(std::string& strFile, std::string& strCause)
{
    bool bOk = true;
    bool bSaved = false;
    if (m_bChanged && m_strCause.empty()) {
        std::string strWriteCause;
        bSaved = SaveRegistryFile(m_strPath, keys, strWriteCause);
        if (!bSaved) {
            m_strCause = strWriteCause;
            bOk = false;
        }
    } else if (m_bRefused && !m_strCause.empty()) {
        bOk = false;
    }
    m_bChanged = m_bRefused = false;
    if (m_bCreated && !bSaved)
        ::unlink(m_strPath.c_str()); // still ours: the lock kept other saves out
    m_bCreated = false;
    if (m_fd >= 0) {
        ::close(m_fd); // releases the lock, after the new store is in place
        m_fd = -1;
    }
    if (!bOk) {
        strFile = m_strPath;
        strCause = m_strCause;
    }
    return bOk;
}

CRegistrySession::CRegistrySession(Mode nMode)
{
    if (g_pSession == nullptr) {
        m_pStore = std::make_unique<Store>(nMode);
        g_pSession = m_pStore.get();
    }
}

CRegistrySession::~CRegistrySession()
{
    Commit();
}

bool CRegistrySession::Commit()
{
    if (!m_pStore)
        return m_strCause.empty();
    g_pSession = nullptr;
    const bool bOk = m_pStore->Finish(m_strFailedFile, m_strCause);
    m_pStore.reset();
    return bOk;
}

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
    return WithStore(false, [&](CRegistrySession::Store& store) {
        if (!strPath.empty() && store.keys.find(strPath) == store.keys.end())
            return ERROR_FILE_NOT_FOUND;
        *phkResult = NewHandle(strPath);
        return ERROR_SUCCESS;
    });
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
    bool bExists = false;
    const LONG nResult = WithStore(true, [&](CRegistrySession::Store& store) {
        RegistryKeys& keys = store.keys;
        bExists = strPath.empty() || keys.find(strPath) != keys.end();
        if (bExists)
            return ERROR_SUCCESS;
        if (!store.MayChange())
            return ERROR_WRITE_FAULT;
        for (size_t at = strPath.find('\\'); at != std::string::npos; at = strPath.find('\\', at + 1))
            keys[strPath.substr(0, at)];
        keys[strPath];
        store.Changed();
        return ERROR_SUCCESS;
    });
    if (nResult != ERROR_SUCCESS)
        return nResult;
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
    return WithStore(false, [&](CRegistrySession::Store& store) {
        const auto key = store.keys.find(hKey->strPath);
        if (key == store.keys.end())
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
    });
}

LONG RegSetValueExA(HKEY hKey, const char* pszValueName, DWORD, DWORD dwType, const BYTE* pData, DWORD cbData)
{
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    if (pData == nullptr && cbData != 0)
        return ERROR_INVALID_PARAMETER;
    return WithStore(true, [&](CRegistrySession::Store& store) {
        const auto key = store.keys.find(hKey->strPath);
        if (key == store.keys.end() && !hKey->strPath.empty())
            return ERROR_FILE_NOT_FOUND;
        if (!store.MayChange())
            return ERROR_WRITE_FAULT;
        RegistryValue& value = store.keys[hKey->strPath][ValueName(pszValueName)];
        value.dwType = dwType;
        value.data.assign(pData, pData + cbData);
        store.Changed();
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyA(HKEY hKey, const char* pszSubKey)
{
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::string strPath = JoinPath(hKey->strPath, pszSubKey);
    if (strPath.empty())
        return ERROR_ACCESS_DENIED;
    return WithStore(true, [&](CRegistrySession::Store& store) {
        RegistryKeys& keys = store.keys;
        const auto key = keys.find(strPath);
        if (key == keys.end())
            return ERROR_FILE_NOT_FOUND;
        // Sub-keys sort right after their parent's path and a backslash.
        const std::string strChildPrefix = strPath + "\\";
        const auto child = keys.lower_bound(strChildPrefix);
        if (child != keys.end() && !NoCaseLess()(strChildPrefix, child->first.substr(0, strChildPrefix.size())))
            return ERROR_ACCESS_DENIED;
        if (!store.MayChange())
            return ERROR_WRITE_FAULT;
        keys.erase(key);
        store.Changed();
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY hKey, const char* pszValueName)
{
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    return WithStore(true, [&](CRegistrySession::Store& store) {
        const auto key = store.keys.find(hKey->strPath);
        if (key == store.keys.end() || key->second.find(ValueName(pszValueName)) == key->second.end())
            return ERROR_FILE_NOT_FOUND;
        if (!store.MayChange())
            return ERROR_WRITE_FAULT;
        key->second.erase(ValueName(pszValueName));
        store.Changed();
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY hKey)
{
    if (hKey == nullptr)
        return ERROR_INVALID_HANDLE;
    if (hKey != HKEY_CURRENT_USER)
        delete hKey;
    return ERROR_SUCCESS;
}
